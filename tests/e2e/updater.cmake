# The update cycle end to end: a copy of the built bundle updates itself from a
# feed and a package (signed with the test key) served on loopback.
kestrafel_e2e_test(updater_e2e_test SOURCES updater_test.cpp LIBS kestrafel_settings)
target_compile_definitions(updater_e2e_test PRIVATE
  KESTRAFEL_E2E_UPDATE_KEY_DIR="${PROJECT_SOURCE_DIR}/tests/data/e2e-update-key")
