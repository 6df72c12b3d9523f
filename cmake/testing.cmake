# vmq_add_test(NAME SOURCES a.cpp b.cpp LIBS vmq_json ...)
# One GoogleTest executable whose cases CTest lists one by one at test time, labelled
# with its folder under tests/ (`ctest -L engine`); the target tests_<folder> builds
# every executable of that folder. An executable not built lists no case, only a
# <name>_NOT_BUILT test without the label: `ctest -L` runs the cases of those built.
function(vmq_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Header-only helpers in tests/support (support/outcome.h) need no library.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE VMQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             VMQ_BINARY_DIR="${PROJECT_BINARY_DIR}")
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(NOT TARGET tests_${folder})
    add_custom_target(tests_${folder})
  endif()
  add_dependencies(tests_${folder} ${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 LABELS ${folder})
endfunction()

# One test executable per *_test.cpp file of the calling folder, each linking LIBS.
# Lets several people add suites to one folder without touching its CMakeLists.
function(vmq_add_folder_tests)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(name ${src} NAME_WE)
    # Target names are global: a suite name another folder already took gets the folder as prefix.
    if(TARGET ${name})
      get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(NOT TARGET tests_${folder})
    add_custom_target(tests_${folder})
  endif()
  add_dependencies(tests_${folder} ${name})
      set(name ${folder}_${name})
    endif()
    vmq_add_test(${name} SOURCES ${src} LIBS ${T_LIBS})
  endforeach()
endfunction()
