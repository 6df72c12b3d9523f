# Reading a library document into records against nlohmann::json's DOM parse (bench/json.sh).
find_package(nlohmann_json 3 REQUIRED)
add_executable(json_bench ${CMAKE_CURRENT_LIST_DIR}/json_bench.cpp)
target_link_libraries(json_bench PRIVATE vmq_json vmq_records benchmark::benchmark nlohmann_json::nlohmann_json)
