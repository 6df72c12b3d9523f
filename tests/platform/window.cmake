# The window shell. deep_link_test and ui_thread_test need no display; window_test drives the real
# launcher, so it runs under a virtual display and a session bus of its own.
vmq_add_test(deep_link_test SOURCES deep_link_test.cpp LIBS vmq_webview)
vmq_add_test(ui_thread_test SOURCES ui_thread_test.cpp LIBS vmq_webview)

if(VMQ_SELF_CHECK)
  pkg_check_modules(VMQ_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(nlohmann_json REQUIRED)
  find_program(VMQ_XVFB_RUN xvfb-run REQUIRED)
  find_program(VMQ_DBUS_RUN_SESSION dbus-run-session REQUIRED)
  add_executable(window_test window_test.cpp)
  target_link_libraries(window_test PRIVATE vmq_webview PkgConfig::VMQ_HTTPLIB nlohmann_json::nlohmann_json
                                            GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(window_test PRIVATE VMQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                 VMQ_BINARY_DIR="${PROJECT_BINARY_DIR}"
                                                 VMQ_LAUNCHER="$<TARGET_FILE:velmora-launcher>")
  add_dependencies(window_test velmora-launcher)
  add_test(NAME window_test COMMAND ${VMQ_XVFB_RUN} -a ${VMQ_DBUS_RUN_SESSION} -- $<TARGET_FILE:window_test>)
  set_tests_properties(window_test PROPERTIES TIMEOUT 300)
endif()
