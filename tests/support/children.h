#pragma once

// A child modifier for QProcess (setChildProcessModifier) that gives the
// child the signal mask of a fresh process. Tests block the termination
// signals as the program does, and a child inherits that mask across exec:
// terminate() could not end it.
void UnblockSignalsInChild();
