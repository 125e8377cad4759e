target_sources(quorvia_platform PRIVATE shell.cpp shell_router.cpp fake/fake_shell.cpp)
quorvia_add_test(NAME shell_fake_tests SOURCES tests/shell_fake_test.cpp tests/updater_plugin_test.cpp LIBS quorvia_platform)

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
# The pages' side of the command channel is a script of its own, embedded as a string.
set(QT_BRIDGE_JS ${CMAKE_CURRENT_SOURCE_DIR}/linux/gtk_bridge.js)
set(QT_BRIDGE_H ${CMAKE_CURRENT_BINARY_DIR}/generated/platform/linux/gtk_bridge_js.h)
add_custom_command(
  OUTPUT ${QT_BRIDGE_H}
  COMMAND ${CMAKE_COMMAND} -DIN=${QT_BRIDGE_JS} -DOUT=${QT_BRIDGE_H} -DNAME=kBridgeScript
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
  DEPENDS ${QT_BRIDGE_JS} ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
  COMMENT "Embedding the command channel's page script"
  VERBATIM)
target_sources(quorvia_platform_linux PRIVATE
  linux/gtk_shell.cpp linux/gtk_window.cpp linux/gtk_scheme.cpp linux/gtk_channel.cpp ${QT_BRIDGE_H}
  linux/gtk_instance.cpp linux/gtk_desktop_entries.cpp linux/display_backend.cpp
  linux/gtk_failure_dialog.cpp)
target_include_directories(quorvia_platform_linux PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(quorvia_platform_linux PUBLIC PkgConfig::GTK3 PkgConfig::WEBKITGTK)

quorvia_add_test(NAME shell_entries_tests SOURCES tests/shell_entries_test.cpp tests/display_backend_test.cpp
  LIBS quorvia_platform_linux)

# Needs a display, a bus and a window manager: the script starts its own.
if(QT_BUILD_TESTS)
  add_executable(shell_linux_tests tests/shell_linux_test.cpp)
  target_link_libraries(shell_linux_tests PRIVATE quorvia_platform_linux GTest::gtest GTest::gtest_main)
  add_executable(shell_instance_helper tests/shell_instance_helper.cpp)
  target_link_libraries(shell_instance_helper PRIVATE quorvia_platform_linux)
  add_test(NAME shell_linux_tests
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/shell_linux_test.sh
                   $<TARGET_FILE:shell_linux_tests> $<TARGET_FILE:shell_instance_helper>)
  set_tests_properties(shell_linux_tests PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 240)
endif()
