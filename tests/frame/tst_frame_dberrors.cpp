/*
 * Tests DatabaseErrorText and ShowDatabaseError. The text is an Italian explanation, then Sep,
 * then the original message; when there is no explanation, or it equals the message, only the
 * message is returned. The explanation comes from the caller's text, from a code table chosen by
 * the error class (EIB_ISCError one, EIBO_ISCError the other), or from English phrases replaced in
 * the message. The read-only code on an EIBO_ISCError instead gives the warning text alone and
 * sets the warning flag. ShowDatabaseError shows that result in a warning or error box, with the
 * same sounds as the plain boxes.
 */
#include <memory>

#include <QTest>

#include "frame/dberrors.h"
#include "platform/exceptions.h"
#include "platform/sound.h"
#include "support/modal.h"
#include "support/testmain.h"

namespace {
// Sits between the explanation and the original message, with \r line breaks on both sides.
const QString Sep = QStringLiteral("\r==========\r");
// Returned alone, with no separator and no database message after it.
const QString ReadOnly = QStringLiteral(
    "Il Database Storico è di solo lettura! Non è possibile utilizzarlo per apportare modifiche ai dati.");
using Ptr = std::shared_ptr<Exception>;
} // namespace

class TestDatabaseErrors : public QObject
{
    Q_OBJECT
private slots:
    void texts_data()
    {
        QTest::addColumn<Ptr>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString M = QStringLiteral("Dynamic SQL Error\rToken unknown");
        const QString query = QStringLiteral("Errore nella query SQL:\rSELECT X FROM Y");
        QTest::newRow("table B by code") << Ptr(new EIBO_ISCError(M, 335544569)) << QString()
                                         << "Errore nell'istruzione SQL (comando sconosciuto)" + Sep + M;
        // The caller's text goes before any code lookup, even when the code has a table entry.
        QTest::newRow("caller's text, table B unused") << Ptr(new EIBO_ISCError(M, 335544569)) << query
                                                       << query + Sep + M;
        QTest::newRow("table A by code") << Ptr(new EIB_ISCError(M, 335544344)) << QString()
                                         << "Database non trovato!" + Sep + M;
        // This code is only in the EIBO_ISCError table, so an EIB_ISCError gets its message back
        // unchanged.
        QTest::newRow("network code is table B only") << Ptr(new EIB_ISCError(M, 335544721)) << QString() << M;
        QTest::newRow("network text for IBO")
            << Ptr(new EIBO_ISCError(M, 335544721)) << QString()
            << "Errore durante la connessione al Computer Server!\rRivedere le impostazioni del database oppure "
               "accertarsi che il computer server sia collegato e funzionante!" + Sep + M;
        QTest::newRow("code missing from table B") << Ptr(new EIBO_ISCError(M, 335544999)) << QString() << M;
        // The read-only code only warns for EIBO_ISCError; here the message comes back plain and
        // warning stays false.
        QTest::newRow("IB read-only code is no warning") << Ptr(new EIB_ISCError(M, 335544361)) << QString() << M;
        QTest::newRow("field not found") << Ptr(new EDatabaseError("Field 'CODICE' not found")) << QString()
                                         << "Campo 'CODICE' non trovato" + Sep + "Field 'CODICE' not found";
        // Only the first "Field" becomes "Campo", while "must have a value" is translated wherever
        // it stands.
        QTest::newRow("first Field only")
            << Ptr(new EDatabaseError("Field A: Field B field must have a value")) << QString()
            << "Campo A: Field B field non può essere nullo" + Sep + "Field A: Field B field must have a value";
        // The match is case-sensitive: "field" and "FIELD" are skipped, and the first exact
        // "Field", further on, is the one replaced.
        QTest::newRow("case exact: field and FIELD before Field")
            << Ptr(new EDatabaseError("Lookup field X, FIELD Y: Field 'A' not found")) << QString()
            << "Lookup field X, FIELD Y: Campo 'A' non trovato" + Sep + "Lookup field X, FIELD Y: Field 'A' not found";
        // Nothing here matches with the exact case, so no explanation is built and no separator
        // added.
        QTest::newRow("case exact: other capitals untouched")
            << Ptr(new EDatabaseError("FIELD 'A' Not Found, Must Have A Value")) << QString()
            << "FIELD 'A' Not Found, Must Have A Value";
        QTest::newRow("database error keeps other English")
            << Ptr(new EDatabaseError("Value is not a valid time")) << QString() << "Value is not a valid time";
        // With no table entry and an empty message, the result is empty.
        QTest::newRow("IBO with empty message")
            << Ptr(new EIBO_ISCError(QString(), 335544999)) << QString() << QString();
        QTest::newRow("not a valid time") << Ptr(new EConvertError("'25.61' is not a valid time")) << QString()
                                          << "'25.61' non è un formato di ora corretto. Usare hh.mm.ss" + Sep +
                                                 "'25.61' is not a valid time";
        // Unlike the Field phrases, the time phrase matches in any case; the whole phrase is
        // replaced and the quoted value kept.
        QTest::newRow("capitals too") << Ptr(new EConvertError("'X' IS NOT A VALID TIME")) << QString()
                                      << "'X' non è un formato di ora corretto. Usare hh.mm.ss" + Sep +
                                             "'X' IS NOT A VALID TIME";
        // Both phrases are translated in one text, each at the place where it stands in the
        // message.
        QTest::newRow("two replacements in order")
            << Ptr(new Exception("Invalid input value. Use escape key to abandon changes")) << QString()
            << "Dato immesso non valido. Immettere un dato corretto o annullare la modifica" + Sep +
                   "Invalid input value. Use escape key to abandon changes";
        QTest::newRow("required field") << Ptr(new Exception("Nome is a required field")) << QString()
                                        << "Nome è un dato richiesto" + Sep + "Nome is a required field";
        QTest::newRow("picture") << Ptr(new EInvalidGraphic("Bitmap image is not valid")) << QString()
                                 << "L'immagine è danneggiata" + Sep + "Bitmap image is not valid";
        // The caller's text is equal to the message, so the message is not shown twice around the
        // separator.
        QTest::newRow("text equal to the message") << Ptr(new EIdSocketError("Socket Error # 10061")) << "Socket Error # 10061"
                                                   << "Socket Error # 10061";
        QTest::newRow("plain message") << Ptr(new Exception("Something odd")) << QString() << "Something odd";
        QTest::newRow("empty message") << Ptr(new Exception(QString())) << QString() << QString();
    }
    void texts()
    {
        QFETCH(Ptr, error);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Starts true so the check proves DatabaseErrorText writes false and does not just leave
        // the flag alone.
        bool warning = true;
        QCOMPARE(DatabaseErrorText(*error, text, &warning), expected);
        QVERIFY(!warning);
    }

