#pragma once

#include <cstdint>

#include <QString>

namespace WinExc32 {

// Starts commandLine and waits up to timeoutMs for its end (0: doesn't wait).
// Returns 0 when it ended in time, 258 when it still runs, 0xFFFFFFFF when the
// wait failed, or the Windows error number when it couldn't start. With
// showErrors each failure is reported in the platform's standard box.
uint32_t ExecAndWait(const QString &commandLine, uint16_t showMode, uint32_t timeoutMs, bool showErrors);

// The program as the messages name it: the command line up to its first blank.
QString ProgramNameOf(const QString &commandLine);

} // namespace WinExc32
