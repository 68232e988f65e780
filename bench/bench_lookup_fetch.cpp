// Loads the test database's customer with 10,000 open lines through the
// query layer and through a bare fbclient fetch of the same two statements,
// and prints both times and their ratio (median of several runs).
//
//   eval "$(bash scripts/testdb.sh)"; build/bench/bench_lookup_fetch [customer] [runs]

#include <cstdio>
#include <vector>

#include <firebird/Interface.h>

#include <QCoreApplication>

#include "platform/exceptions.h"
#include "platform/ibo.h"

#include "lookupbench.h"

using namespace Firebird;

using namespace bench;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int customer = argc > 1 ? atoi(argv[1]) : 7;
    const int runs = argc > 2 ? atoi(argv[2]) : 15;

    TIBODatabase db;
    db.Server = qEnvironmentVariable("CASVENTO_FB_SERVER");
    db.DatabaseName = qEnvironmentVariable("CASVENTO_FB_DATABASE");
    db.Password = qEnvironmentVariable("CASVENTO_FB_PASSWORD");
    db.Username = QStringLiteral("SYSDBA");
    if (db.Server.isEmpty() || db.DatabaseName.isEmpty()) {
        std::fprintf(stderr, "set CASVENTO_FB_* first: eval \"$(bash scripts/testdb.sh)\"\n");
        return 2;
    }
    try {
        db.Connect();
        const QByteArray existence = QStringLiteral("SELECT ID FROM Clienti WHERE ID=%1\r\n").arg(customer).toLatin1();
        const QByteArray orders = QString::fromLatin1(kOpenOrders).arg(customer).append("\r\n").toLatin1();

        TIBOQuery qq;
        qq.Database = &db;
        TIBOQuery query;
        query.Database = &db;
        for (const char *name : {"CLIENTE_CITTA", "USATO", "ISBN", "TITOLO", "EDITORE", "MATERIA", "ACCANTONATO"})
            query.AddField(QLatin1String(name), TFieldType::ftString);
        query.AddField(QStringLiteral("DATAORDINE"), TFieldType::ftDateTime);
        query.AddField(QStringLiteral("QUANTITA"), TFieldType::ftSmallint);
        query.AddField(QStringLiteral("PREZZO"), TFieldType::ftFloat);
        query.AddField(QStringLiteral("DATADISPONIBILE"), TFieldType::ftDate);
        query.AddField(QStringLiteral("QUANTITADISPONIBILE"), TFieldType::ftSmallint);
        query.AddField(QStringLiteral("QDISPONIBILEUSATO"), TFieldType::ftInteger);
        TField *nuovi = query.AddField(QStringLiteral("QDispNuoviStr"), TFieldType::ftString, 20, TFieldKind::fkCalculated);
        TField *usati = query.AddField(QStringLiteral("QDispUsatiStr"), TFieldType::ftString, 20, TFieldKind::fkCalculated);
        TField *qNuovi = query.FieldByName(QStringLiteral("QUANTITADISPONIBILE"));
        TField *qUsati = query.FieldByName(QStringLiteral("QDISPONIBILEUSATO"));
        TField *acc = query.FieldByName(QStringLiteral("ACCANTONATO"));
        query.OnCalcFields = [&](TDataSet &) {
            const bool mark = acc->AsString() == QLatin1String("T");
            const qint64 n = qNuovi->AsInteger(), u = qUsati->AsInteger();
            nuovi->SetValue(n > 0 ? QString::number(n) + (mark ? QStringLiteral("A") : QString()) : QString());
            usati->SetValue(u > 0 ? QString::number(u) + (mark ? QStringLiteral("A") : QString()) : QString());
        };

        std::vector<double> layer, bare, closing;
        int rows = 0, bareRows = 0;
        for (int i = 0; i < runs; ++i) {
            double t0 = Now();
            qq.Close();
            qq.SQL.SetText(QString::fromLatin1(existence));
            qq.Open();
            const double c0 = Now();
            query.Close();
            closing.push_back(Now() - c0);
            query.SQL.SetText(QString::fromLatin1(orders));
            query.Open();
            rows = query.RecordCount();
            layer.push_back(Now() - t0);

            t0 = Now();
            BareFetch(db.Attachment(), db.TransactionParameters(), existence);
            bareRows = BareFetch(db.Attachment(), db.TransactionParameters(), orders);
            bare.push_back(Now() - t0);
        }
        const double l = Median(layer), b = Median(bare);
        std::printf("customer %d: %d rows (bare %d), median of %d runs\n", customer, rows, bareRows, runs);
        std::printf("query layer  %8.2f ms (closing the previous rows %.2f ms)\nbare fetch   %8.2f ms\nratio        %8.2f\n",
                    l, Median(closing), b, l / b);
        db.Disconnect();
    } catch (...) {
        return ReportFailure();
    }
    return 0;
}
