# The message dialog facility under Xvfb, and the update cycle through the real
# application object and dialog.
kestrafel_gui_test(updater_dialog_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_dialog_test.cpp
  LIBS kestrafel_shell_core PkgConfig::GTK3 PkgConfig::SODIUM PkgConfig::HTTPLIB Threads::Threads)
