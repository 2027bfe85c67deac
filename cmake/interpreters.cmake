# The tests, benchmarks and tools run on Debian's own interpreters, the ones tools/setup.sh
# installs and every fresh Debian 12 has: /usr/bin/python3 and, for the WebAssembly unit
# tests, the node of Debian's nodejs. An interpreter that comes first on the PATH (a version
# manager's, say) is never picked up, so a run here behaves as it would on a fresh machine.
set(VORRINDEL_PYTHON /usr/bin/python3 CACHE FILEPATH "The Python the tests and tools run on")
set(VORRINDEL_NODE /usr/bin/node CACHE FILEPATH "The node the WebAssembly unit tests run on")
# FindPython takes the interpreter it is given; forced, so that a build folder configured
# before keeps no other.
set(Python3_EXECUTABLE ${VORRINDEL_PYTHON} CACHE FILEPATH "Set from VORRINDEL_PYTHON" FORCE)
find_package(Python3 COMPONENTS Interpreter QUIET)
# Packs the release archives so that the same commit gives the same bytes.
set(VORRINDEL_PACK ${CMAKE_SOURCE_DIR}/tools/archives/pack.py)
