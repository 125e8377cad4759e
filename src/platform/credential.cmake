pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_sources(quorvia_platform_linux PRIVATE linux/secret_credential.cpp)
target_link_libraries(quorvia_platform_linux PRIVATE PkgConfig::LIBSECRET)

# A Secret Service that never answers, for the start's end-to-end test.
if(QT_BUILD_TESTS)
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-unix-2.0)
  add_executable(hung_secret_service tests/hung_secret_service.c)
  target_link_libraries(hung_secret_service PRIVATE PkgConfig::GIO)
endif()
