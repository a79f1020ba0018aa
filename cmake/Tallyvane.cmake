# tallyvane_package(NAME [SOURCES ...] DEPS ... [TESTS ...] TEST_DEPS ...)
# Declares one package: a static library tallyvane_<NAME> and, when tests are
# on, one test executable <NAME>_test registered with CTest. Without SOURCES
# the library takes every *.cpp of the folder that is not a *_test.cpp, and
# the tests every *_test.cpp, so adding a file needs no edit here.
function(tallyvane_package name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS;TESTS;TEST_DEPS" ${ARGN})
  if(NOT P_SOURCES)
    file(GLOB P_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER P_SOURCES EXCLUDE REGEX "_test\\.cpp$")
  endif()
  if(NOT P_TESTS)
    file(GLOB P_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  add_library(tallyvane_${name} STATIC ${P_SOURCES})
  target_include_directories(tallyvane_${name} PUBLIC ${TALLYVANE_SOURCE_DIR}/src)
  target_link_libraries(tallyvane_${name} PUBLIC ${P_DEPS})
  if(TALLYVANE_TESTS AND P_TESTS)
    add_executable(${name}_test ${P_TESTS})
    target_link_libraries(${name}_test PRIVATE tallyvane_${name} tallyvane_testing ${P_TEST_DEPS}
      GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
