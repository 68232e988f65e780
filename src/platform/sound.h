#pragma once

#include <QList>

// The four message-beep kinds of the program's boxes.
enum : unsigned {
    MB_OK = 0,
    MB_ICONHAND = 16,
    MB_ICONQUESTION = 32,
    MB_ICONEXCLAMATION = 48,
    MB_ICONASTERISK = 64,
};

void MessageBeep(unsigned kind);

// Every kind asked for since the last clear, oldest first (tests read it).
QList<unsigned> BeepLog();
void ClearBeepLog();
