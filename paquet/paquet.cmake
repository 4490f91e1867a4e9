# Installed layout and packages. On Linux the program lives in a private
# folder with its resources beside it (lib/kova-iptv/kova-iptv and
# lib/kova-iptv/www/), reached through a link in bin/: the resource folder is
# found next to the program once the link is resolved. macOS gets an .app
# bundle (resources in Contents/Resources/www), Windows an NSIS installer;
# those two are written but cannot be built here.

set(CPACK_PACKAGE_NAME kova-iptv)
set(CPACK_PACKAGE_VENDOR "Atelier Kova")
set(CPACK_PACKAGE_CONTACT "Atelier Kova <paquets@kova-iptv.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Télévision en direct dans le navigateur")
set(CPACK_PACKAGE_DESCRIPTION
  "KOVA IPTV sert un lecteur de télévision dans le navigateur, sur
l'adresse locale http://127.0.0.1:5042/. Il fournit la liste publique des
chaînes (gardée six heures, avec des listes de secours) et relaie les flux
http et https à travers lui-même. Une petite fenêtre permet de rouvrir le
lecteur ou de quitter.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "KOVA IPTV")
set(CPACK_STRIP_FILES ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(APPLE)
  set_target_properties(kova-iptv PROPERTIES
    MACOSX_BUNDLE ON
    MACOSX_BUNDLE_BUNDLE_NAME "KOVA IPTV"
    MACOSX_BUNDLE_GUI_IDENTIFIER fr.kova.iptv
    MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION}
    MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION})
  install(TARGETS kova-iptv BUNDLE DESTINATION .)
  set(CPACK_GENERATOR DragNDrop)
elseif(WIN32)
  install(TARGETS kova-iptv RUNTIME DESTINATION .)
  # The DLLs of the libraries it links (OpenSSL, FLTK from vcpkg).
  install(FILES $<TARGET_RUNTIME_DLLS:kova-iptv> DESTINATION .)
  install(DIRECTORY ${KOVA_WWW_CONSTRUIT}/ DESTINATION www)
  set(CPACK_GENERATOR NSIS ZIP)
  set(CPACK_NSIS_DISPLAY_NAME "KOVA IPTV")
  set(CPACK_NSIS_PACKAGE_NAME "KOVA IPTV")
  set(CPACK_PACKAGE_EXECUTABLES kova-iptv "KOVA IPTV")
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
else()
  set(KOVA_PRIVE lib/kova-iptv)
  install(TARGETS kova-iptv RUNTIME DESTINATION ${KOVA_PRIVE})
  install(DIRECTORY ${KOVA_WWW_CONSTRUIT}/ DESTINATION ${KOVA_PRIVE}/www)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/paquet)
  file(CREATE_LINK ../${KOVA_PRIVE}/kova-iptv ${CMAKE_BINARY_DIR}/paquet/kova-iptv SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/paquet/kova-iptv DESTINATION bin)
  install(FILES ${CMAKE_SOURCE_DIR}/paquet/kova-iptv.desktop DESTINATION share/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/www/icone.svg
          DESTINATION share/icons/hicolor/scalable/apps RENAME kova-iptv.svg)

  # What Debian asks of every package: its copyright, changelog and manual page.
  configure_file(${CMAKE_SOURCE_DIR}/paquet/changelog.in ${CMAKE_BINARY_DIR}/paquet/changelog @ONLY)
  execute_process(COMMAND gzip -9nfk ${CMAKE_BINARY_DIR}/paquet/changelog COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/paquet/kova-iptv.1
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/paquet/kova-iptv.1.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${CMAKE_BINARY_DIR}/paquet/kova-iptv.1.gz DESTINATION share/man/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/paquet/copyright ${CMAKE_BINARY_DIR}/paquet/changelog.gz
          DESTINATION share/doc/kova-iptv)

  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION video)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Library dependencies come from what the program links (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Opening the player, checking https certificates.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, ca-certificates")
endif()
include(CPack)
