# Cold start and process-tree memory of the shell's windows against MiniBrowser:
# a whole-process benchmark (bench/windows_vs_minibrowser.sh, run by
# tools/bench.sh) that needs the end-to-end build's shell, whose web origin is
# the loopback fixture the script serves. `cmake --build <dir> --target
# bench_windows` runs it from any build.
add_custom_target(bench_windows
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/windows_vs_minibrowser.sh
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  USES_TERMINAL)
