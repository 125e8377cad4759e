pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_sources(quorvia_platform_linux PRIVATE linux/opener_linux.cpp)
target_link_libraries(quorvia_platform_linux PUBLIC PkgConfig::GIO)
