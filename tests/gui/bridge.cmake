# The page command bridge on real WebKit: admission by the shell's access table
# (the manifest's own), the scheme's refusals, events, load, the fallback channel.
kestrafel_gui_test(bridge_gui_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_test.cpp
  LIBS kestrafel_bridge kestrafel_manifest PkgConfig::GTK3 PkgConfig::WEBKIT)
