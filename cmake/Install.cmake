# What `cmake --install` puts where, and the Debian package CPack makes of it
# (`cpack -G DEB` in the build folder).
include(GNUInstallDirs)

# The product's programs live together in one folder of their own: KVSdlr
# looks for the product's other programs beside itself, and the Run value and
# the desktop entry name it there. The tool in bin finds its module and
# korvel-peer there too. The stand-ins are never installed: an installed
# KVSdlr must not take one for a program of the product.
set(KORVEL_INSTALL_PROGRAMS lib/korvel)
set(KORVEL_APP_ID com.brenlo.korvel.scheduler)
set(KORVEL_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(KORVEL_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)

install(TARGETS korvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS KVSdlr transform korvel-peer RUNTIME DESTINATION ${KORVEL_INSTALL_PROGRAMS})
install(TARGETS korvel-commands LIBRARY DESTINATION ${KORVEL_INSTALL_PROGRAMS})
# KVSdlr is started by name from the desktop entry and a terminal; its real
# file stays in the product's folder, which is the folder it then works from.
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK ../${KORVEL_INSTALL_PROGRAMS}/KVSdlr
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/KVSdlr\" SYMBOLIC)")

configure_file(${KORVEL_PACKAGING}/${KORVEL_APP_ID}.metainfo.xml
  ${KORVEL_PACKAGING_OUT}/${KORVEL_APP_ID}.metainfo.xml @ONLY)
configure_file(${KORVEL_PACKAGING}/changelog ${KORVEL_PACKAGING_OUT}/changelog @ONLY)
install(FILES ${KORVEL_PACKAGING}/${KORVEL_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KORVEL_PACKAGING_OUT}/${KORVEL_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/kvsdlr.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${KORVEL_APP_ID}.svg)

# Made at build time: the icon's pixel sizes (the drawing made for 16 pixels
# up to 24, the full one above), the manual pages from the programs' own
# --help and --version, and the compressed changelog Debian asks for.
find_program(KORVEL_RSVG rsvg-convert REQUIRED)
find_program(KORVEL_HELP2MAN help2man REQUIRED)
find_program(KORVEL_GZIP gzip REQUIRED)
set(KORVEL_PACKAGE_FILES)
foreach(size 16 22 24 32 48 64 128 256)
  if(size LESS 32)
    set(drawing ${PROJECT_SOURCE_DIR}/resources/icons/kvsdlr-tray.svg)
  else()
    set(drawing ${PROJECT_SOURCE_DIR}/resources/icons/kvsdlr.svg)
  endif()
  set(png ${KORVEL_PACKAGING_OUT}/icons/${size}/${KORVEL_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVEL_PACKAGING_OUT}/icons/${size}
    COMMAND ${KORVEL_RSVG} -w ${size} -h ${size} -o ${png} ${drawing}
    DEPENDS ${drawing} VERBATIM)
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  list(APPEND KORVEL_PACKAGE_FILES ${png})
endforeach()

set(KORVEL_MAN_korvel "settings, scheduled items and queue of the Korvel product")
set(KORVEL_MAN_KVSdlr "the Korvel Scheduler")
set(KORVEL_MAN_transform "the Korvel XML Transformer add-on")
foreach(program korvel KVSdlr transform)
  set(page ${KORVEL_PACKAGING_OUT}/man/${program}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVEL_PACKAGING_OUT}/man
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
      ${KORVEL_HELP2MAN} --no-info --no-discard-stderr --section=1
      --name=${KORVEL_MAN_${program}} --output=${page} $<TARGET_FILE:${program}>
    COMMAND ${KORVEL_GZIP} -9nf ${page}
    DEPENDS ${program} VERBATIM)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  list(APPEND KORVEL_PACKAGE_FILES ${page}.gz)
endforeach()

set(KORVEL_CHANGELOG ${KORVEL_PACKAGING_OUT}/changelog.gz)
add_custom_command(OUTPUT ${KORVEL_CHANGELOG}
  COMMAND ${KORVEL_GZIP} -9nc ${KORVEL_PACKAGING_OUT}/changelog > ${KORVEL_CHANGELOG}
  DEPENDS ${KORVEL_PACKAGING}/changelog VERBATIM)
list(APPEND KORVEL_PACKAGE_FILES ${KORVEL_CHANGELOG})
install(FILES ${KORVEL_CHANGELOG} ${KORVEL_PACKAGING}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_target(korvel-package-files ALL DEPENDS ${KORVEL_PACKAGE_FILES})

# The Debian package. dpkg-shlibdeps finds the libraries the programs link;
# what it cannot see is named here: libcurl, which the XML engine loads only
# when it fetches a URL; the desktop's handler that opens the error page; the
# session bus the programs talk over; and the DTDs documents name.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Korvel for Linux developers <maintainers@korvel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "scheduler and XML transformer of the Korvel mail product")
# CPack writes the summary as the synopsis line and this as the long text.
set(CPACK_PACKAGE_DESCRIPTION "KVSdlr, the Scheduler, runs in the background with an icon in the
notification area, submits scheduled mailings to the job queue and starts
subscriber runs on time. transform, the XML Transformer, is an add-on of the
message editor that turns XML into HTML with an XSL style sheet. The korvel
tool reaches the product's settings, schedule and queue from a terminal.")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, xdg-utils, dbus")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "w3c-sgml-lib, docbook-xml")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
