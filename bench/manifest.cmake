# Command admission as the bridge does it for every page call.
add_executable(admit_bench ${CMAKE_CURRENT_LIST_DIR}/admit_bench.cpp)
target_link_libraries(admit_bench PRIVATE kestrafel_manifest benchmark::benchmark benchmark::benchmark_main)
