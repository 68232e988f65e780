// Loads the test database's customer with 10,000 open lines through the
// query layer and through a bare fbclient fetch of the same two statements,
// in pairs whose first side alternates; prints both sides' medians, wall and
// CPU time, and the median of the paired ratios with their range.
//
//   eval "$(bash scripts/testdb.sh)"; build/bench/bench_lookup_fetch [customer] [pairs]

#include <cstdio>
#include <vector>

#include <firebird/Interface.h>

#include <QCoreApplication>

#include "platform/exceptions.h"
#include "platform/ibo.h"
#include "support/testdb.h"

#include "lookupbench.h"

using namespace Firebird;

using namespace bench;

// Each side reads the customer's existence row and open orders: the query layer through TIBOQuery,
// the bare side through BareFetch on the same connection. A non-numeric argument becomes 0, and a
// pair count below one exits with 2 before connecting.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int customer = argc > 1 ? atoi(argv[1]) : 7;
    const int pairs = argc > 2 ? atoi(argv[2]) : 15;

    const TestDatabase testDb = TestDatabase::FromEnvironment();
    if (!testDb.Available() || pairs < 1) {
        std::fprintf(stderr, "set CASVENTO_FB_* first: eval \"$(bash scripts/testdb.sh)\"\n");
        return 2;
    }
    TIBODatabase db;
    testDb.Configure(db);
    try {
        db.Connect();
        // Both sides get the same bytes, so the same statement is prepared on each.
        const QByteArray existence = QStringLiteral("SELECT ID FROM Clienti WHERE ID=%1\r\n").arg(customer).toLatin1();
        const QByteArray orders = QString::fromLatin1(kOpenOrders).arg(customer).append("\r\n").toLatin1();

        TIBOQuery qq;
        qq.Database = &db;
        TIBOQuery query;
        query.Database = &db;
        // The fields are declared before the first Open, typed as the window's grid expects them,
        // so the layer converts each value as the window would.
        for (const char *name : {"CLIENTE_CITTA", "USATO", "ISBN", "TITOLO", "EDITORE", "MATERIA", "ACCANTONATO"})
            query.AddField(QLatin1String(name), TFieldType::ftString);
        query.AddField(QStringLiteral("DATAORDINE"), TFieldType::ftDateTime);
        query.AddField(QStringLiteral("QUANTITA"), TFieldType::ftSmallint);
        query.AddField(QStringLiteral("PREZZO"), TFieldType::ftFloat);
        query.AddField(QStringLiteral("DATADISPONIBILE"), TFieldType::ftDate);
        query.AddField(QStringLiteral("QUANTITADISPONIBILE"), TFieldType::ftSmallint);
        query.AddField(QStringLiteral("QDISPONIBILEUSATO"), TFieldType::ftInteger);
        // The two calculated fields, 20 characters each, are filled per row by OnCalcFields below.
        TField *nuovi = query.AddField(QStringLiteral("QDispNuoviStr"), TFieldType::ftString, 20, TFieldKind::fkCalculated);
        TField *usati = query.AddField(QStringLiteral("QDispUsatiStr"), TFieldType::ftString, 20, TFieldKind::fkCalculated);
        // Looked up once here, so the per-row handler does not search fields by name.
        TField *qNuovi = query.FieldByName(QStringLiteral("QUANTITADISPONIBILE"));
        TField *qUsati = query.FieldByName(QStringLiteral("QDISPONIBILEUSATO"));
        TField *acc = query.FieldByName(QStringLiteral("ACCANTONATO"));
        // Shows a positive quantity as text, with "A" appended when ACCANTONATO is "T", and an
        // empty string otherwise. For example, 3 new, 0 used and "T" give "3A" and "".
        query.OnCalcFields = [&](TDataSet &) {
            const bool mark = acc->AsString() == QLatin1String("T");
            const qint64 n = qNuovi->AsInteger(), u = qUsati->AsInteger();
            nuovi->SetValue(n > 0 ? QString::number(n) + (mark ? QStringLiteral("A") : QString()) : QString());
            usati->SetValue(u > 0 ? QString::number(u) + (mark ? QStringLiteral("A") : QString()) : QString());
        };

        // These keep the last call's counts for the report.
        int rows = 0, bareRows = 0;
        std::vector<double> closing;
        auto layerFetch = [&] {
            qq.Close();
            qq.SQL.SetText(QString::fromLatin1(existence));
            qq.Open();
            // Only closing the previous call's rows is timed here, and it is also part of the
            // sample Measure takes.
            const double c0 = Now();
            query.Close();
            closing.push_back(Now() - c0);
            query.SQL.SetText(QString::fromLatin1(orders));
            query.Open();
            // The row count after Open, compared in the report with what the bare fetch counted.
            rows = query.RecordCount();
        };
        auto bareFetch = [&] {
            BareFetch(db.Attachment(), db.TransactionParameters(), existence);
            bareRows = BareFetch(db.Attachment(), db.TransactionParameters(), orders);
        };

        // The warm-up call also leaves rows open, so the first counted layerFetch has rows to
        // close.
        layerFetch(); // warms both sides up, not counted
        bareFetch();
        std::vector<Sample> layer, bare;
        // When i is even the layer goes first, and when it is odd the bare fetch does. Sample i of
        // each side is therefore paired for PrintPaired.
        for (int i = 0; i < pairs; ++i) {
            for (const bool layerSide : {i % 2 == 0, i % 2 != 0}) {
                if (layerSide)
                    layer.push_back(Measure(layerFetch));
                else
                    bare.push_back(Measure(bareFetch));
            }
        }
        std::printf("customer %d: %d rows (bare %d), %d pairs, the side going first alternating\n", customer, rows,
                    bareRows, pairs);
        PrintPaired("query layer", layer, "bare fetch", bare);
        std::printf("closing the previous rows %.2f ms (median)\n", Median(closing));
        // Reached only on success; on a failure the catch below reports and returns 1.
        db.Disconnect();
    } catch (...) {
        return ReportFailure();
    }
    return 0;
}
