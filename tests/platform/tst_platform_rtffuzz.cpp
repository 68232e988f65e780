#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTextDocument>

#include "platform/rtfreader.h"
#include "support/testmain.h"

namespace {

// Bytes that steer the reader, so mutations reach its less common paths.
const QByteArray kTokens[] = {"{", "}", "\\", "\\'", "\\u", "\\u-", "\\uc", "\\*", "\\bin", "\\par", "\\pard",
                              "\\fonttbl", "\\colortbl", "\\red", "\\f", "\\fs", "\\cf", ";", "9999999999",
                              "-", " ", "\\pict", "\\qc", "\\plain", "\r\n", QByteArray(1, '\0'), "\\'zz"};

QByteArray Mutate(QByteArray data, QRandomGenerator &rng)
{
    const int edits = 1 + int(rng.bounded(8));
    for (int e = 0; e < edits; ++e) {
        const qsizetype n = data.size();
        const qsizetype at = n ? qsizetype(rng.bounded(quint64(n))) : 0;
        switch (rng.bounded(6)) {
        case 0: // flip a byte
            if (n)
                data[at] = char(rng.bounded(256));
            break;
        case 1: // insert a token
            data.insert(at, kTokens[rng.bounded(int(std::size(kTokens)))]);
            break;
        case 2: // cut the rest
            data.truncate(at);
            break;
        case 3: // drop a stretch
            data.remove(at, qsizetype(rng.bounded(64)));
            break;
        case 4: // repeat a stretch
            data.insert(at, data.mid(at, qsizetype(rng.bounded(64))).repeated(1 + int(rng.bounded(20))));
            break;
        default: // random bytes
            for (int i = 0; i < 8; ++i)
                data.insert(at, char(rng.bounded(256)));
            break;
        }
    }
    return data;
}

} // namespace

// Random mutations of the sample files: the reader must neither crash nor
// hang on any of them.
class TestPlatformRtfFuzz : public QObject
{
    Q_OBJECT
private slots:
    void mutatedSamplesNeverCrashOrHang()
    {
        QList<QByteArray> samples;
        const QDir dir(QStringLiteral(CASVENTO_FIXTURES "/rtf"));
        for (const QString &name : dir.entryList({QStringLiteral("*.rtf")}, QDir::Files)) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            samples << f.readAll();
        }
        QVERIFY(samples.size() >= 3);

        // The same inputs on every run, so a failure in CI can be replayed;
        // other seeds and counts only when asked.
        const quint32 seed = qEnvironmentVariableIsSet("CASVENTO_FUZZ_SEED")
                                 ? quint32(qEnvironmentVariable("CASVENTO_FUZZ_SEED").toUInt())
                                 : 20250611u;
        const qint64 count = qEnvironmentVariableIsSet("CASVENTO_FUZZ_INPUTS")
                                 ? qEnvironmentVariable("CASVENTO_FUZZ_INPUTS").toLongLong()
                                 : 100000;
        qInfo("seed %u, %lld inputs (CASVENTO_FUZZ_SEED and CASVENTO_FUZZ_INPUTS change them)", seed, count);
        QRandomGenerator rng(seed);

        qint64 slowest = 0;
        for (qint64 n = 0; n < count; ++n) {
            QByteArray input = samples[int(rng.bounded(samples.size()))];
            // Mutations of mutations reach further from the samples.
            for (int round = 0, rounds = 1 + int(rng.bounded(4)); round < rounds; ++round)
                input = Mutate(input, rng);
            QElapsedTimer one;
            one.start();
            QTextDocument doc;
            RtfReader::Read(input, doc);
            slowest = std::max(slowest, one.elapsed());
            if (one.elapsed() > 2000) {
                QFile out(QDir::temp().filePath(QStringLiteral("rtf-slow-input.rtf")));
                if (out.open(QIODevice::WriteOnly))
                    out.write(input);
                QFAIL(qPrintable(QStringLiteral("input %1 of seed %2 took %3 ms; kept in %4")
                                     .arg(n).arg(seed).arg(one.elapsed()).arg(out.fileName())));
            }
        }
        qInfo("slowest %lld ms", slowest);
    }
};

CASVENTO_TEST_MAIN(TestPlatformRtfFuzz)
#include "tst_platform_rtffuzz.moc"
