# Run by `cmake --install` (KESTRA_KDATA and KESTRA_SOURCE set before it):
# the demo data set into share/kestra2 and the desktop icon, written by the
# kit from the sources under data/, under DESTDIR and the prefix only.
set(_share "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share")
set(_data "${_share}/kestra2")
set(_icons "${_share}/icons/hicolor/128x128/apps")

message(STATUS "Writing the game data: ${_data}")
# The kit reads its sources from KESTRA_DATA_DIR: this tree's, whatever the
# installer's environment holds.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env KESTRA_DATA_DIR=${KESTRA_SOURCE}/data ${KESTRA_KDATA} demo ${_data}
  OUTPUT_QUIET RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "kdata demo ${_data}: ${_rc}")
endif()

message(STATUS "Drawing the icon: ${_icons}/kestra2.png")
file(MAKE_DIRECTORY ${_icons})
execute_process(
  COMMAND ${KESTRA_KDATA} pic draw ${KESTRA_SOURCE}/tools/kestra2/kestra2-icon.json ${_icons}/kestra2.png
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "kdata pic draw ${_icons}/kestra2.png: ${_rc}")
endif()

# Listed in install_manifest.txt with the files CMake copied itself, so an
# uninstall by the manifest takes them too.
file(GLOB_RECURSE _written LIST_DIRECTORIES false "${_data}/*")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${_written} "${_icons}/kestra2.png")
