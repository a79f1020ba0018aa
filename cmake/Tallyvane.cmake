# In the sanitizer builds the test programs' files and the libraries are
# compiled with -Og instead of the build's -O1. The sanitizers instrument
# them just the same, but the optimiser no longer inlines every assertion's
# templates into the test bodies, which took most of a test file's compile
# time, and a library file takes a third less time. The packages that say
# OPTIMISED keep -O1: the hashers' loops run over every byte the tests copy
# and check, and xxHash's forced inlining needs the optimiser.
#
# They share one precompiled header of the test framework, {fmt}, JSON and
# the standard headers they use, built once with the same flags. Only
# headers from outside the project go in it, so no file of ours is compiled
# ahead of a change to it; -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds the
# tests without it. (The libraries gain nothing measurable from one.)
if(TALLYVANE_TESTS)
  set(TALLYVANE_TEST_UNITY_BATCH 0 CACHE STRING
    "How many of a test program's files are compiled as one (0: all)")
  set(TALLYVANE_TEST_COMPILE_OPTIONS)
  if(TALLYVANE_SANITIZE OR TALLYVANE_TSAN)
    set(TALLYVANE_TEST_COMPILE_OPTIONS -Og)
  endif()
  # GCC 12 misjudges std::string's `"text" + std::to_string(n)`, replace()
  # and the like once it inlines the whole of them in an optimised build (its
  # bugs 105329 and 105651): it takes a length for one past half the address space, or an
  # offset for one past a short string's buffer, and warns of a memcpy
  # overflowing or of an access out of bounds. The tests use that idiom
  # everywhere, and a test program's files compiled as one give the inliner
  # the room to go that deep, so a release build printed a score of such
  # warnings, each for sound code. Only the test programs drop the two
  # warnings: the libraries and programs keep them, and their buffers are
  # what the warnings are for; the tests' own memory errors are the
  # sanitizer builds' to catch.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND TALLYVANE_TEST_COMPILE_OPTIONS -Wno-stringop-overflow -Wno-array-bounds)
  endif()
  add_library(tallyvane_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
  # The same libraries as a test program, so its flags and definitions are
  # those the precompiled header is used with.
  target_link_libraries(tallyvane_test_pch PRIVATE tallyvane_base
    GTest::gtest GTest::gmock fmt::fmt-header-only nlohmann_json::nlohmann_json)
  # GLib's and GTK's flags define _REENTRANT in the tests of every package
  # that reaches them, and GCC refuses a header precompiled without it, so
  # the header and every test program define it alike (glibc ignores it).
  set(TALLYVANE_TEST_COMPILE_OPTIONS ${TALLYVANE_TEST_COMPILE_OPTIONS} -D_REENTRANT)
  target_compile_options(tallyvane_test_pch PRIVATE ${TALLYVANE_TEST_COMPILE_OPTIONS})
  target_precompile_headers(tallyvane_test_pch PRIVATE
    <algorithm> <array> <atomic> <chrono> <cstdint> <cstdlib> <cstring> <expected>
    <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set>
    <span> <sstream> <string> <string_view> <system_error> <thread> <utility>
    <vector> <fmt/format.h> <nlohmann/json.hpp> <gtest/gtest.h>)
endif()

# tallyvane_package(NAME [OPTIMISED] [SOURCES ...] DEPS ... [TESTS ...] TEST_DEPS ...)
# Declares one package: a static library tallyvane_<NAME> and, when tests are
# on, one test executable <NAME>_test registered with CTest. Without SOURCES
# the library takes every *.cpp of the folder that is not a *_test.cpp or a
# plugin's *_plugin.cpp (tallyvane_plugin), and the tests every *_test.cpp,
# so adding a file needs no edit here.
function(tallyvane_package name)
  cmake_parse_arguments(P "OPTIMISED" "" "SOURCES;DEPS;TESTS;TEST_DEPS" ${ARGN})
  if(NOT P_SOURCES)
    file(GLOB P_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER P_SOURCES EXCLUDE REGEX "_(test|plugin)\\.cpp$")
  endif()
  if(NOT P_TESTS)
    file(GLOB P_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  add_library(tallyvane_${name} STATIC ${P_SOURCES})
  target_include_directories(tallyvane_${name} PUBLIC ${TALLYVANE_SOURCE_DIR}/src)
  target_link_libraries(tallyvane_${name} PUBLIC ${P_DEPS})
  if((TALLYVANE_SANITIZE OR TALLYVANE_TSAN) AND NOT P_OPTIMISED)
    target_compile_options(tallyvane_${name} PRIVATE -Og)
  endif()
  if(TALLYVANE_TESTS AND P_TESTS)
    add_executable(${name}_test ${P_TESTS})
    target_link_libraries(${name}_test PRIVATE tallyvane_${name} tallyvane_testing ${P_TEST_DEPS}
      GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_options(${name}_test PRIVATE ${TALLYVANE_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${name}_test REUSE_FROM tallyvane_test_pch)
    # A test program's files are compiled together as one or a few files:
    # each of them would otherwise compile and instrument the same templates
    # of the framework, {fmt}, JSON and our headers again, which took a
    # fresh sanitizer build four times as long on these files.
    set_target_properties(${name}_test PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TALLYVANE_TEST_UNITY_BATCH})
    # The time limit stops a hang, nothing more: the longest tests (page
    # methods fed ten-megabyte and deeply nested arguments) take minutes on
    # two busy cores with the sanitizers.
    gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900)
    tallyvane_beside_plugins(${name}_test)
    add_dependencies(${name}_test tallyvane_pdf_stale)
  endif()
endfunction()

# The plugins: shared libraries of our own that link a system library the
# programs need only now and then, each handing over one versioned table of
# C functions (platform/plugin.h). TARGET:FILE for each.
set(TALLYVANE_PLUGINS
  tallyvane_pdf:libtallyvane-pdf.so
  tallyvane_crypto:libtallyvane-crypto.so
  tallyvane_notify:libtallyvane-notify.so
  tallyvane_blkid:libtallyvane-blkid.so)

# tallyvane_plugin(TARGET OUTPUT_NAME SOURCE)
# A plugin as the programs open it. Linked as C with every symbol resolved
# (-z defs), so it can use no C++ run-time; only its entry point
# (tallyvane_<name>_plugin) is exported. The caller links the libraries it
# hands over, as any library does, so the packaging tools see them.
function(tallyvane_plugin target output source)
  add_library(${target} SHARED ${source})
  target_include_directories(${target} PRIVATE ${TALLYVANE_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fvisibility=hidden
    -fvisibility-inlines-hidden)
  target_link_options(${target} PRIVATE LINKER:-z,defs
    LINKER:--version-script=${TALLYVANE_SOURCE_DIR}/cmake/plugin.map)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output}
    PREFIX lib
    LINKER_LANGUAGE C
    NO_SONAME ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    LINK_DEPENDS ${TALLYVANE_SOURCE_DIR}/cmake/plugin.map)
endfunction()

# tallyvane_beside_plugins(TARGET)
# A program opens the plugins from its own folder only (platform/plugin.h).
# The build writes them beside tallyvane-cli and Tallyvane at the top of the
# build tree and links them into the folder of any other program that may
# need one (the tests, the page host, the benchmarks).
function(tallyvane_beside_plugins target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  foreach(plugin IN LISTS TALLYVANE_PLUGINS)
    string(REPLACE ":" ";" plugin ${plugin})
    list(GET plugin 0 plugin_target)
    list(GET plugin 1 plugin_file)
    add_dependencies(${target} ${plugin_target})
    if(dir STREQUAL CMAKE_BINARY_DIR)
      continue()
    endif()
    # One link per folder and plugin, made by one build step, however many
    # programs share the folder.
    file(RELATIVE_PATH folder ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    string(MAKE_C_IDENTIFIER "${plugin_target}_in_${folder}" link)
    if(NOT TARGET ${link})
      set(out ${CMAKE_CURRENT_BINARY_DIR}/${plugin_file})
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${plugin_target}> ${out}
        DEPENDS ${plugin_target}
        VERBATIM)
      add_custom_target(${link} DEPENDS ${out})
    endif()
    add_dependencies(${target} ${link})
  endforeach()
endfunction()

# tallyvane_headers(PREFIX): Lib::PREFIX with the headers and compile flags
# that pkg_check_modules found for PREFIX, and nothing to link yet.
function(tallyvane_headers prefix)
  add_library(Lib::${prefix} INTERFACE IMPORTED GLOBAL)
  target_include_directories(Lib::${prefix} SYSTEM INTERFACE ${${prefix}_INCLUDE_DIRS})
  target_compile_options(Lib::${prefix} INTERFACE ${${prefix}_CFLAGS_OTHER})
endfunction()

# tallyvane_library(PREFIX MODULE...)
# The pkg-config modules as one imported target Lib::PREFIX that links the
# static archives Debian ships for the modules and everything they need,
# falling back to the shared library where there is no archive (and always
# for the C and C++ run-times). A program that hashes one file per run, as
# file managers and scripts call it, would otherwise spend most of its run
# in the dynamic loader mapping and binding dozens of libraries.
function(tallyvane_library prefix)
  if(TARGET Lib::${prefix})
    return()
  endif()
  pkg_check_modules(${prefix} REQUIRED ${ARGN})
  set(libs)
  foreach(lib IN LISTS ${prefix}_STATIC_LIBRARIES)
    if(lib MATCHES "^(c|m|dl|rt|pthread|stdc\\+\\+|gcc_s|gcc)$")
      list(APPEND libs ${lib})
      continue()
    endif()
    find_library(TALLYVANE_ARCHIVE_${lib} NAMES lib${lib}.a
      HINTS ${${prefix}_STATIC_LIBRARY_DIRS})
    if(TALLYVANE_ARCHIVE_${lib})
      list(APPEND libs ${TALLYVANE_ARCHIVE_${lib}})
    else()
      list(APPEND libs ${lib})
    endif()
  endforeach()
  tallyvane_headers(${prefix})
  target_link_libraries(Lib::${prefix} INTERFACE ${libs} ${${prefix}_STATIC_LDFLAGS_OTHER})
endfunction()

# tallyvane_runtime_library(PREFIX MODULE...)
# For libraries the program opens itself the first time it needs them
# (platform::Library) instead of linking them: Lib::PREFIX carries only the
# modules' headers, which declare what the program looks up, and
# Lib::PREFIX_SHARED links the shared libraries for tests that call them
# directly. Opening a library that a test has linked hands back the instance
# already loaded, so the program's code and the test share its state.
function(tallyvane_runtime_library prefix)
  if(TARGET Lib::${prefix})
    return()
  endif()
  pkg_check_modules(${prefix} REQUIRED ${ARGN})
  tallyvane_headers(${prefix})
  add_library(Lib::${prefix}_SHARED INTERFACE IMPORTED GLOBAL)
  target_link_libraries(Lib::${prefix}_SHARED INTERFACE Lib::${prefix} ${${prefix}_LINK_LIBRARIES}
    ${${prefix}_LDFLAGS_OTHER})
endfunction()

# tallyvane_program(TARGET [SHARED_RUNTIME])
# A program that ships carries the C++ run-time (and {fmt}, used header-only)
# inside itself: a run then maps no libstdc++, libgcc_s or libfmt and binds
# none of their symbols, which was a fifth of hashing one small file. The
# sanitizer builds keep the shared run-time, whose operator new their
# interceptors replace.
#
# SHARED_RUNTIME is for a program whose libraries bring the shared C++
# run-time themselves, as GTK and WebKitGTK do for the desktop program: a
# second copy linked into the program would give one process two heaps of
# run-time state (exception handling, locales, the emergency pool, operator
# new), a fault waiting for the first object that crosses between them.
#
# Its relative relocations are packed (a few kilobytes instead of a quarter
# of a megabyte of tables the loader reads at every start) where the linker
# and C library know the packed form.
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" TALLYVANE_PACKED_RELOCS)
#
# STARTUP_ORDER names a file of the functions (their symbols, one a line) a
# run of the program executes on its common path; with LLVM's linker (see
# the top CMakeLists.txt) they are laid out together, first, and the
# sections nothing reaches are dropped. Names no longer in the program are
# ignored, so a stale list costs page faults, never correctness; refresh it
# with scripts/startup-order.
function(tallyvane_program target)
  cmake_parse_arguments(P "SHARED_RUNTIME" "STARTUP_ORDER" "" ${ARGN})
  if(NOT P_SHARED_RUNTIME AND NOT TALLYVANE_SANITIZE AND NOT TALLYVANE_TSAN)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  if(TALLYVANE_PACKED_RELOCS)
    target_link_options(${target} PRIVATE LINKER:-z,pack-relative-relocs)
  endif()
  if(P_STARTUP_ORDER AND TALLYVANE_LLD)
    get_filename_component(lld_dir ${TALLYVANE_LLD} DIRECTORY)
    target_link_options(${target} PRIVATE -B${lld_dir} -fuse-ld=lld LINKER:--gc-sections
      LINKER:--symbol-ordering-file=${P_STARTUP_ORDER} LINKER:--no-warn-symbol-ordering)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${P_STARTUP_ORDER})
  endif()
endfunction()
