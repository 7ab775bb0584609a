# Semantic versions (platform/base).
kestrafel_unit_test(semver_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/semver_test.cpp LIBS kestrafel_base)

# The update facility: feed, minisign, install, restart. Real minisign, tar and a
# loopback HTTP server.
kestrafel_unit_test(updater_facility_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_facility_test.cpp
  LIBS kestrafel_facility_updater PkgConfig::SODIUM PkgConfig::HTTPLIB Threads::Threads)
target_compile_definitions(updater_facility_test PRIVATE KESTRAFEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# The update loop (src/updater), with the dialog's answer and the restart stood in for.
kestrafel_unit_test(updater_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_test.cpp
  LIBS kestrafel_shell_core PkgConfig::SODIUM PkgConfig::HTTPLIB Threads::Threads)
