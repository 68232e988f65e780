#include "orders/fmain.h"

#include <QTimer>

#include "frame/messageboxes.h"
#include "frame/unscramble.h"
#include "orders/settings.h"
#include "platform/currencyedit.h"
#include "platform/ibo.h"

void TFMain::TimerStartTimer(QObject *)
{
    TimerStart->stop();
    if (DbLoc->Connected()) {
        FunKT_Ridotto::ShowWarning(QStringLiteral("ATTENZIONE! Il database è già aperto a runtime!"));
        close();
        return;
    }
    const QString section = QString::fromLatin1(Settings::DbSection);
    DbLoc->DatabaseName = ProgramIni->ReadString(section, QStringLiteral("Path"), Settings::DefaultDbPath);
    DbLoc->Server = ProgramIni->ReadString(section, QStringLiteral("Server"), Settings::DefaultDbServer);
    DbLoc->Password = Settings::UnscrambledPassword(
        ProgramIni->ReadString(section, QStringLiteral("Password"), QString::fromLatin1(DefaultScrambledPassword)));
    DbLoc->Protocol = cpTCP_IP;
    DbLoc->Username = QStringLiteral("SYSDBA");
    if (DbLoc->Password.isEmpty())
        DbLoc->Password = Settings::UnscrambledPassword(ProgramIni->ReadString(
            section, QString::fromLatin1(Settings::FallbackPasswordKey),
            QString::fromLatin1(Settings::DefaultScrambledFallbackPassword)));
    DbLoc->CharSet = QStringLiteral("ISO8859_1");
    DbLoc->LoginPrompt = false;
    DbLoc->CacheStatementHandles = false;
    DbLoc->LockWait = true;
    DbLoc->AutoCommit = true;
    DbLoc->Connect();
    EditIdCliente->setEnabled(true);
    EditIdCliente->setFocus();
    CheckForUpdate();
}
