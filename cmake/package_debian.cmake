# package_debian.cmake -- `cpack -G DEB` in a release build makes rockblast_<version>_amd64.deb:
# the program where Debian puts games, its desktop entry, icons, manual page and documents
include(GNUInstallDirs)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rockblast)
set(CPACK_PACKAGE_VENDOR "the ROCKBLAST developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "arcade space shooter in white vector lines")
set(CPACK_PACKAGE_DESCRIPTION
    "Steer a small arrow-shaped ship among drifting rocks that split in two when\n"
    "hit, while big and small saucers cross the screen and shoot. The ship turns,\n"
    "thrusts, fires and jumps through hyperspace on a playfield that wraps at its\n"
    "edges. Everything is drawn in white vector lines on black with OpenGL, with\n"
    "ten short sound effects, and is played with the keyboard, in a window or full\n"
    "screen.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ROCKBLAST developers <rockblast-dev@users.noreply.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links come from the program itself. SDL opens the GL library only at
# run time, so that one, the GLX vendor library and the drivers (with the software renderer that
# draws where no other can) are named here; dpkg-shlibdeps's findings are added to them. The
# board commands open libcurl at their first exchange, so it is named here too (7.85 brought the
# protocol lists the client sets). The X
# core fonts, which SDL draws its boxes with, are recommended: Debian does not let a package
# depend on a font package, and apt-get installs what is recommended unless told not to. Without
# them the boxes' texts go to standard error.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libglx-mesa0, libgl1-mesa-dri, libcurl4 (>= 7.85.0)")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xfonts-base)

# Debian's documents of the package: its copyright and its changelog, compressed as Debian does.
set(docDir ${CMAKE_BINARY_DIR}/debian-doc)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${docDir}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/rockblast.6 ${docDir}/rockblast.6 @ONLY)
add_custom_command(
    OUTPUT ${docDir}/changelog.gz ${docDir}/rockblast.6.gz
    COMMAND gzip -9nkf ${docDir}/changelog ${docDir}/rockblast.6
    DEPENDS ${docDir}/changelog ${docDir}/rockblast.6
    COMMENT "Compressing the changelog and the manual page"
    VERBATIM)
add_custom_target(rockblast_debian_docs ALL DEPENDS ${docDir}/changelog.gz ${docDir}/rockblast.6.gz)
install(FILES ${docDir}/rockblast.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${docDir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

# What software centres list of the game. Its screenshots and home page are addresses on the
# project's public site; until the project has one, the address is a reserved name that never
# resolves, and a release build gives the real one.
set(ROCKBLAST_SITE_URL "https://rockblast.invalid" CACHE STRING
    "The project's public site, which serves the screenshots in docs/ under /screenshots/")
set(metainfo ${CMAKE_BINARY_DIR}/invalid.rockblast.rockblast.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/packaging/rockblast.metainfo.xml.in ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

include(CPack)
