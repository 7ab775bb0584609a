# The application menu, the status-bar item and the system-wide hot key on real
# GTK, WebKit and X11 under Xvfb, with a status-bar host on the private bus.
kestrafel_gui_test(webview_menu_test
  SOURCES webview_menu_test.cpp menu_support.cpp ../support/status_notifier_host.cpp
  LIBS kestrafel_webview PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::GIO)
target_include_directories(webview_menu_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
kestrafel_gui_test(global_shortcut_test
  SOURCES global_shortcut_test.cpp menu_support.cpp
  LIBS kestrafel_facility_global_shortcut PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::GIO PkgConfig::X11)
kestrafel_gui_test(menu_test
  SOURCES menu_test.cpp menu_support.cpp
  LIBS kestrafel_shell_core PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::GIO)
