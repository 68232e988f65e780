/*
 * Empties the signal mask so a started child receives signals normally.
 */
#include "support/children.h"

#include <csignal>

void UnblockSignalsInChild()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}
