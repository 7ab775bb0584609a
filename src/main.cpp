// The executable's entry: starts the launcher and does nothing else.

#include "launcher.h"

namespace kestrafel_desktop {

int main(int argc, char** argv) { launcher::launch(argc, argv); }

} // namespace kestrafel_desktop

int main(int argc, char** argv) { return kestrafel_desktop::main(argc, argv); }
