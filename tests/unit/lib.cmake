kestrafel_unit_test(single_instance_test
  SOURCES single_instance_test.cpp
  LIBS kestrafel_facility_single_instance kestrafel_settings)
target_compile_definitions(single_instance_test PRIVATE KESTRAFEL_BUNDLE_BIN_DIR="${KESTRAFEL_BUNDLE_BIN_DIR}")
add_dependencies(single_instance_test kestrafel-desktop)

kestrafel_unit_test(window_state_test
  SOURCES window_state_test.cpp
  LIBS kestrafel_facility_window_state)
