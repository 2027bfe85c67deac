# Installing the game (cmake --install, and the packages made from it), laid out as Debian
# lays out games, under any prefix:
#   games/vorrindel                      the launcher, the command on the PATH
#   lib/games/vorrindel/vorrindel        the game program
#   share/games/vorrindel/               its four sprite sheets and Grow.curve
#   share/applications/vorrindel.desktop, share/icons/hicolor/NxN/apps/vorrindel.png,
#   share/metainfo/ID.metainfo.xml       the menu entry, the icon, the software-centre entry
#   share/man/man6/vorrindel.6.gz, share/doc/vorrindel/{copyright,changelog.gz}
# The game reads its files by fixed names from the folder it starts in; the launcher starts
# it in its data folder, which it finds relative to its own place, so the tree can be moved.
include(GNUInstallDirs)

set(VORRINDEL_INSTALL_GAMESDIR games CACHE STRING "Folder of the launcher, relative to the prefix")
set(VORRINDEL_INSTALL_PROGRAMDIR lib/games/vorrindel CACHE STRING
    "Folder of the game program, relative to the prefix")
set(VORRINDEL_INSTALL_GAMEDATADIR ${CMAKE_INSTALL_DATADIR}/games/vorrindel CACHE STRING
    "Folder of the sheets and Grow.curve, relative to the prefix")
# Where the game will be published: the software-centre entry links it and shows its
# screenshot from there. Set both before publishing; .example is a reserved placeholder.
set(VORRINDEL_HOMEPAGE "https://vorrindel.example/" CACHE STRING "The game's home page, ending in /")
set(VORRINDEL_APPSTREAM_ID "example.vorrindel.Vorrindel" CACHE STRING
    "The game's software-centre id (reverse domain name of the home page)")
foreach(dir VORRINDEL_INSTALL_GAMESDIR VORRINDEL_INSTALL_PROGRAMDIR VORRINDEL_INSTALL_GAMEDATADIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the prefix (the launcher finds the game through it)")
  endif()
endforeach()

# The icon sizes the sprite generator draws (src/linux/icons/vorrindel-N.png).
set(VORRINDEL_ICON_SIZES 16 24 32 48 64 128 256)
set(linux ${PROJECT_SOURCE_DIR}/src/linux)
set(staged ${CMAKE_BINARY_DIR}/install-files)

# The launcher, with the ways from its folder to the program's and the data's.
file(RELATIVE_PATH VORRINDEL_LAUNCHER_TO_DATA /prefix/${VORRINDEL_INSTALL_GAMESDIR}
     /prefix/${VORRINDEL_INSTALL_GAMEDATADIR})
file(RELATIVE_PATH VORRINDEL_LAUNCHER_TO_PROGRAM /prefix/${VORRINDEL_INSTALL_GAMESDIR}
     /prefix/${VORRINDEL_INSTALL_PROGRAMDIR})
configure_file(${linux}/vorrindel.sh.in ${staged}/vorrindel @ONLY)
configure_file(${linux}/vorrindel.metainfo.xml.in ${staged}/${VORRINDEL_APPSTREAM_ID}.metainfo.xml @ONLY)

# The manual page and the changelog are installed compressed, without a time stamp in the
# gzip header, so the same sources give the same bytes.
find_program(VORRINDEL_GZIP gzip REQUIRED)
set(compressed)
foreach(pair "vorrindel.6;vorrindel.6.gz" "changelog;changelog.gz")
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(
    OUTPUT ${staged}/${target}
    COMMAND ${VORRINDEL_GZIP} -9 -n -c ${linux}/${source} > ${staged}/${target}
    DEPENDS ${linux}/${source}
    COMMENT "Compressing ${source}")
  list(APPEND compressed ${staged}/${target})
endforeach()
# The installed program carries no debugging data, nor the sections only a build has use for.
add_custom_command(
  OUTPUT ${staged}/program/vorrindel
  COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}/program
  COMMAND ${CMAKE_STRIP} --strip-unneeded --remove-section=.comment --remove-section=.note
          -o ${staged}/program/vorrindel $<TARGET_FILE:vorrindel>
  DEPENDS vorrindel
  COMMENT "Stripping the program to install")
add_custom_target(vorrindel_install_files ALL DEPENDS ${compressed} ${staged}/program/vorrindel)

install(PROGRAMS ${staged}/vorrindel DESTINATION ${VORRINDEL_INSTALL_GAMESDIR})
install(PROGRAMS ${staged}/program/vorrindel DESTINATION ${VORRINDEL_INSTALL_PROGRAMDIR})
install(FILES ${vorrindel_assets} DESTINATION ${VORRINDEL_INSTALL_GAMEDATADIR})
install(FILES ${linux}/vorrindel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${VORRINDEL_ICON_SIZES})
  install(FILES ${linux}/icons/vorrindel-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME vorrindel.png)
endforeach()
install(FILES ${staged}/${VORRINDEL_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${staged}/vorrindel.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${linux}/copyright ${staged}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
