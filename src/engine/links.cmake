pkg_check_modules(VMQ_ENGINE_DEPS REQUIRED IMPORTED_TARGET libcrypto libzstd libcurl)
target_link_libraries(vmq_engine PUBLIC PkgConfig::VMQ_ENGINE_DEPS)
# Zip members: deflate (zlib), bzip2, LZMA and XZ (liblzma); zstd comes with the line above.
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
pkg_check_modules(VMQ_ENGINE_ZIP REQUIRED IMPORTED_TARGET liblzma)
target_link_libraries(vmq_engine PUBLIC ZLIB::ZLIB BZip2::BZip2 PkgConfig::VMQ_ENGINE_ZIP)
target_link_libraries(vmq_engine PUBLIC vmq_records)
target_link_libraries(vmq_engine PUBLIC vmq_api)
