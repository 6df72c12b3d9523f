# vmq_add_test(NAME SOURCES a.cpp b.cpp LIBS vmq_json ...)
# One GoogleTest executable whose cases CTest lists one by one at test time.
function(vmq_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VMQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             VMQ_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()
