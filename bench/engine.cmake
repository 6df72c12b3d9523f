# The engine's benchmarks against openssl and zstd (run by bench/engine.sh).
add_executable(engine_bench ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp)
target_link_libraries(engine_bench PRIVATE vmq_engine)
