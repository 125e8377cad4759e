find_package(CURL REQUIRED)
target_sources(quorvia_platform_linux PRIVATE linux/curl_http.cpp)
target_link_libraries(quorvia_platform_linux PRIVATE CURL::libcurl)

# The updater: HTTPS through libcurl, minisign signatures through libsodium.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_sources(quorvia_platform_linux PRIVATE linux/updater_linux.cpp linux/minisign.cpp)
target_link_libraries(quorvia_platform_linux PRIVATE PkgConfig::SODIUM)

if(QT_BUILD_TESTS)
  add_executable(update_app_helper tests/update_app_helper.cpp)
  target_link_libraries(update_app_helper PRIVATE quorvia_platform_linux)
  quorvia_add_test(NAME updater_linux_tests SOURCES tests/updater_linux_test.cpp
    LIBS quorvia_platform_linux PkgConfig::SODIUM)
  if(TARGET updater_linux_tests)
    add_dependencies(updater_linux_tests update_app_helper)
    target_compile_definitions(updater_linux_tests PRIVATE
      QT_FAKE_SERVICE_DIR="${PROJECT_SOURCE_DIR}/tests/fake-service"
      QT_UPDATE_APP_HELPER="$<TARGET_FILE:update_app_helper>")
  endif()
endif()
