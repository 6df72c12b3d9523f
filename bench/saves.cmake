# The save backup against cp -a and sha256sum (run by bench/saves.sh).
add_executable(saves_bench ${CMAKE_CURRENT_LIST_DIR}/saves_bench.cpp)
target_link_libraries(saves_bench PRIVATE vmq_saves)
