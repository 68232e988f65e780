#pragma once

// What the lookup benchmarks share: the open-orders statement, a clock, a
// median and the bare fbclient fetch the query layer is measured against.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include <QByteArray>

#include <firebird/Interface.h>

#include "platform/exceptions.h"

namespace bench {

using namespace Firebird;

inline const char *const kOpenOrders =
    "SELECT Cliente_Citta, DataOrdine, Usato, ISBN, Titolo, Editore, Materia, Quantita, Prezzo,\r"
    "       DataDisponibile, QuantitaDisponibile, QDisponibileUsato, Accantonato\r"
    "  FROM OrdCli\r"
    " WHERE IdCliente=%1 AND QuantitaConsegnata<Quantita";

inline double Now()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The same statement fetched row by row into one buffer, values left as they came.
inline int BareFetch(IAttachment *att, const QByteArray &tpb, const QByteArray &sql)
{
    IMaster *master = fb_get_master_interface();
    ThrowStatusWrapper st(master->getStatus());
    ITransaction *tra = att->startTransaction(&st, unsigned(tpb.size()),
                                              reinterpret_cast<const unsigned char *>(tpb.constData()));
    IStatement *stmt = att->prepare(&st, tra, 0, sql.constData(), 3, IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata *meta = stmt->getOutputMetadata(&st);
    std::vector<unsigned char> buffer(meta->getMessageLength(&st));
    IResultSet *rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
    int rows = 0;
    while (rs->fetchNext(&st, buffer.data()) == IStatus::RESULT_OK)
        ++rows;
    rs->close(&st);
    meta->release();
    stmt->free(&st);
    tra->commit(&st);
    st.dispose();
    return rows;
}

// Prints what stopped a benchmark; called from a catch (...) block.
inline int ReportFailure()
{
    try {
        throw;
    } catch (const ::Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (const FbException &e) {
        char buf[1024];
        fb_get_master_interface()->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
        std::fprintf(stderr, "%s\n", buf);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}

} // namespace bench
