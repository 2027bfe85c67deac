# Finds raylib (>= 5.0) and wraps it in two INTERFACE targets:
#   vorrindel_raylib          the real raylib plus the system libraries that a
#                             static raylib needs (GLFW, X11, OpenGL, m, ...)
#   vorrindel_raylib_headers  raylib's include directory only, for code that is
#                             linked against a fake raylib in tests
# An installed raylib is used when CMake finds one; otherwise the static build
# that tools/setup.sh leaves in build/deps/prefix.

set(VORRINDEL_DEPS_PREFIX "${CMAKE_SOURCE_DIR}/build/deps/prefix")
if(EMSCRIPTEN)
  # The web build's raylib is in the web prefix (cmake/web.cmake), never the desktop one.
  set(VORRINDEL_DEPS_PREFIX "${VORRINDEL_WEB_PREFIX}")
elseif(WIN32)
  # Likewise the Windows build's, in the Windows prefix (cmake/windows.cmake).
  set(VORRINDEL_DEPS_PREFIX "${VORRINDEL_WINDOWS_PREFIX}")
endif()

find_package(raylib 5.0 QUIET)
if(NOT raylib_FOUND AND EXISTS "${VORRINDEL_DEPS_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${VORRINDEL_DEPS_PREFIX}")
  find_package(raylib 5.0 QUIET)
endif()
if(NOT raylib_FOUND)
  message(FATAL_ERROR
    "raylib 5.0 or newer was not found (looked in the system and in ${VORRINDEL_DEPS_PREFIX}).\n"
    "Run `bash tools/setup.sh` from the repository root: it installs the packages and builds raylib "
    "into that folder, which this project then finds by itself. Then configure again.")
endif()

# Older raylib configs only set variables; newer ones export a `raylib` target.
if(TARGET raylib)
  set(_vr_lib raylib)
  get_target_property(_vr_type raylib TYPE)
  get_target_property(_vr_includes raylib INTERFACE_INCLUDE_DIRECTORIES)
  get_target_property(_vr_location raylib LOCATION)
else()
  set(_vr_lib ${raylib_LIBRARIES})
  set(_vr_type UNKNOWN)
  set(_vr_includes ${raylib_INCLUDE_DIRS})
  list(GET raylib_LIBRARIES 0 _vr_location)
endif()
if(NOT _vr_includes)
  find_path(_vr_includes raylib.h HINTS ${raylib_DIR}/../../../include REQUIRED)
endif()

set(_vr_static OFF)
if(_vr_type STREQUAL "STATIC_LIBRARY" OR _vr_location MATCHES "\\.a$")
  set(_vr_static ON)
endif()
message(STATUS "raylib ${raylib_VERSION} (static: ${_vr_static}) from ${raylib_DIR}")

add_library(vorrindel_raylib_headers INTERFACE)
target_include_directories(vorrindel_raylib_headers SYSTEM INTERFACE ${_vr_includes})

add_library(vorrindel_raylib INTERFACE)
target_link_libraries(vorrindel_raylib INTERFACE ${_vr_lib})

if(_vr_static AND NOT EMSCRIPTEN)
  # A static raylib leaves GLFW and the platform libraries to the program.
  set(THREADS_PREFER_PTHREAD_FLAG ON)
  find_package(Threads REQUIRED)
  find_package(glfw3 3.4 QUIET)
  if(TARGET glfw)
    set(_vr_glfw glfw)
  else()
    find_library(_vr_glfw NAMES glfw3 glfw)
    if(NOT _vr_glfw)
      message(FATAL_ERROR "raylib is static but GLFW 3.4 was not found; run `bash tools/setup.sh`.")
    endif()
  endif()
  if(WIN32)
    # raylib's exported target names none of the Windows libraries it calls.
    target_link_libraries(vorrindel_raylib INTERFACE ${_vr_glfw} opengl32 gdi32 winmm)
  else()
    find_package(X11 REQUIRED)
    set(OpenGL_GL_PREFERENCE GLVND)
    find_package(OpenGL REQUIRED)
    set(_vr_x11 X11::X11)
    foreach(_vr_ext Xrandr Xinerama Xcursor Xi Xext)
      if(TARGET X11::${_vr_ext})
        list(APPEND _vr_x11 X11::${_vr_ext})
      endif()
    endforeach()
    target_link_libraries(vorrindel_raylib INTERFACE
      ${_vr_glfw} ${_vr_x11} OpenGL::GL Threads::Threads m dl rt)
  endif()
endif()
