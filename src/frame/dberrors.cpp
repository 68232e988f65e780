/*
 * Turns a caught exception into the Italian text of the central error box and shows that box.
 * DatabaseErrorText tries its cases in a fixed order: the read-only transaction code, then the
 * caller's own text, then code tables by client error class, phrase replacements for database
 * errors, a fixed text for broken images, and finally generic phrase replacements. Whenever the
 * chosen text differs from the exception's message, that message is appended after a separator
 * line. ShowDatabaseError reads the read-only flag that DatabaseErrorText returns and picks a
 * warning box or an error box.
 */
#include "frame/dberrors.h"

#include <QHash>

#include "frame/messageboxes.h"
#include "platform/exceptions.h"

namespace {
// Compared only with the code of an EIBO_ISCError, not with the other client class.
constexpr int32_t isc_read_only_trans = 335544361;

// Lines are separated by carriage returns, so the appended original message sits on its own line
// below a rule.
const QString &separator()
{
    static const QString s = QStringLiteral("\r==========\r");
    return s;
}

// Firebird codes as the IB client classes report them.
const QHash<int32_t, QString> &tableA()
{
    // A function-local static is built on the first call and then shared, so the table is not
    // rebuilt for each error.
    static const QHash<int32_t, QString> t{
        {335544344, QStringLiteral("Database non trovato!")},
        {335544347, QStringLiteral("Si sta tentando di registrare un valore non valido")},
        {335544472, QStringLiteral("Utente sconosciuto o password errata.")},
        {335544788,
         QStringLiteral("Impossibile effettuare l'operazione. Devi essere SYSDBA o proprietario del database)")},
    };
    return t;
}

const QHash<int32_t, QString> &tableB()
{
    // Read only for EIBO_ISCError codes; one code appears here and in tableA with the same text.
    static const QHash<int32_t, QString> t{
        {335544321, QStringLiteral("Il server non riesce a traslitterare (trascrivere) uno o più caratteri durante la "
                                   "scrittura dei dati!")},
        {335544336, QStringLiteral("Il database è stato bloccato da un altro processo (o computer). Ritentare...")},
        {335544345, QStringLiteral("(LockConflict) Il record che si vuole aggiornare è occupato da un altro processo (o "
                                   "computer). Attendere e ritentare.")},
        {335544347, QStringLiteral("Si sta tentando di registrare un valore non valido")},
        {335544349, QStringLiteral("Si sta tentando di registrare un campo indice duplicato oppure vuoto!")},
        {335544352, QStringLiteral("L'utente non ha i permessi necessari per l'operazione in corso sulla tabella.")},
        {335544359,
         QStringLiteral("Si sta cercando di aggiornare (scrivere) un valore di sola lettura (probabilmente calcolato)!")},
        {335544382, QStringLiteral("Si sta tentando di modificare un record cancellato")},
        {335544466, QStringLiteral("Si sta cercando di violare l'integrità referenziale tra una tabella correlata e "
                                   "quella principale.")},
        {335544558, QStringLiteral("Valore al di fuori dell'intervallo consentito!")},
        {335544569, QStringLiteral("Errore nell'istruzione SQL (comando sconosciuto)")},
        {335544665, QStringLiteral("Si sta tentando di duplicare la chiave primaria della tabella!")},
        {335544721, QStringLiteral("Errore durante la connessione al Computer Server!\rRivedere le impostazioni del "
                                   "database oppure accertarsi che il computer server sia collegato e funzionante!")},
    };
    return t;
}

// Both sides are UTF-8 C strings and are decoded on every call.
struct Replacement {
    const char *from;
    const char *to;
};

// Replaces only the first occurrence of each entry, in table order, so later entries see the text
// left by earlier ones; e.g. "Field NAME not found" becomes "Campo NAME non trovato".
QString replaceFirst(QString s, const Replacement *table, int count, Qt::CaseSensitivity cs)
{
    for (int i = 0; i < count; ++i) {
        const QString from = QString::fromUtf8(table[i].from);
        const qsizetype at = s.indexOf(from, 0, cs);
        if (at >= 0)
            s.replace(at, from.size(), QString::fromUtf8(table[i].to));
    }
    return s;
}

const Replacement databaseReplacements[] = {
    {"Field", "Campo"},
    {"not found", "non trovato"},
    {"must have a value", "non può essere nullo"},
};

const Replacement otherReplacements[] = {
    {"is a required field", "è un dato richiesto"},
    {"is not a valid time", "non è un formato di ora corretto. Usare hh.mm.ss"},
    {"Invalid input value", "Dato immesso non valido"},
    {"Use escape key to abandon changes", "Immettere un dato corretto o annullare la modifica"},
};
} // namespace

QString DatabaseErrorText(const Exception &E, const QString &Text, bool *readOnlyWarning)
{
    // At most one of these casts is expected to succeed; if both did, the tableB lookup runs
    // second and its text is kept.
    const auto *ibo = dynamic_cast<const EIBO_ISCError *>(&E);
    const auto *ib = dynamic_cast<const EIB_ISCError *>(&E);
    // Cleared first so the caller reads false on every path except the read-only one.
    if (readOnlyWarning)
        *readOnlyWarning = false;
    if (ibo && ibo->ERRCODE == isc_read_only_trans) {
        if (readOnlyWarning)
            *readOnlyWarning = true;
        return QStringLiteral("Il Database Storico è di solo lettura! Non è possibile utilizzarlo per apportare "
                              "modifiche ai dati.");
    }

    QString S;
    // A caller's non-empty Text bypasses every table and replacement; if it equals E.Message, no
    // separator is added.
    if (!Text.isEmpty()) {
        S = Text;
    } else {
        // An unknown code falls back to E.Message itself, which later means nothing is appended.
        if (ib)
            S = tableA().value(ib->ERRCODE, E.Message);
        if (ibo)
            S = tableB().value(ibo->ERRCODE, E.Message);
        // This runs only when no IB class matched (or the message was empty), because a table
        // lookup always leaves S non-empty otherwise.
        if (S.isEmpty() && dynamic_cast<const EDatabaseError *>(&E))
            S = replaceFirst(E.Message, databaseReplacements, int(std::size(databaseReplacements)), Qt::CaseSensitive);
        // Overrides anything chosen above for a broken image.
        if (dynamic_cast<const EInvalidGraphic *>(&E))
            S = QStringLiteral("L'immagine è danneggiata");
        if (S.isEmpty())
            S = replaceFirst(E.Message, otherReplacements, int(std::size(otherReplacements)), Qt::CaseInsensitive);
    }
    // Example: "Campo NAME non trovato" differs from the message, so the result reads "Campo NAME
    // non trovato", the rule, then "Field NAME not found".
    if (S != E.Message)
        S += separator() + E.Message;
    return S;
}

void ShowDatabaseError(const Exception &E, const QString &Text)
{
    bool readOnly = false;
    const QString S = DatabaseErrorText(E, Text, &readOnly);
    if (readOnly)
        FunKT_Ridotto::ShowWarning(S);
    else
        FunKT_Ridotto::ShowError(S);
}
