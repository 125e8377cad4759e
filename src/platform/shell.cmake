target_sources(quorvia_platform PRIVATE shell.cpp shell_router.cpp fake/fake_shell.cpp)
quorvia_add_test(NAME shell_fake_tests SOURCES tests/shell_fake_test.cpp LIBS quorvia_platform)
