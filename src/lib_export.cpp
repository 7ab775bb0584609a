// The one symbol that libkestrafel_shell.so exports: the executable finds it with
// dlsym after the single-instance check.

#include "lib.h"

extern "C" __attribute__((visibility("default"))) void kestrafel_desktop_lib_run() { kestrafel_desktop_lib::run(); }
