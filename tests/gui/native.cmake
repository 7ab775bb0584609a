# Native services on real parts: the X11 clipboard (xclip), owner confirmation
# against a fake polkit authority and the lock watcher against fake logind and
# screensavers, each on private dbus-daemons, and the launch-at-login commands.
foreach(_test clipboard owner_confirmation system_lock)
  kestrafel_gui_test(${_test}_test
    SOURCES ${_test}_test.cpp webview_support.cpp bus_support.cpp
    LIBS kestrafel_shell_core PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::GIO PkgConfig::HTTPLIB Threads::Threads)
endforeach()
kestrafel_gui_test(launch_at_login_test
  SOURCES launch_at_login_test.cpp
  LIBS kestrafel_shell_core)
