#pragma once

#include <cstdint>

#include <QtGlobal>

class TFAttendere_Stop;

namespace UpdateLogic {

// What one work event of the download shows in the progress window: the bar
// at the bytes received, the estimate (refreshed by its rule, empty in the
// first half second) and the kilobyte counter, all from the bar's own
// maximum and the position it reads back. Processes no messages.
//
// The download's work event then reads, for example:
//     if (!FDownloading) return;
//     if (TFAttendere_Stop::StopWanted()) { FTP->Abort(); Abort(); }
//     UpdateLogic::ShowDownloadWork(*FAttendere_Stop, workCount, FDownloadStartTicks, FEstimateTicks);
//     ProcessMessages();
// (StopWanted is also true when the progress window was closed meanwhile.)
// Its end event asks the client how the transfer ended (LastTransferOk()) and
// PrepareInstaller() whether the file is whole before handing anything over.
void ShowDownloadWork(TFAttendere_Stop &window, qint64 workCount, uint32_t startTicks, uint32_t &estimateTicks);

} // namespace UpdateLogic
