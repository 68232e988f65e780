#include "orders/fmain.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "frame/attendere.h"
#include "frame/messageboxes.h"
#include "frame/numbers.h"
#include "frame/openquery.h"
#include "orders/orderquery.h"
#include "platform/application.h"
#include "platform/currencyedit.h"
#include "platform/dataset.h"
#include "platform/dbcontrols.h"
#include "platform/ibo.h"

namespace {
// Qt focuses a control of an inactive window without activating the window.
// Once the wait window has closed no window is active, so the field's window
// is activated first: otherwise the keyboard stays with nothing and the next
// code cannot be typed.
void FocusField(TFMain *w)
{
    w->activateWindow();
    w->EditIdCliente->setFocus();
}
} // namespace

void TFMain::EditIdClientePropertiesEditValueChanged(QObject *)
{
    const QVariant value = EditIdCliente->EditValue();
    if (!value.isValid() || value.isNull())
        return;
    // Disabling the focused field would hand the keyboard to the next
    // control, the list, which would select its first row: with no focus
    // the keys go to the window and reach no control until the lock-out
    // ends and the field takes the focus back.
    EditIdCliente->clearFocus();
    EditIdCliente->setEnabled(false);
    TimerID->start();
    Query->Close();
    DBGrid->hide();

    const qint64 code = FunKT_Ridotto::LenientVarToInt64(QVariant(EditIdCliente->text()));
    if (code == 0)
        return;
    if (!OpenQuery(QQ, CustomerExistsStatement(code))) {
        showNotice(QStringLiteral("Il codice inserito non è presente nel database"));
        return;
    }
    if (!OpenQuery(Query, OpenOrdersStatement(code))) {
        showNotice(QStringLiteral("Non risultano ordini non evasi"));
        return;
    }

    TimerCliente->stop();
    DBGrid->show();
    DBGrid->raise();
    DBGrid->Align = alClient;
    TimerCliente->start();
    if (EditIdCliente->isEnabled())
        EditIdCliente->setFocus();
    LabelNome->setText(QueryCLIENTE_CITTA->AsString());
    LabelNome->adjustSize();
    LabelNome->show();
    FunKT_Ridotto::Delay(5000);
    LabelNome->hide();

    // Clearing the field must not start another lookup.
    EditIdCliente->OnEditValueChanged = nullptr;
    EditIdCliente->SetEditValue(QVariant());
    if (EditIdCliente->isEnabled())
        FocusField(this);
    attachLookup();
}

void TFMain::attachLookup()
{
    EditIdCliente->OnEditValueChanged = [this](QObject *s) { EditIdClientePropertiesEditValueChanged(s); };
}

void TFMain::showNotice(const QString &message)
{
    TFAttendere::ShowWait(message, QString());
    // A lookup started during the wait may close this window and open
    // another: only the window this notice showed is closed, and only once.
    const QPointer<TFAttendere> wait = FAttendere;
    if (wait) {
        wait->setWindowTitle(Application() ? Application()->Title : ApplicationTitle);
        wait->LabelAttendere->setText(QStringLiteral("Attenzione!"));
        QFont font = wait->Messaggio->font();
        font.setPointSize(14);
        wait->Messaggio->setFont(font);
    }
    ProcessMessages();
    FunKT_Ridotto::Delay(3000);
    if (wait && FAttendere == wait)
        wait->close();
    EditIdCliente->SetEditValue(QVariant());
    if (EditIdCliente->isEnabled())
        FocusField(this);
}

void TFMain::TimerIDTimer(QObject *)
{
    TimerID->stop();
    EditIdCliente->setEnabled(true);
    ProcessMessages();
    FocusField(this);
}

void TFMain::TimerClienteTimer(QObject *)
{
    DBGrid->hide();
    TimerCliente->stop();
}

void TFMain::EditIdClienteKeyPress(QObject *, QChar &)
{
}

void TFMain::QueryCalcFields(TDataSet &)
{
    QueryQDispNuoviStr->SetAsString(AvailabilityText(QueryQUANTITADISPONIBILE->Value(), QueryACCANTONATO->Value()));
    QueryQDispUsatiStr->SetAsString(AvailabilityText(QueryQDISPONIBILEUSATO->Value(), QueryACCANTONATO->Value()));
}
