pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_sources(quorvia_platform_linux PRIVATE linux/secret_credential.cpp)
target_link_libraries(quorvia_platform_linux PRIVATE PkgConfig::LIBSECRET)

# A Secret Service that never answers, for the start's end-to-end test
# (PkgConfig::GIO comes from opener.cmake).
if(QT_BUILD_TESTS)
  add_executable(hung_secret_service tests/hung_secret_service.c)
  target_link_libraries(hung_secret_service PRIVATE PkgConfig::GIO)
endif()
