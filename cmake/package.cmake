# The Linux packages (cpack in the build folder, or tools/release.sh): a Debian package,
# and a tar.gz of the same install tree for other distributions.
set(CPACK_PACKAGE_NAME vorrindel)
set(CPACK_PACKAGE_VENDOR "The Vorrindel developers")
set(CPACK_PACKAGE_CONTACT "The Vorrindel developers <vorrindel@vorrindel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "walk a hen under falling coins and watch her grow")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB TGZ)
# The archives' names, with the version and the machine: Debian's own pattern for the
# package, and the tree's top folder's name for the tar.gz.
find_program(VORRINDEL_DPKG dpkg)
set(arch ${CMAKE_SYSTEM_PROCESSOR})
if(VORRINDEL_DPKG)
  execute_process(COMMAND ${VORRINDEL_DPKG} --print-architecture OUTPUT_VARIABLE arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${arch})
set(CPACK_DEBIAN_FILE_NAME vorrindel_${PROJECT_VERSION}_${arch}.deb)
set(CPACK_PACKAGE_FILE_NAME vorrindel-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
# What cpack -B FOLDER leaves in FOLDER.
set(VORRINDEL_DEB_FILE ${CPACK_DEBIAN_FILE_NAME})
set(VORRINDEL_TGZ_FILE ${CPACK_PACKAGE_FILE_NAME}.tar.gz)
# CPack's own defaults lay the tree out as wanted: under /usr in the Debian package, under
# one top folder named after the archive in the tar.gz.

set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The extended description, below the summary line: CPack indents each line by one space.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vorrindel is a small arcade game for one player at the keyboard. Coins fall
from the top of the window; walk the hen under them with the arrow keys, and
every coin she catches makes her swell along a smooth easing curve. Punch with
the space bar, quit with Escape.")
# The libraries the game program links are found by dpkg-shlibdeps. GLFW opens OpenGL and
# the X extensions' libraries at run time (dlopen), where dpkg-shlibdeps cannot see them:
# those are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libxcursor1, libxi6, libxinerama1, libxrandr2")

include(CPack)
