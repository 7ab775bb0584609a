# Deep links routing the shell's main window (oauth::handle_deep_link).
kestrafel_gui_test(oauth_gui_test
  SOURCES oauth_test.cpp webview_support.cpp
  LIBS kestrafel_shell_core PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::HTTPLIB)
