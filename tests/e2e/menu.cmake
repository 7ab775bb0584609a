# The menus, the status-bar item (hosted by a StatusNotifierWatcher of the test's
# own on the private bus) and the hot key, end to end.
kestrafel_e2e_test(menu_e2e_test
  SOURCES menu_test.cpp ../support/status_notifier_host.cpp
  LIBS kestrafel_settings PkgConfig::GTK3 PkgConfig::GIO PkgConfig::X11)
target_include_directories(menu_e2e_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
