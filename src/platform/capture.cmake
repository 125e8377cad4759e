# Screen capture over XCB (MIT-SHM where offered, RandR/Xinerama monitors) and
# the libjpeg-turbo encoder of the screenshot files.
pkg_check_modules(XCB_CAPTURE REQUIRED IMPORTED_TARGET xcb xcb-shm xcb-randr xcb-xinerama)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
target_sources(quorvia_platform_linux PRIVATE linux/x11_capture.cpp linux/jpeg_turbo.cpp)
target_link_libraries(quorvia_platform_linux PUBLIC PkgConfig::XCB_CAPTURE PkgConfig::JPEG)
