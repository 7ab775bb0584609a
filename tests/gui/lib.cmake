kestrafel_gui_test(startup_test
  SOURCES startup_test.cpp
  LIBS kestrafel_single_instance_message kestrafel_settings)
target_compile_definitions(startup_test PRIVATE KESTRAFEL_BUNDLE_BIN_DIR="${KESTRAFEL_BUNDLE_BIN_DIR}")
add_dependencies(startup_test kestrafel-desktop)
