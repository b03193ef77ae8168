# What `cmake --install` puts where, in two components: "game" (the program,
# its assets, icons, desktop entry, AppStream metainfo and manual page) and
# "server" (stapix-server and its manual page). The Debian packages
# (debian/rules) install each component into its package; the system service
# of the server comes with its package (debian/stapix-server.service).
#
#   cmake --install build/release --component game --prefix /usr/local

install(TARGETS stapix-server RUNTIME DESTINATION "${CMAKE_INSTALL_SBINDIR}" COMPONENT server)
install(FILES "${CMAKE_SOURCE_DIR}/tools/man/stapix-server.8" DESTINATION "${CMAKE_INSTALL_MANDIR}/man8"
        COMPONENT server)

if(STAPIX_BUILD_APP)
  # The program is called like its package; it finds its assets by the path
  # from its folder to the asset folder (app/CMakeLists.txt).
  install(PROGRAMS "$<TARGET_FILE:velbrin_stapix>" DESTINATION "${STAPIX_INSTALL_GAMEDIR}"
          RENAME velbrin-stapix COMPONENT game)
  install(DIRECTORY "$<TARGET_FILE_DIR:velbrin_stapix>/assets/" DESTINATION "${STAPIX_INSTALL_ASSETDIR}"
          COMPONENT game)
  install(DIRECTORY "${STAPIX_ICON_DIR}/hicolor" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons" COMPONENT game)
  # The desktop entry starts the program by its full path: /usr/games is not
  # on every user's PATH (root's, for one).
  set(STAPIX_GAME_PATH "${STAPIX_INSTALL_FULL_GAMEDIR}/velbrin-stapix")
  configure_file("${CMAKE_SOURCE_DIR}/tools/desktop/velbrin-stapix.desktop.in"
                 "${CMAKE_BINARY_DIR}/tools/desktop/velbrin-stapix.desktop" @ONLY)
  install(FILES "${CMAKE_BINARY_DIR}/tools/desktop/velbrin-stapix.desktop"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT game)
  install(FILES "${CMAKE_SOURCE_DIR}/tools/desktop/de.velbrin_stapix.VelbrinStapix.metainfo.xml"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT game)
  install(FILES "${CMAKE_SOURCE_DIR}/tools/man/velbrin-stapix.6" DESTINATION "${CMAKE_INSTALL_MANDIR}/man6"
          COMPONENT game)
endif()
