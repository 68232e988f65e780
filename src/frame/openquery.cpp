/*
 * Opens read queries behind a screen against writing statements, with one way of reporting
 * failures. OpenQuery puts in the statement, opens it, steps to the first row if there is one, and
 * returns whether rows came back. A refusal or a failure ends the caller through Abort, and a
 * failure also puts the statement on the clipboard and in the error box.
 */
#include "frame/openquery.h"

#include <QClipboard>
#include <QGuiApplication>

#include "frame/dberrors.h"
#include "frame/messageboxes.h"
#include "frame/sqlguard.h"
#include "platform/exceptions.h"
#include "platform/ibo.h"

namespace {
// This code selects the lead line about a faulty statement; other codes and non-ISC errors get the
// generic lead.
constexpr int32_t isc_dsql_error = 335544569;

void reportOpenFailure(const Exception &E, const QString &sql)
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(sql);
    auto *isc = dynamic_cast<const EIBO_ISCError *>(&E);
    const QString lead = isc && isc->ERRCODE == isc_dsql_error ? QStringLiteral("Errore nella query SQL:")
                                                               : QStringLiteral("Errore rilevato durante la query SQL:");
    ShowDatabaseError(E, lead + QLatin1Char('\r') + sql);
}
} // namespace

bool QueryIsEmpty(TIBOQuery *Query)
{
    // The flag is set back on both the normal and the throwing path, so callers keep their
    // accurate-count setting.
    Query->RecordCountAccurate = false;
    bool empty;
    try {
        empty = Query->RecordCount() == 0;
    } catch (...) {
        Query->RecordCountAccurate = true;
        throw;
    }
    Query->RecordCountAccurate = true;
    return empty;
}

bool OpenQuery(TIBOQuery *Query, QString SQL)
{
    if (SQL.isEmpty())
        SQL = Query->SQL.Text();
    if (IsRefusedStatement(SQL)) {
        FunKT_Ridotto::ShowWarning(
            QStringLiteral("Non puoi usare in OpenQuery i comandi SQL DELETE/UPDATE/INSERT/CREATE/DROP/TRUNCATE"));
        Abort();
    }
    Query->Close();
    Query->SQL.SetText(SQL);
    try {
        Query->Open();
        // A failure while stepping to the first row is ignored; the final emptiness check still
        // gives the result.
        try {
            if (Query->Active() && !QueryIsEmpty(Query))
                Query->First();
        } catch (...) {
        }
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &E) {
        reportOpenFailure(E, SQL);
        Abort();
    } catch (const std::exception &e) {
        reportOpenFailure(Exception(QString::fromUtf8(e.what())), SQL);
        Abort();
    }
    return !QueryIsEmpty(Query);
}
