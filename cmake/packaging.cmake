# `cmake --install` rules and the Debian packages that scripts/package builds with CPack:
# vandrel (the window and its desktop entry) and mesh-sync-tools (the sync tool, the relay and
# the fake radio, with manual pages and the relay's systemd unit).
include(GNUInstallDirs)

set(VANDREL_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(VANDREL_APP_ID org.vandrel.Vandrel)

# Manual pages are installed compressed, as Debian expects.
set(man_pages)
foreach(page vandrel mesh-sync relay-server fake-radio)
  set(out ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9nc ${VANDREL_PACKAGING}/man/${page}.1 > ${out}
    DEPENDS ${VANDREL_PACKAGING}/man/${page}.1 VERBATIM)
  list(APPEND man_pages ${out})
endforeach()

install(TARGETS vandrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vandrel)
install(FILES ${VANDREL_PACKAGING}/${VANDREL_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT vandrel)
install(FILES ${VANDREL_PACKAGING}/${VANDREL_APP_ID}.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT vandrel)
install(FILES ${VANDREL_PACKAGING}/${VANDREL_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT vandrel)
install(FILES ${PROJECT_BINARY_DIR}/man/vandrel.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT vandrel)

install(TARGETS mesh-sync relay-server fake-radio
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT mesh-sync-tools)
install(FILES ${PROJECT_BINARY_DIR}/man/mesh-sync.1.gz ${PROJECT_BINARY_DIR}/man/relay-server.1.gz
  ${PROJECT_BINARY_DIR}/man/fake-radio.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT mesh-sync-tools)
install(FILES ${VANDREL_PACKAGING}/relay-server.service
  DESTINATION lib/systemd/system COMPONENT mesh-sync-tools)
install(FILES ${VANDREL_PACKAGING}/relay-server.default
  DESTINATION /etc/default RENAME relay-server COMPONENT mesh-sync-tools)

# Each package carries the copyright file and the compressed changelog Debian asks for.
set(changelog ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND gzip -9nc ${VANDREL_PACKAGING}/debian/changelog > ${changelog}
  DEPENDS ${VANDREL_PACKAGING}/debian/changelog VERBATIM)
foreach(component vandrel mesh-sync-tools)
  install(FILES ${VANDREL_PACKAGING}/debian/copyright ${changelog}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})
endforeach()

# Everything the packages take from the build tree, so that building this one target (as
# scripts/package does) is enough for CPack, whatever else was built before.
add_custom_target(package_contents ALL DEPENDS ${man_pages} ${changelog})
add_dependencies(package_contents vandrel mesh-sync relay-server fake-radio)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vandrel)
set(CPACK_PACKAGE_VERSION 0.15.0)
set(CPACK_PACKAGE_CONTACT "Vandrel developers <dev@vandrel.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vandrel mesh-sync-tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_VANDREL_PACKAGE_NAME vandrel)
set(CPACK_DEBIAN_VANDREL_DESCRIPTION "Morse code terminal for MeshCore LoRa radios
Vandrel sends typed or keyed Morse code as channel text through a MeshCore
companion radio (WiFi, USB serial or Bluetooth LE) and shows and plays as CW
audio every text heard on the channel, with an adaptive key decoder, a timing
bar and a low-latency sidetone.")
set(CPACK_DEBIAN_MESH-SYNC-TOOLS_PACKAGE_NAME mesh-sync-tools)
set(CPACK_DEBIAN_MESH-SYNC-TOOLS_PACKAGE_SECTION net)
set(CPACK_DEBIAN_MESH-SYNC-TOOLS_DESCRIPTION "Race check-in sync tools for MeshCore meshes
mesh-sync runs and checks race check-in stations that share their lines over
a bus file, UDP, a MeshCore radio, MeshChat or an HTTPS relay; relay-server is
that relay; fake-radio is a simulated MeshCore companion radio.")
set(CPACK_DEBIAN_MESH-SYNC-TOOLS_PACKAGE_CONTROL_EXTRA
  ${VANDREL_PACKAGING}/debian/mesh-sync-tools/conffiles)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
include(CPack)
