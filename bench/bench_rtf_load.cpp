// Loading a large background text into a shown rich-text view: the load
// itself, the first paint after it, the moment the view's layout has
// settled (its scroll range unchanged for a second) and the process's peak
// memory. The text is made up: "random" is the RTF header followed by random
// bytes, "text" paragraphs of words with some bold and italic.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_rtf_load random|text [MB=1]

#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>

#include "platform/richedit.h"

#include "lookupbench.h"

using bench::Now;

namespace {

// The header is followed by bytes from a generator seeded with 1, so each run of the same size
// loads the same data. A size below the header's length cuts the header short.
QByteArray RandomRtf(qsizetype size)
{
    QByteArray data("{\\rtf1 ");
    QRandomGenerator rng(1);
    const qsizetype start = data.size();
    data.resize(size);
    for (qsizetype i = start; i < size; ++i)
        data[i] = char(rng.bounded(256));
    return data;
}

// Word n is bold when n is a multiple of 37 (the first word is always bold), otherwise italic in
// font 1 when it is a multiple of 53. A paragraph ends after every 14th word. The result is
// slightly longer than size, plus the closing brace.
QByteArray TextRtf(qsizetype size)
{
    static const char *const words[] = {"libro", "ordine", "cliente", "Casvento", "disponibile", "usato",
                                        "nuovo", "editore", "materia", "città", "perché", "consegna"};
    QByteArray data("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Times New Roman;}}\\f0\\fs20 ");
    QRandomGenerator rng(1);
    int n = 0;
    while (data.size() < size) {
        // The accented letters become RTF \' hex escapes, so the text stays 7-bit.
        const QByteArray word = QByteArray(words[rng.bounded(12)]).replace("à", "\\'e0").replace("é", "\\'e9");
        if (n % 37 == 0)
            data += "{\\b " + word + "} ";
        else if (n % 53 == 0)
            data += "{\\i\\f1 " + word + "} ";
        else
            data += word + ' ';
        if (++n % 14 == 0)
            data += "\\par\r\n";
    }
    return data + '}';
}

// Linux reports ru_maxrss in kilobytes, and it is a high-water mark that never falls.
long PeakMegabytes()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Records the first paint it sees and passes every event on.
class Painted : public QObject
{
public:
    double At = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && At == 0)
            At = Now();
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QByteArray kind = argc > 1 ? argv[1] : "random";
    const double megabytes = argc > 2 ? std::atof(argv[2]) : 1;
    const qsizetype size = qsizetype(megabytes * 1024 * 1024);
    // Any kind other than "text" gives the random data.
    const QByteArray data = kind == "text" ? TextRtf(size) : RandomRtf(size);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sfondo.rtf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return 2;
    file.close();
    const long before = PeakMegabytes();

    TRichEdit edit;
    edit.resize(1325, 594);
    edit.show();
    // The view's showing and its empty first paint happen here, before the timer starts.
    QApplication::processEvents();
    Painted painted;
    const double start = Now();
    edit.LoadFromFile(path);
    const double loaded = Now();
    // The filter is installed only after the load, so the paint it catches follows the load.
    edit.viewport()->installEventFilter(&painted);
    edit.viewport()->update();
    double settled = Now();
    int range = -1;
    // Each change of the scroll range restarts the one-second wait. For example, if the range last
    // changed 800 ms after start, the loop ends near 1800 ms and reports 800 ms.
    while (painted.At == 0 || Now() - settled < 1000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        // Because range starts at -1, the first pass always records the range and restarts
        // settled.
        if (edit.verticalScrollBar()->maximum() != range) {
            range = edit.verticalScrollBar()->maximum();
            settled = Now();
        }
    }
    std::printf("%s %.1f MB: load %.0f ms, first paint %.0f ms, layout settled %.0f ms; "
                "peak memory %ld MB (%ld MB before the load); %lld characters\n",
                kind.constData(), double(data.size()) / (1024 * 1024), loaded - start, painted.At - start,
                settled - start, PeakMegabytes(), before, qlonglong(edit.document()->characterCount()));
    return 0;
}
