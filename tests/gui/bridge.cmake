# The page command bridge on real WebKit: admission by the shell's access table,
# the scheme's refusals, events, load, the fallback channel. The table is the
# shell's own, compiled in from src/manifest.
kestrafel_gui_test(bridge_gui_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_test.cpp ${PROJECT_SOURCE_DIR}/src/manifest/access_table.cpp
  LIBS kestrafel_bridge kestrafel_settings PkgConfig::GTK3 PkgConfig::WEBKIT)
target_include_directories(bridge_gui_test PRIVATE ${PROJECT_SOURCE_DIR}/src)
