# Writes the resource list of the desktop program: the page's built files
# under /app/tallyvane/page and the bridge script under /app/tallyvane/shell.
# Run at build time (cmake -P) with DIST, SHELL and OUT set.
file(GLOB_RECURSE page_files RELATIVE ${DIST} ${DIST}/*)
list(SORT page_files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n")
string(APPEND xml "  <gresource prefix=\"/app/tallyvane/page\">\n")
foreach(f ${page_files})
  string(APPEND xml "    <file alias=\"${f}\">${DIST}/${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n  <gresource prefix=\"/app/tallyvane/shell\">\n")
string(APPEND xml "    <file alias=\"bridge.js\">${SHELL}/bridge.js</file>\n")
string(APPEND xml "  </gresource>\n</gresources>\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT "${old}" STREQUAL "${xml}")
  file(WRITE ${OUT} "${xml}")
endif()
