/*
 * Pushes one download work event into the progress window: first the bar, then two labels worked
 * out from what the bar reports.
 */
#include "update/downloadprogress.h"

#include <QLabel>

#include "frame/attendere_stop.h"
#include "platform/progressbar.h"
#include "update/updatelogic.h"

namespace UpdateLogic {

void ShowDownloadWork(TFAttendere_Stop &window, qint64 workCount, uint32_t startTicks, uint32_t &estimateTicks)
{
    TcxProgressBar &bar = *window.ProgressBar;
    // The labels use the position read back from the bar rather than workCount, so a count above a
    // known maximum is shown clamped to that maximum.
    bar.SetPosition(double(workCount));
    // A nullopt leaves the previous estimate on the label; an empty string, returned in the first
    // half second or when no estimate can be made, clears it.
    if (const auto text = EstimateLabelText(bar.Maximum(), bar.Position(), startTicks, estimateTicks))
        window.LabelTempo->setText(*text);
    window.LabelPos->setText(CounterText(bar.Position(), bar.Maximum()));
}

} // namespace UpdateLogic
