# URL parsing, URL Pattern and glob speed (platform/url); bench/url_vs_node.sh runs it
# beside Node's URL class.
add_executable(url_bench ${CMAKE_CURRENT_LIST_DIR}/url_bench.cpp)
target_link_libraries(url_bench PRIVATE kestrafel_url benchmark::benchmark nlohmann_json::nlohmann_json)
target_compile_definitions(url_bench PRIVATE KESTRAFEL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
