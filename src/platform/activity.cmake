# Activity services: foreground window, open applications, idle time and
# input counting over XCB (XInput 2 and the screensaver extension).
pkg_check_modules(XCB_ACTIVITY REQUIRED IMPORTED_TARGET xcb xcb-xinput xcb-screensaver)
target_sources(quorvia_platform_linux PRIVATE
  linux/x11_conn.cpp linux/x11_probe.cpp linux/x11_input.cpp)
find_package(Threads REQUIRED)
target_link_libraries(quorvia_platform_linux PUBLIC PkgConfig::XCB_ACTIVITY Threads::Threads)
