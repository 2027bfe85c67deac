# The Linux packages: a Debian package (cpack in the build folder, or tools/release.sh), and
# a tar.gz of the same install tree for other distributions (target vorrindel_linux_tgz).
# With SOURCE_DATE_EPOCH set, as tools/release.sh sets it, the same commit packs to the same
# bytes on any machine.
set(CPACK_PACKAGE_NAME vorrindel)
set(CPACK_PACKAGE_VENDOR "The Vorrindel developers")
set(CPACK_PACKAGE_CONTACT "The Vorrindel developers <vorrindel@vorrindel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "walk a hen under falling coins and watch her grow")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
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
# What cpack -B FOLDER leaves in FOLDER, and the tar.gz the build leaves in the build folder.
set(VORRINDEL_DEB_FILE ${CPACK_DEBIAN_FILE_NAME})
set(VORRINDEL_TGZ_TOP ${CPACK_PACKAGE_FILE_NAME})
set(VORRINDEL_TGZ_FILE ${VORRINDEL_TGZ_TOP}.tar.gz)
# CPack's own defaults lay the tree out under /usr in the Debian package. It takes its
# members' time from SOURCE_DATE_EPOCH, and the modes of the folders it makes from here,
# not from the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# cpack installs what the build made, without building every test and benchmark first
# (install then needs the game built: cmake --build comes before cmake --install).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The extended description, below the summary line: CPack indents each line by one space.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vorrindel is a small arcade game for one player at the keyboard. Coins fall
from the top of the window; walk the hen under them with the arrow keys, and
every coin she catches makes her swell along a smooth easing curve. Punch with
the space bar, mute the sound with M, quit with Escape.")
# The libraries the game program links are found by dpkg-shlibdeps. GLFW opens OpenGL and
# the X extensions' libraries at run time (dlopen), where dpkg-shlibdeps cannot see them:
# those are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libxcursor1, libxi6, libxinerama1, libxrandr2")
# The sound goes out through PulseAudio (PipeWire serves it too) or ALSA, opened at run time
# as well; the game plays on in silence without either.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpulse0 | libasound2")

include(CPack)

# The tar.gz: the install tree under one top folder named after the archive, its members in
# name order with fixed times, owners and modes. Packed on every build, as SOURCE_DATE_EPOCH
# (its members' time) may have changed.
if(Python3_Interpreter_FOUND)
  set(_stage ${CMAKE_BINARY_DIR}/tgz-stage)
  add_custom_target(vorrindel_linux_tgz ALL
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_stage}
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${_stage}/${VORRINDEL_TGZ_TOP}
    COMMAND ${VORRINDEL_PYTHON} ${VORRINDEL_PACK} ${CMAKE_BINARY_DIR}/${VORRINDEL_TGZ_FILE} ${_stage}
            ${VORRINDEL_TGZ_TOP}
    BYPRODUCTS ${CMAKE_BINARY_DIR}/${VORRINDEL_TGZ_FILE}
    COMMENT "Packing ${VORRINDEL_TGZ_FILE}"
    VERBATIM)
  add_dependencies(vorrindel_linux_tgz vorrindel vorrindel_install_files)
endif()
