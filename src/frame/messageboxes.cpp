/*
 * Shows the program's message boxes through the shared dialog builder: each box first rewrites the
 * global MsgDlgStyle to one fixed look, sounds its system sound, then runs the Italian dialog
 * modally with help context 0. The FunKT and FunKT_Ridotto functions differ only in icon, sound
 * and buttons. Delay waits for a given time while the event loop keeps running.
 */
#include "frame/messageboxes.h"

#include <climits>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "frame/messdlgs.h"
#include "platform/application.h"
#include "platform/sound.h"
#include "platform/ticks.h"
#include "platform/xi.h"

namespace {
// Overwrites the shared style on every call, so a box looks the same whatever another caller set
// before; RoundedWindow, CornerRadius and the gradient colours are left as they are.
void writeProgramStyle()
{
    MsgDlgStyle.ButtonColorScheme = XiButton::csNeoSilver;
    MsgDlgStyle.PanelColorScheme = XiPanel::csSilver;
    MsgDlgStyle.UseXiButtons = true;
    MsgDlgStyle.UseXiPanel = true;
    MsgDlgStyle.Bordered = true;
    MsgDlgStyle.UseMsgFont = true;
    MsgDlgStyle.GradientBackground = false;
}

int showBox(void (*setStyle)(), unsigned sound, const QString &text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    // The style comes first because the dialog reads MsgDlgStyle while it is built; the result is
    // the modal result of the button or close box that ended it.
    setStyle();
    MessageBeep(sound);
    return IntlMessageDlg(text, type, buttons, 0, LangItalian);
}

constexpr TMsgDlgButtons OkOnly = Btn(mbOK);
constexpr TMsgDlgButtons YesNo = Btn(mbYes) | Btn(mbNo);
} // namespace

namespace FunKT {
void SetMessageStyle()
{
    writeProgramStyle();
}

void ShowInfo(const QString &text)
{
    showBox(SetMessageStyle, MB_ICONASTERISK, text, mtInformation, OkOnly);
}

bool AskYesNo(const QString &text)
{
    return showBox(SetMessageStyle, MB_ICONQUESTION, text, mtConfirmation, YesNo) == mrYes;
}
} // namespace FunKT

namespace FunKT_Ridotto {
void SetMessageStyle()
{
    writeProgramStyle();
}

void ShowWarning(const QString &text)
{
    showBox(SetMessageStyle, MB_ICONEXCLAMATION, text, mtWarning, OkOnly);
}

void ShowError(const QString &text)
{
    showBox(SetMessageStyle, MB_ICONHAND, text, mtError, OkOnly);
}

void ShowInfo(const QString &text)
{
    showBox(SetMessageStyle, MB_ICONASTERISK, text, mtInformation, OkOnly);
}

bool AskYesNo(const QString &text)
{
    // The close box gives mrCancel, so closing without answering counts as No.
    return showBox(SetMessageStyle, MB_ICONQUESTION, text, mtConfirmation, YesNo) == mrYes;
}

void Delay(uint32_t milliseconds)
{
    const uint32_t start = GetTickCount();
    // Runs even for a zero wait, before the deadline is checked.
    ProcessMessages();
    // Sleep until the next event or the deadline instead of polling: the
    // timer only wakes the loop, the tick counter decides when we are done.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (;;) {
        // Unsigned subtraction keeps the elapsed time right across a wrap of the tick counter.
        const uint32_t elapsed = GetTickCount() - start;
        if (elapsed >= milliseconds)
            return;
        // A program that is ending waits no more.
        if (const TApplication *app = Application(); app && app->Terminated)
            return;
        const uint32_t remaining = milliseconds - elapsed;
        // QTimer takes an int, so remaining times above INT_MAX are clamped; the loop starts the
        // timer again for whatever is left.
        wake.start(int(remaining > uint32_t(INT_MAX) ? INT_MAX : remaining));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}
} // namespace FunKT_Ridotto
