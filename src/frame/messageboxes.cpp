// Stand-in until the program's own dialog is in place.
#include "frame/messageboxes.h"

#include <QMessageBox>

#include "platform/application.h"
#include "platform/sound.h"
#include "platform/ticks.h"

namespace FunKT {
void SetMessageStyle() {}
void ShowInfo(const QString &text)
{
    MessageBeep(MB_ICONASTERISK);
    QMessageBox::information(nullptr, QStringLiteral("Informazione"), text);
}
bool AskYesNo(const QString &text)
{
    MessageBeep(MB_ICONQUESTION);
    return QMessageBox::question(nullptr, QStringLiteral("Conferma"), text) == QMessageBox::Yes;
}
} // namespace FunKT

namespace FunKT_Ridotto {
void SetMessageStyle() {}
void ShowWarning(const QString &text)
{
    MessageBeep(MB_ICONEXCLAMATION);
    QMessageBox::warning(nullptr, QStringLiteral("Attenzione"), text);
}
void ShowError(const QString &text)
{
    MessageBeep(MB_ICONHAND);
    QMessageBox::critical(nullptr, QStringLiteral("Errore"), text);
}
void ShowInfo(const QString &text) { FunKT::ShowInfo(text); }
bool AskYesNo(const QString &text) { return FunKT::AskYesNo(text); }
void Delay(uint32_t ms)
{
    const uint32_t start = GetTickCount();
    do
        ProcessMessages();
    while (uint32_t(GetTickCount() - start) < ms);
}
} // namespace FunKT_Ridotto
