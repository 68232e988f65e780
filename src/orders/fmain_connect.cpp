/*
 * Runs the start step once the window shows: it connects the database from the settings file,
 * enables and focuses the code field, then checks for updates.
 */
#include "orders/fmain.h"

#include <QTimer>

#include "frame/messageboxes.h"
#include "orders/settings.h"
#include "platform/currencyedit.h"
#include "platform/ibo.h"

void TFMain::TimerStartTimer(QObject *)
{
    TimerStart->stop();
    // An already open connection closes the window instead of connecting.
    if (DbLoc->Connected()) {
        FunKT_Ridotto::ShowWarning(QStringLiteral("ATTENZIONE! Il database è già aperto a runtime!"));
        close();
        return;
    }
    Settings::ConfigureConnection(*DbLoc, Settings::ReadDbSettings(*ProgramIni));
    DbLoc->Connect();
    EditIdCliente->setEnabled(true);
    EditIdCliente->setFocus();
    CheckForUpdate();
}