    // Every text of the two code tables, one row per code.
    void codeTables_data()
    {
        QTest::addColumn<bool>("ibo");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("IB 335544344") << false << 335544344 << QStringLiteral("Database non trovato!");
        // This code is in both tables with the same text.
        QTest::newRow("IB 335544347") << false << 335544347
            << QStringLiteral("Si sta tentando di registrare un valore non valido");
        QTest::newRow("IB 335544472") << false << 335544472 << QStringLiteral("Utente sconosciuto o password errata.");
        QTest::newRow("IB 335544788") << false << 335544788
            << QStringLiteral("Impossibile effettuare l'operazione. Devi essere SYSDBA o proprietario del database)");
        QTest::newRow("IBO 335544321") << true << 335544321
            << QStringLiteral("Il server non riesce a traslitterare (trascrivere) uno o più caratteri durante la "
                             "scrittura dei dati!");
        QTest::newRow("IBO 335544336") << true << 335544336
            << QStringLiteral("Il database è stato bloccato da un altro processo (o computer). Ritentare...");
        QTest::newRow("IBO 335544345") << true << 335544345
            << QStringLiteral("(LockConflict) Il record che si vuole aggiornare è occupato da un altro processo (o "
                             "computer). Attendere e ritentare.");
        QTest::newRow("IBO 335544347") << true << 335544347
            << QStringLiteral("Si sta tentando di registrare un valore non valido");
        QTest::newRow("IBO 335544349") << true << 335544349
            << QStringLiteral("Si sta tentando di registrare un campo indice duplicato oppure vuoto!");
        QTest::newRow("IBO 335544352") << true << 335544352
            << QStringLiteral("L'utente non ha i permessi necessari per l'operazione in corso sulla tabella.");
        QTest::newRow("IBO 335544359") << true << 335544359
            << QStringLiteral("Si sta cercando di aggiornare (scrivere) un valore di sola lettura (probabilmente "
                             "calcolato)!");
        QTest::newRow("IBO 335544382") << true << 335544382
            << QStringLiteral("Si sta tentando di modificare un record cancellato");
        QTest::newRow("IBO 335544466") << true << 335544466
            << QStringLiteral("Si sta cercando di violare l'integrità referenziale tra una tabella correlata e quella "
                             "principale.");
        QTest::newRow("IBO 335544558") << true << 335544558
            << QStringLiteral("Valore al di fuori dell'intervallo consentito!");
        QTest::newRow("IBO 335544569") << true << 335544569
            << QStringLiteral("Errore nell'istruzione SQL (comando sconosciuto)");
        QTest::newRow("IBO 335544665") << true << 335544665
            << QStringLiteral("Si sta tentando di duplicare la chiave primaria della tabella!");
        QTest::newRow("IBO 335544721") << true << 335544721
            << QStringLiteral("Errore durante la connessione al Computer Server!\rRivedere le impostazioni del database "
                             "oppure accertarsi che il computer server sia collegato e funzionante!");
    }
    void codeTables()
    {
        QFETCH(bool, ibo);
        QFETCH(int, code);
        QFETCH(QString, expected);
        const QString M = QStringLiteral("database message");
        const Ptr error = ibo ? Ptr(new EIBO_ISCError(M, code)) : Ptr(new EIB_ISCError(M, code));
        // The two-argument call, with no warning pointer, must still produce the full text.
        QCOMPARE(DatabaseErrorText(*error, QString()), expected + Sep + M);
    }

