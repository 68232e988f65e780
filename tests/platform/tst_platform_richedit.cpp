/*
 * Tests RtfReader, which fills a QTextDocument from RTF bytes, and TRichEdit, whose LoadFromFile
 * reads a file into the editor. Small helpers build fixture paths, turn RTF into plain text, and
 * fetch the character format or paragraph alignment at a given piece of text. Data rows cover
 * escapes, Unicode fallbacks, skipped destinations and damaged input. Other tests cover the
 * formats of a sample file, loading RTF and plain text, a large random file, the EFOpenError
 * raised for paths that cannot be read, and very deep nesting.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/exceptions.h"
#include "platform/richedit.h"
#include "platform/rtfreader.h"
#include "support/files.h"
#include "support/testmain.h"

namespace {

QString Sample(const char *name)
{
    // Joins the fixtures folder, given at build time as a string literal, with rtf/ and the file
    // name.
    return QStringLiteral(CASVENTO_FIXTURES "/rtf/") + QLatin1String(name);
}

QString TextOf(const QByteArray &rtf)
{
    QTextDocument doc;
    RtfReader::Read(rtf, doc);
    return doc.toPlainText();
}

// The character format of the first occurrence of a text.
QTextCharFormat FormatAt(QTextDocument &doc, const QString &text)
{
    // charFormat gives the format of the character before the cursor, so the cursor is put one
    // past the start of the match to read the first matched character. Text that is not found
    // gives a default format.
    const QTextCursor found = doc.find(text);
    if (found.isNull())
        return {};
    QTextCursor c(&doc);
    c.setPosition(found.selectionStart() + 1);
    return c.charFormat();
}

Qt::Alignment AlignmentOf(QTextDocument &doc, const QString &text)
{
    // Alignment of the paragraph that holds the first match.
    return doc.find(text).block().blockFormat().alignment();
}

} // namespace

class TestPlatformRichEdit : public QObject
{
    Q_OBJECT
private slots:
    void escapesAndControlWords_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("text");
        QTest::newRow("hex escape") << QByteArray("{\\rtf1 Citt\\'e0}") << QStringLiteral("Città");
        QTest::newRow("hex in 1252 high range") << QByteArray("{\\rtf1 \\'80 \\'93x\\'94}") << QStringLiteral("€ “x”");
        QTest::newRow("unicode skips one") << QByteArray("{\\rtf1 a\\u8364?b}") << QStringLiteral("a€b");
        // The fallback is a hex escape; it counts as one character and is skipped whole.
        QTest::newRow("unicode skips hex fallback") << QByteArray("{\\rtf1 perch\\u233\\'e9!}") << QStringLiteral("perché!");
        QTest::newRow("uc0 skips nothing") << QByteArray("{\\rtf1\\uc0 \\u224 x}") << QStringLiteral("àx");
        QTest::newRow("uc2 skips two") << QByteArray("{\\rtf1\\uc2 \\u224 ??x}") << QStringLiteral("àx");
        // A negative value is read as a signed 16-bit unit: -4064 + 65536 = 61472, which is
        // 0xF020.
        QTest::newRow("negative unicode") << QByteArray("{\\rtf1 \\u-4064?}") << QString(QChar(0xF020));
        QTest::newRow("fallback ends with group") << QByteArray("{\\rtf1\\uc3 {\\u224}xyz}") << QStringLiteral("àxyz");
        QTest::newRow("literal braces") << QByteArray("{\\rtf1 \\{a\\}\\\\}") << QStringLiteral("{a}\\");
        QTest::newRow("line and tab") << QByteArray("{\\rtf1 a\\line b\\tab c}") << QStringLiteral("a\nb\tc"); // \line reads as \n
        QTest::newRow("par") << QByteArray("{\\rtf1 a\\par b}") << QStringLiteral("a\nb");
        // Raw CR and LF in the file only separate input and give no text.
        QTest::newRow("file line breaks are not text") << QByteArray("{\\rtf1 a\r\nb}") << QStringLiteral("ab");
        // Groups opened with \* and destinations such as info, stylesheet and pict are dropped
        // with everything inside them.
        QTest::newRow("skipped destinations")
            << QByteArray("{\\rtf1{\\*\\generator W;}{\\info{\\title T}}{\\stylesheet{\\s0 Normal;}}"
                          "{\\pict\\pngblip 89504e47}x{\\*\\unknown y}z}")
            << QStringLiteral("xz");
        // \bin4 takes the four bytes after the blank that ends the control word as data, so the
        // braces among them close nothing. b then still lies inside the pict group and is skipped.
        QTest::newRow("binary data skipped") << QByteArray("{\\rtf1 a{\\pict\\bin4 }}{}b}c}") << QStringLiteral("ac");
        // Of a field, only the fldrslt text is shown; the instruction is skipped.
        QTest::newRow("field shows its result")
            << QByteArray("{\\rtf1 {\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt sito}}}") << QStringLiteral("sito");
        // A parameter too large for an int does not stop the reading.
        QTest::newRow("overlong number") << QByteArray("{\\rtf1\\fs99999999999999999 a}") << QStringLiteral("a");
        // An escape cut off by the end of input leaves its lone hex digit as text.
        QTest::newRow("truncated escape") << QByteArray("{\\rtf1 a\\'e") << QStringLiteral("ae");
        // \' followed by something other than hex gives nothing, and the blank and letters after
        // it are read as text.
        QTest::newRow("escape that is not hex") << QByteArray("{\\rtf1 a\\' bc}") << QStringLiteral("a bc");
        // Extra closing braces are ignored, and text after them is still read.
        QTest::newRow("unbalanced close") << QByteArray("{\\rtf1 a}}}b") << QStringLiteral("ab");
    }
    void escapesAndControlWords()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, text);
        QCOMPARE(TextOf(rtf), text);
    }

    void formatsOfASample()
    {
        QFile f(Sample("formats.rtf"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QTextDocument doc;
        RtfReader::Read(f.readAll(), doc);
        const QString text = doc.toPlainText();
        QVERIFY2(text.startsWith(QStringLiteral("Benvenuti alla Libreria\nTesto grassetto, corsivo e sottolineato.\n")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Città, perché, così, € e è ancora\nnuova riga\tdopo il tab")));
        // \line breaks the line, not the paragraph.
        QCOMPARE(doc.find(QStringLiteral("nuova")).block().position(), doc.find(QStringLiteral("ancora")).block().position());
        QVERIFY(!text.contains(QLatin1String("Prova")));   // document information
        QVERIFY(!text.contains(QLatin1String("0123")));    // picture data
        QVERIFY(!text.contains(QLatin1String("Riched"))); // generator
        // Either ending is accepted, since the document may or may not end with a paragraph break.
        QVERIFY(text.endsWith(QLatin1String("Fine\n")) || text.endsWith(QLatin1String("Fine")));

        const QTextCharFormat title = FormatAt(doc, QStringLiteral("Benvenuti"));
        QCOMPARE(title.fontWeight(), int(QFont::Bold));
        QCOMPARE(title.fontPointSize(), 18.0);
        QCOMPARE(title.fontFamilies().toStringList(), QStringList{QStringLiteral("Arial")});
        QCOMPARE(AlignmentOf(doc, QStringLiteral("Benvenuti")), Qt::AlignHCenter);

        QCOMPARE(FormatAt(doc, QStringLiteral("grassetto")).fontWeight(), int(QFont::Bold));
        QVERIFY(FormatAt(doc, QStringLiteral("Testo")).fontWeight() != int(QFont::Bold));
        QCOMPARE(FormatAt(doc, QStringLiteral("Testo")).fontPointSize(), 10.0);
        QVERIFY(FormatAt(doc, QStringLiteral("corsivo")).fontItalic());
        QVERIFY(!FormatAt(doc, QStringLiteral("grassetto")).fontItalic());
        QVERIFY(FormatAt(doc, QStringLiteral("sottolineato")).fontUnderline());
        QCOMPARE(AlignmentOf(doc, QStringLiteral("Testo")), Qt::AlignLeft);

        QCOMPARE(FormatAt(doc, QStringLiteral("Rosso")).foreground().color(), QColor(255, 0, 0));
        QCOMPARE(FormatAt(doc, QStringLiteral("Blu")).foreground().color(), QColor(0, 0, 255));
        QCOMPARE(FormatAt(doc, QStringLiteral("Evidenziato")).background().color(), QColor(255, 255, 0));
        // Text without a highlight carries no background property at all, not merely a transparent
        // one.
        QVERIFY(!FormatAt(doc, QStringLiteral("Blu")).hasProperty(QTextFormat::BackgroundBrush));

        QCOMPARE(AlignmentOf(doc, QStringLiteral("A destra")), Qt::AlignRight);
        QCOMPARE(FormatAt(doc, QStringLiteral("A destra")).fontFamilies().toStringList(),
                 QStringList{QStringLiteral("Times New Roman")});
        QCOMPARE(FormatAt(doc, QStringLiteral("A destra")).fontPointSize(), 14.0);
        QCOMPARE(AlignmentOf(doc, QStringLiteral("perché")), Qt::AlignJustify);
        QCOMPARE(FormatAt(doc, QStringLiteral("perché")).fontFamilies().toStringList(),
                 QStringList{QStringLiteral("Verdana")});
        QCOMPARE(AlignmentOf(doc, QStringLiteral("Fine")), Qt::AlignHCenter);
    }

    void loadFromFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::newRow("rich text") << Sample("sfondo.rtf")
                                   << QStringLiteral("Casvento Stato Ordini\nDigitare il codice cliente e premere "
                                                     "Invio per vedere gli ordini non ancora evasi.\nLa libreria è "
                                                     "aperta dal lunedì al sabato.\n");
        // LoadFromFile also takes plain text. The row expects its bytes read as Windows-1252 and
        // its CRLF ends read as single line breaks.
        QTest::newRow("plain text in 1252") << Sample("plain.txt")
                                            << QStringLiteral("Orario del negozio: lunedì - sabato\r\nPiù libri "
                                                              "per tutti € 5\r\n")
                                                   .replace(QLatin1String("\r\n"), QLatin1String("\n"));
        // A file cut short raises nothing and shows the text up to the cut.
        QTest::newRow("truncated shows what it can") << Sample("truncated.rtf")
                                                     << QStringLiteral("Benvenuti alla Libreria\nTesto grassetto, "
                                                                       "corsivo e sottolineato.\nRosso Bl");
        QTest::newRow("cut in an escape") << Sample("cutescape.rtf") << QStringLiteral("Testo bold");
    }
    void loadFromFile()
    {
        QFETCH(QString, file);
        QFETCH(QString, text);
        TRichEdit edit;
        edit.LoadFromFile(file);
        QCOMPARE(edit.toPlainText(), text);
        // Loading leaves the editor editable.
        QVERIFY(!edit.isReadOnly());
    }

    // A shown view used to lay its text out again after every piece: a
    // megabyte of random bytes took over half a minute, now about a second.
    void largeFileLoadsAtOnce()
    {
        QTemporaryDir dir;
        QByteArray data("{\\rtf1 ");
        // A fixed seed gives the same megabyte on every run.
        QRandomGenerator rng(7);
        // Random bytes include braces and backslashes, so the reader meets unbalanced groups and
        // meaningless control words throughout.
        while (data.size() < 1024 * 1024)
            data += char(rng.bounded(256));
        const QString path = dir.filePath(QStringLiteral("sfondo.rtf"));
        WriteTestFile(path, data);
        TRichEdit edit;
        edit.resize(800, 500);
        edit.show();
        QElapsedTimer clock;
        clock.start();
        edit.LoadFromFile(path);
        // The elapsed milliseconds are printed if the eight-second bound is exceeded.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        // Most of the megabyte must come through as document characters rather than be dropped.
        QVERIFY(edit.document()->characterCount() > 900 * 1024);
        // A second file replaces the first.
        edit.LoadFromFile(Sample("sfondo.rtf"));
        QVERIFY(edit.toPlainText().startsWith(QStringLiteral("Casvento Stato Ordini\n")));
    }

    void unreadableFileRaisesAndKeepsTheContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        // Each reason is the system's error text, which the message places after the quoted path.
        QTest::newRow("missing") << "manca.rtf" << "No such file or directory";
        QTest::newRow("a folder") << "cartella" << "Is a directory";
    }
    void unreadableFileRaisesAndKeepsTheContent()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // The folder is made for both rows, but only the "a folder" row opens it.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cartella")));
        const QString path = dir.filePath(name);
        TRichEdit edit;
        edit.setPlainText(QStringLiteral("prima"));
        try {
            edit.LoadFromFile(path);
            QFAIL("loaded");
        } catch (const EFOpenError &e) {
            QCOMPARE(e.Message, QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
        }
        // A failed load leaves the earlier text in place.
        QCOMPARE(edit.toPlainText(), QStringLiteral("prima"));
    }

    void deepNestingIsBounded()
    {
        // One hundred thousand nested groups surround x; the test expects x and the y after them
        // to come through.
        QByteArray rtf("{\\rtf1 ");
        rtf += QByteArray(100000, '{') + "x" + QByteArray(100000, '}') + "y}";
        QCOMPARE(TextOf(rtf), QStringLiteral("xy"));
    }
};

CASVENTO_TEST_MAIN(TestPlatformRichEdit)
#include "tst_platform_richedit.moc"
