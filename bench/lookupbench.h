#pragma once

// What the lookup benchmarks share: the open-orders statement, clocks, the
// paired report and the bare fbclient fetch the query layer is measured
// against.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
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

// Wall clock, milliseconds.
inline double Now()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// CPU time of the whole process, every thread included, milliseconds.
inline double CpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Sample
{
    double wall = 0;
    double cpu = 0;
};

// Times one call of f.
template <class F>
Sample Measure(F &&f)
{
    const double w0 = Now(), c0 = CpuNow();
    f();
    return {Now() - w0, CpuNow() - c0};
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Both sides' medians (wall and CPU) and the ratios of the pairs, sample i
// of one side with sample i of the other, taken in the same state.
inline void PrintPaired(const char *name, const std::vector<Sample> &side, const char *bareName,
                        const std::vector<Sample> &bare)
{
    std::vector<double> wall, cpu, bareWall, bareCpu, ratio, cpuRatio;
    for (size_t i = 0; i < side.size() && i < bare.size(); ++i) {
        wall.push_back(side[i].wall);
        cpu.push_back(side[i].cpu);
        bareWall.push_back(bare[i].wall);
        bareCpu.push_back(bare[i].cpu);
        ratio.push_back(side[i].wall / bare[i].wall);
        cpuRatio.push_back(side[i].cpu / std::max(bare[i].cpu, 0.001));
    }
    if (ratio.empty())
        return;
    std::printf("%-22s wall %8.2f ms   cpu %8.2f ms\n", name, Median(wall), Median(cpu));
    std::printf("%-22s wall %8.2f ms   cpu %8.2f ms\n", bareName, Median(bareWall), Median(bareCpu));
    std::printf("paired wall ratio      median %.2f  (min %.2f, max %.2f) of %zu pairs\n", Median(ratio),
                *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()),
                ratio.size());
    std::printf("paired cpu ratio       median %.2f  (min %.2f, max %.2f)\n", Median(cpuRatio),
                *std::min_element(cpuRatio.begin(), cpuRatio.end()),
                *std::max_element(cpuRatio.begin(), cpuRatio.end()));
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