    void readOnlyWarning_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no text") << QString();
        QTest::newRow("caller's text") << QStringLiteral("Errore nella query SQL:\rUPDATE");
    }
    void readOnlyWarning()
    {
        QFETCH(QString, text);
        const EIBO_ISCError e(QStringLiteral("attempted update during read-only transaction"), 335544361);
        // Starts false so the check proves the flag is set to true.
        bool warning = false;
        QCOMPARE(DatabaseErrorText(e, text, &warning), ReadOnly);
        QVERIFY(warning);

        ClearBeepLog();
        ModalAnswerer answerer;
        // Two answers are queued, but a count of one shows that only a single box was opened.
        answerer.Answer(QStringList{"OK", "OK"});
        ShowDatabaseError(e, text);
        QCOMPARE(answerer.Count(), 1);
        QCOMPARE(answerer.Captions, QStringList{"Attenzione"});
        QCOMPARE(answerer.Texts, QStringList{ReadOnly});
        // The same sound as the warning row in the boxes test.
        QCOMPARE(BeepLog(), QList<unsigned>{48});
    }

    void errorBox()
    {
        ClearBeepLog();
        ModalAnswerer answerer;
        answerer.Answer(QStringLiteral("OK"));
        const EIB_ISCError e(QStringLiteral("I/O error"), 335544344);
        ShowDatabaseError(e);
        QCOMPARE(answerer.Captions, QStringList{"Errore"});
        QCOMPARE(answerer.Texts, QStringList{"Database non trovato!" + Sep + "I/O error"});
        // The same sound as the error row in the boxes test.
        QCOMPARE(BeepLog(), QList<unsigned>{16});
    }
};

CASVENTO_TEST_MAIN(TestDatabaseErrors)
#include "tst_frame_dberrors.moc"
