# The fake site's files include one another as "fake_site/...".
target_include_directories(vmq_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# Hashes of served game files.
pkg_check_modules(VMQ_SUPPORT_CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
target_link_libraries(vmq_test_support PUBLIC PkgConfig::VMQ_SUPPORT_CRYPTO)
