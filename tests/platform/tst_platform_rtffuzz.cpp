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

// Random mutations of the sample files for a bounded time: the reader must
// neither crash nor hang on any of them.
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

        const quint32 seed = qEnvironmentVariableIsSet("CASVENTO_FUZZ_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("CASVENTO_FUZZ_SEED"))
                                 : QRandomGenerator::global()->generate();
        const int seconds = qEnvironmentVariableIsSet("CASVENTO_FUZZ_SECONDS")
                                ? qEnvironmentVariableIntValue("CASVENTO_FUZZ_SECONDS")
                                : 10;
        qInfo("seed %u (repeat with CASVENTO_FUZZ_SEED), %d s", seed, seconds);
        QRandomGenerator rng(seed);

        QElapsedTimer total;
        total.start();
        qint64 inputs = 0, slowest = 0;
        while (total.elapsed() < seconds * 1000) {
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
                QFAIL(qPrintable(QStringLiteral("one input took %1 ms; kept in %2").arg(one.elapsed()).arg(out.fileName())));
            }
            ++inputs;
        }
        qInfo("%lld inputs, slowest %lld ms", inputs, slowest);
        QVERIFY(inputs > 100);
    }
};

CASVENTO_TEST_MAIN(TestPlatformRtfFuzz)
#include "tst_platform_rtffuzz.moc"
