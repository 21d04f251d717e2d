# The Debian package: `cpack -G DEB` in a Release tree configured with
# CMAKE_INSTALL_PREFIX=/usr (scripts/package does both). The programs, the
# MP4 module in /usr/lib/<multiarch>/rova-sonar, Qt's Chinese catalogues, the
# desktop entry and icon, a manual page per program, the copyright and
# changelog. Library dependencies are worked out by dpkg-shlibdeps; the QML
# modules and Qt plugins the viewer loads at run time are named by hand,
# since no linker records them. Included by packaging/CMakeLists.txt on Linux.
include(GNUInstallDirs)
set(_programs rova-sonar sonar-sim sonar-dbinfo sonar-db2mp4 sonar-export)

# Manual pages from each program's --help and --version (help2man), gzipped
# as Debian wants them. Without help2man the package lacks them (lintian
# says so) and the build says why.
find_program(SONAR_HELP2MAN help2man)
find_program(SONAR_GZIP gzip)
set(_whatis_rova-sonar "live picture, recording and playback of a scanning sonar head")
set(_whatis_sonar-sim "simulated scanning sonar head on the network")
set(_whatis_sonar-dbinfo "summary and check of sonar recordings")
set(_whatis_sonar-db2mp4 "convert sonar recordings into an MP4 video")
set(_whatis_sonar-export "export sonar recordings to NetCDF, NumPy, CSV or pictures")
if(SONAR_HELP2MAN AND SONAR_GZIP AND NOT CMAKE_CROSSCOMPILING)
  set(_pages)
  foreach(p ${_programs})
    if(NOT TARGET ${p})
      continue()
    endif()
    set(_page ${CMAKE_CURRENT_BINARY_DIR}/man/${p}.1)
    add_custom_command(OUTPUT ${_page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
      # A fixed date keeps the page the same from build to build.
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1781049600 LC_ALL=C.UTF-8
              ${SONAR_HELP2MAN} --no-info --no-discard-stderr --section=1
              "--name=${_whatis_${p}}" --output=${_page} $<TARGET_FILE:${p}>
      COMMAND ${SONAR_GZIP} -9nf ${_page}
      DEPENDS ${p}
      COMMENT "Manual page of ${p}"
      VERBATIM)
    list(APPEND _pages ${_page}.gz)
  endforeach()
  add_custom_target(sonar-manpages ALL DEPENDS ${_pages})
  install(FILES ${_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man or gzip not found: no manual pages (scripts/install-deps installs help2man)")
endif()

# Copyright and changelog where Debian looks for them (a native package:
# changelog.gz).
set(SONAR_PACKAGE_MAINTAINER "Rova sonar viewer maintainers <sonar@rova.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(SONAR_PACKAGE_DATE "Wed, 10 Jun 2026 12:00:00 +0000")
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz
  COMMAND ${SONAR_GZIP} -9nkf ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog
  VERBATIM)
add_custom_target(sonar-package-doc ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rova-sonar)

set(CPACK_PACKAGE_NAME rova-sonar)
set(CPACK_PACKAGE_VENDOR "Rova")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SONAR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for a mechanically scanned imaging sonar head")
# The long description under the summary; CPack indents it for the control file.
set(CPACK_PACKAGE_DESCRIPTION "BenthoraScan7214 finds sonar heads on the local network, controls one over
its command connection, receives its echo stream and paints a live sector
or full-circle picture. It records the raw stream, plays recordings back,
converts them to MP4 films and offers maintenance of the head.

The package also holds sonar-sim, a simulated head for trying the viewer
without hardware, and the tools sonar-dbinfo, sonar-db2mp4 and sonar-export
for recordings.")
if(NOT CPACK_GENERATOR)
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time: the QML modules the documents import, the platform
# plugins (xcb, wayland), the SVG image plugin for the icons, and fonts that
# spell the Chinese texts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, qml6-module-qtquick-dialogs, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, qml6-module-qt-labs-folderlistmodel, qt6-qpa-plugins, libqt6svg6, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
