# The web-view layer's windows, the app-asset scheme, the embedded pages and the
# shell's windows module on real GTK and WebKit.
kestrafel_gui_test(windows_gui_test
  SOURCES windows_test.cpp webview_support.cpp
  LIBS kestrafel_shell_core PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::HTTPLIB)
