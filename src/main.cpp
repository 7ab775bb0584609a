// The executable's entry: runs the shell and does nothing else.

#include "lib.h"

namespace kestrafel_desktop {

int main()
{
    kestrafel_desktop_lib::run();
    return 0;
}

} // namespace kestrafel_desktop

int main() { return kestrafel_desktop::main(); }
