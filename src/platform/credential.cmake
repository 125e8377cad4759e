pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_sources(quorvia_platform_linux PRIVATE linux/secret_credential.cpp)
target_link_libraries(quorvia_platform_linux PRIVATE PkgConfig::LIBSECRET)

# A Secret Service that never answers, and the unlock of a keyring that came
# up locked, for the keyring's tests (PkgConfig::GIO comes from opener.cmake).
if(QT_BUILD_TESTS)
  add_executable(hung_secret_service tests/hung_secret_service.c)
  target_link_libraries(hung_secret_service PRIVATE PkgConfig::GIO)
  add_executable(unlock_keyring tests/unlock_keyring.c)
  target_link_libraries(unlock_keyring PRIVATE PkgConfig::GIO)
endif()
