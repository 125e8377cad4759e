pkg_check_modules(AYATANA REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
target_sources(quorvia_platform_linux PRIVATE linux/tray_linux.cpp)
target_link_libraries(quorvia_platform_linux PUBLIC PkgConfig::AYATANA)
target_sources(quorvia_platform_linux PRIVATE linux/x11_time.cpp)

# A StatusNotifier watcher with a host, for the tray's end-to-end test.
if(QT_BUILD_TESTS)
  add_executable(sni_watcher tests/sni_watcher.cpp)
  target_link_libraries(sni_watcher PRIVATE PkgConfig::AYATANA)
endif()
