#pragma once

// No help system exists here: asking for a topic only records its context
// number, so callers (and tests) can see what was asked.
void ShowHelpContext(int context);

int LastHelpContext();
int HelpRequestCount();
