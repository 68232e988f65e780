/*
 * Records help requests instead of showing help: the last context number asked for and a running
 * count of requests.
 */
#include "platform/help.h"

namespace {
int g_lastContext = 0;
int g_requests = 0;
} // namespace

void ShowHelpContext(int context)
{
    g_lastContext = context;
    ++g_requests;
}

int LastHelpContext()
{
    return g_lastContext;
}

int HelpRequestCount()
{
    return g_requests;
}
