/*
 * Data-driven checks of two helpers from platform/process.h. CommandLineToArgv splits one
 * command-line string into a list of arguments. WindowsErrorFromErrno turns an errno value,
 * together with the path involved, into a Windows error code. Each *_data slot lists input and
 * expected rows, and the slot of the same name fetches each row and compares.
 */
#include "platform/process.h"
#include "support/testmain.h"

class TestPlatformProcess : public QObject
{
    Q_OBJECT
private slots:
    void commandLineToArgv_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QStringList>("expected");
        // An empty command line gives no elements at all, not one empty program name.
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("words") << QStringLiteral("prog a  b\tc") << QStringList{"prog", "a", "b", "c"};
        QTest::newRow("quoted program with blank") << QStringLiteral("\"/opt/my app/run\" x")
                                                   << QStringList{"/opt/my app/run", "x"};
        // The program takes no backslash escapes: it ends at the next quote.
        QTest::newRow("program backslash quote") << QStringLiteral("\"a\\\" b") << QStringList{"a\\", "b"};
        // Without quotes, the program name stops at the first blank, even inside a path.
        QTest::newRow("unquoted program ends at blank") << QStringLiteral("/opt/my app/run")
                                                        << QStringList{"/opt/my", "app/run"};
        // A leading blank ends the program name at once, so the first element is empty.
        QTest::newRow("leading blank: empty program") << QStringLiteral(" prog") << QStringList{"", "prog"};
        QTest::newRow("quoted argument") << QStringLiteral("p \"a b\" c") << QStringList{"p", "a b", "c"};
        // Quotes may open and close inside a word. The pieces join into one argument and the quote
        // characters disappear.
        QTest::newRow("quote inside word") << QStringLiteral("p d\"e f\"g h") << QStringList{"p", "de fg", "h"};
        // Backslashes not followed by a quote stay as written: three in, three out.
        QTest::newRow("backslashes alone are literal") << QStringLiteral("p a\\\\\\b") << QStringList{"p", "a\\\\\\b"};
        // Three backslashes then a quote: the first two become one backslash and the third turns
        // the quote into a literal quote, giving one argument a\"b.
        QTest::newRow("odd backslashes escape the quote") << QStringLiteral("p a\\\\\\\"b c")
                                                          << QStringList{"p", "a\\\"b", "c"};
        // Four backslashes then a quote: they halve to two, and the quote opens a quoted span that
        // takes in the blank before c.
        QTest::newRow("even backslashes halve, quote opens") << QStringLiteral("p a\\\\\\\\\"b c\" d")
                                                             << QStringList{"p", "a\\\\b c", "d"};
        QTest::newRow("empty quoted argument") << QStringLiteral("p \"\" x") << QStringList{"p", "", "x"};
        // The row name holds the rule: three quotes in a row yield one literal quote, so """x"""
        // gives "x".
        QTest::newRow("three quotes give one") << QStringLiteral("p \"\"\"x\"\"\"") << QStringList{"p", "\"x\""};
        QTest::newRow("trailing blanks") << QStringLiteral("p a  ") << QStringList{"p", "a"};
    }
    void commandLineToArgv()
    {
        QFETCH(QString, commandLine);
        QFETCH(QStringList, expected);
        QCOMPARE(CommandLineToArgv(commandLine), expected);
    }

    void errnoToWindowsError_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("path");
        QTest::addColumn<uint>("expected");
        // Both ENOENT rows expect different codes depending on the path: the first names a file in
        // an existing folder, the second a file under a folder that does not exist.
        QTest::newRow("file missing") << ENOENT << QStringLiteral("/tmp/casvento-none") << uint(ERROR_FILE_NOT_FOUND);
        QTest::newRow("folder missing") << ENOENT << QStringLiteral("/casvento-none/x") << uint(ERROR_PATH_NOT_FOUND);
        QTest::newRow("access") << EACCES << QStringLiteral("/tmp/x") << uint(ERROR_ACCESS_DENIED);
        QTest::newRow("not a program") << ENOEXEC << QStringLiteral("/tmp/x") << uint(ERROR_BAD_EXE_FORMAT);
    }
    void errnoToWindowsError()
    {
        QFETCH(int, error);
        QFETCH(QString, path);
        QFETCH(uint, expected);
        // The fetched uint is compared as uint32_t.
        QCOMPARE(WindowsErrorFromErrno(error, path), uint32_t(expected));
    }
};

CASVENTO_TEST_MAIN(TestPlatformProcess)
#include "tst_platform_process.moc"
