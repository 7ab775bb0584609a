# Round trips through the page command bridge beside the engine's floors (run
# under X: tests/run-under-x.sh <build>/bench/bridge_bench).
add_executable(bridge_bench ${CMAKE_CURRENT_LIST_DIR}/bridge_bench.cpp)
target_link_libraries(bridge_bench PRIVATE kestrafel_bridge kestrafel_manifest PkgConfig::GTK3 PkgConfig::WEBKIT
  benchmark::benchmark benchmark::benchmark_main)
