# Zip extraction against 7zz (run by bench/engine.sh).
add_executable(zip_bench ${CMAKE_CURRENT_LIST_DIR}/zip_bench.cpp)
target_link_libraries(zip_bench PRIVATE vmq_engine)
