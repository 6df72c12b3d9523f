# The fake site's files include one another as "fake_site/...".
target_include_directories(vmq_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
