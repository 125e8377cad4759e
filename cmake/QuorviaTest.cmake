# quorvia_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One GoogleTest executable; every test case becomes a CTest test.
function(quorvia_add_test)
  if(NOT QT_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${T_PROPERTIES})
endfunction()

# Test command prefixes that run it at local 00:xx and at local 23:xx, in a zone chosen when it
# runs, for the tests that read or write days (registered twice more with them, as
# "<name>_midnight" and "<name>_before_midnight"): at every hour one of the two has a local day
# other than the UTC day.
set(QT_AT_MIDNIGHT bash ${PROJECT_SOURCE_DIR}/tests/at_local_hour.sh 0)
set(QT_BEFORE_MIDNIGHT bash ${PROJECT_SOURCE_DIR}/tests/at_local_hour.sh 23)
