# Installs and updates over loopback HTTP against curl and openssl (run by bench/engine.sh).
add_executable(pipeline_bench ${CMAKE_CURRENT_LIST_DIR}/pipeline_bench.cpp)
target_link_libraries(pipeline_bench PRIVATE vmq_engine Threads::Threads)
