#pragma once

#include <cstdint>

#include <QtGlobal>

class TFAttendere_Stop;

namespace UpdateLogic {

// What one work event of the download shows in the progress window: the bar
// at the bytes received, the estimate (refreshed by its rule, empty in the
// first half second) and the kilobyte counter, all from the bar's own
// maximum and the position it reads back. Processes no messages and looks at
// no stop button: the download's work handler (TFMain::FTPWork) does both
// around it.
void ShowDownloadWork(TFAttendere_Stop &window, qint64 workCount, uint32_t startTicks, uint32_t &estimateTicks);

} // namespace UpdateLogic
