pkg_check_modules(AYATANA REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
target_sources(quorvia_platform_linux PRIVATE linux/tray_linux.cpp)
target_link_libraries(quorvia_platform_linux PUBLIC PkgConfig::AYATANA)
