pkg_check_modules(X11SHORTCUTS REQUIRED IMPORTED_TARGET x11 x11-xcb xcb glib-2.0)
target_sources(quorvia_platform_linux PRIVATE linux/x11_shortcuts.cpp)
target_link_libraries(quorvia_platform_linux PUBLIC PkgConfig::X11SHORTCUTS)
