# Packages (cpack from the build folder):
#   .deb     installs into /usr (program in /usr/lib/quorvia-time, a link in
#            /usr/bin, the desktop entry and icon where the desktop finds
#            them); its installer-kind marker reads DEB
#   .tar.gz  one self-contained folder holding the program, which updates
#            itself by replacing that folder; its marker reads APP
# A build that is not packaged keeps the marker UNK and offers downloads only.
set(QT_APP_FILES $<TARGET_FILE:quorvia-time> $<TARGET_FILE:quorvia-desktop>)

install(PROGRAMS ${QT_APP_FILES} DESTINATION lib/quorvia-time COMPONENT deb)
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../lib/quorvia-time/quorvia-time \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/quorvia-time\" SYMBOLIC)"
  COMPONENT deb)
install(FILES ${PROJECT_SOURCE_DIR}/config/ai.norvix.quorvia.time.desktop DESTINATION share/applications COMPONENT deb)
foreach(size 32x32 128x128)
  install(FILES ${PROJECT_SOURCE_DIR}/config/icons/${size}.png DESTINATION share/icons/hicolor/${size}/apps
          RENAME ai.norvix.quorvia.time.png COMPONENT deb)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/config/icons/128x128@2x.png DESTINATION share/icons/hicolor/256x256/apps
        RENAME ai.norvix.quorvia.time.png COMPONENT deb)

install(PROGRAMS ${QT_APP_FILES} DESTINATION . COMPONENT app)
install(FILES ${PROJECT_SOURCE_DIR}/config/icons/128x128.png DESTINATION . RENAME icon.png COMPONENT app)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT app)

set(CPACK_PACKAGE_NAME quorvia-time)
set(CPACK_PACKAGE_VENDOR "Norvix")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Local-first desktop time tracker for the Quorvia service")
set(CPACK_PACKAGE_CONTACT "Quorvia Time <desktop@quorvia.example>")
set(CPACK_PACKAGE_FILE_NAME quorvia-time-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The updater installs a new package behind the privilege prompt.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS pkexec)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_generator.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/mark_installer_kind.cmake)
include(CPack)
