target_sources(quorvia_platform PRIVATE shell.cpp shell_router.cpp fake/fake_shell.cpp)
quorvia_add_test(NAME shell_fake_tests SOURCES tests/shell_fake_test.cpp LIBS quorvia_platform)

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
target_sources(quorvia_platform_linux PRIVATE
  linux/gtk_shell.cpp linux/gtk_instance.cpp linux/gtk_desktop_entries.cpp)
target_link_libraries(quorvia_platform_linux PUBLIC PkgConfig::GTK3 PkgConfig::WEBKITGTK)

quorvia_add_test(NAME shell_entries_tests SOURCES tests/shell_entries_test.cpp LIBS quorvia_platform_linux)
