#include "orders/fmain.h"
#include "platform/signals.h"

namespace {

// Runs before the shared libraries' own initialisers (Qt's, the network
// libraries'), not only before main: once the loader has mapped and linked
// the libraries (a fraction of a second after exec, longer on a busy
// machine), a termination signal waits for the program instead of killing
// it, and every thread inherits the mask. One that comes before gets its
// default action; no window exists yet.
void BlockSignalsFirst(int, char **, char **)
{
    BlockTerminationSignals();
}
[[gnu::used, gnu::section(".preinit_array")]] void (*const blockSignalsFirst)(int, char **, char **) = BlockSignalsFirst;

} // namespace

int main(int argc, char **argv)
{
    return RunProgram(argc, argv);
}
