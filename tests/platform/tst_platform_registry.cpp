/*
 * Exercises TRegistry, which keeps HKEY_CURRENT_USER keys and values in a JSON store file under
 * XDG_CONFIG_HOME. initTestCase points that variable at a temporary folder before any TRegistry
 * call, and init deletes the store before each test so every test starts from an empty registry.
 * The tests cover case-insensitive lookup of paths and values, persistence between objects, the
 * messages raised as ERegistryException, and how a write that cannot reach the disk or a store
 * that cannot be parsed is handled.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/exceptions.h"
#include "platform/registry.h"
#include "support/files.h"
#include "support/testmain.h"

class TestPlatformRegistry : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;

    // Runs action and returns the Message of any ERegistryException it throws, or an empty string
    // when nothing is thrown. Other exception types pass through to the test.
    static QString errorOf(const std::function<void()> &action)
    {
        try {
            action();
        } catch (const ERegistryException &e) {
            return e.Message;
        }
        return {};
    }

private slots:
    // Must run before any TRegistry use, so that StoreFileName resolves inside m_config.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit()); }
    // Only the store file is removed; its folder may remain between tests.
    void init() { QFile::remove(TRegistry::StoreFileName(HKEY_CURRENT_USER)); }

    void storeLivesUnderTheConfigFolder()
    {
        QCOMPARE(TRegistry::StoreFileName(HKEY_CURRENT_USER), m_config.filePath(QStringLiteral("Brenvola-registry/HKCU.json")));
    }

    void roundTripAcrossObjects()
    {
        {
            TRegistry reg;
            // On an empty store, OpenKey with false creates nothing and fails, while with true it
            // creates the key and every missing parent. Leading and trailing backslashes are
            // accepted.
            QVERIFY(!reg.OpenKey(QStringLiteral("\\Software\\Brenvola\\Prog\\FMain\\"), false));
            QVERIFY(reg.OpenKey(QStringLiteral("\\Software\\Brenvola\\Prog\\FMain\\"), true));
            reg.WriteInteger(QStringLiteral("Width"), 120);
            reg.WriteInteger(QStringLiteral("Negative"), -5);
            reg.WriteString(QStringLiteral("Path"), QStringLiteral("c:\\Casvento\\Città"));
        }
        // The first object ended at the closing brace, so this new one must find the values in the
        // store.
        TRegistry reg;
        // Names compare without regard to case; parents exist once a child is made.
        QVERIFY(reg.KeyExists(QStringLiteral("\\software\\BRENVOLA")));
        QVERIFY(reg.OpenKey(QStringLiteral("\\SOFTWARE\\brenvola\\prog\\fmain"), false));
        // CurrentPath keeps the case each key had when it was created, not the case used to open
        // it, and has no leading backslash.
        QCOMPARE(reg.CurrentPath(), QStringLiteral("Software\\Brenvola\\Prog\\FMain"));
        QVERIFY(reg.ValueExists(QStringLiteral("WIDTH")));
        QVERIFY(!reg.ValueExists(QStringLiteral("Height")));
        QCOMPARE(reg.ReadInteger(QStringLiteral("width")), 120);
        QCOMPARE(reg.ReadInteger(QStringLiteral("Negative")), -5);
        QCOMPARE(reg.ReadString(QStringLiteral("Path")), QStringLiteral("c:\\Casvento\\Città"));
        // A missing value read as a string gives an empty string, whereas ReadInteger on a missing
        // value throws (see readErrors).
        QCOMPARE(reg.ReadString(QStringLiteral("Missing")), QString());
        // A relative path goes below the current key.
        QVERIFY(reg.OpenKey(QStringLiteral("DBGrid"), true));
        QCOMPARE(reg.CurrentPath(), QStringLiteral("Software\\Brenvola\\Prog\\FMain\\DBGrid"));
        reg.WriteInteger(QStringLiteral("Width"), 1);
        QVERIFY(reg.OpenKey(QStringLiteral("\\Software\\Brenvola\\Prog\\FMain"), false));
        // The parent's Width is still 120; the Width written under DBGrid is a separate value.
        QCOMPARE(reg.ReadInteger(QStringLiteral("Width")), 120);
    }

    // Every row stores V as its kind says and then reads it with ReadInteger. The message depends
    // on size as well as type: four binary bytes or a one-character string give the type error,
    // while eight bytes or a two-character string give the failure to get data.
    void readErrors_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing") << "missing" << "Failed to get data for 'V'";
        QTest::newRow("long text") << "text 12" << "Failed to get data for 'V'";
        QTest::newRow("one-character text") << "text 1" << "Invalid data type for 'V'";
        QTest::newRow("four binary bytes") << "binary 4" << "Invalid data type for 'V'";
        QTest::newRow("eight binary bytes") << "binary 8" << "Failed to get data for 'V'";
    }

    void readErrors()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        TRegistry reg;
        QVERIFY(reg.OpenKey(QStringLiteral("\\Test"), true));
        if (kind == QLatin1String("text 12"))
            reg.WriteString(QStringLiteral("V"), QStringLiteral("12"));
        else if (kind == QLatin1String("text 1"))
            reg.WriteString(QStringLiteral("V"), QStringLiteral("1"));
        else if (kind.startsWith(QLatin1String("binary")))
            reg.WriteBinaryData(QStringLiteral("V"), QByteArray(kind.section(' ', 1).toInt(), '\1'));
        QCOMPARE(errorOf([&] { reg.ReadInteger(QStringLiteral("V")); }), error);
    }

    void readingADwordAsTextIsATypeError()
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(QStringLiteral("\\Test"), true));
        reg.WriteInteger(QStringLiteral("V"), 3);
        QCOMPARE(errorOf([&] { reg.ReadString(QStringLiteral("V")); }), QStringLiteral("Invalid data type for 'V'"));
    }

    // While refused exists, the new value cannot be written and a new key cannot be created.
    // Afterwards a fresh object shows the store as it was before: Kept survives, and neither New
    // nor \Other was saved.
    void aRefusedWriteKeepsTheEarlierStore()
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(QStringLiteral("\\Test"), true));
        reg.WriteInteger(QStringLiteral("Kept"), 1);
        QString error;
        bool opened = true;
        {
            const NoFileGrowth refused;
            error = errorOf([&] { reg.WriteInteger(QStringLiteral("New"), 2); });
            opened = reg.OpenKey(QStringLiteral("\\Other"), true);
        }
        QCOMPARE(error, QStringLiteral("Failed to set data for 'New'"));
        QVERIFY(!opened);
        TRegistry again;
        QVERIFY(again.OpenKey(QStringLiteral("\\Test"), false));
        QCOMPARE(again.ReadInteger(QStringLiteral("Kept")), 1);
        QVERIFY(!again.ValueExists(QStringLiteral("New")));
        QVERIFY(!again.KeyExists(QStringLiteral("\\Other")));
    }

    // Both hold for root too.
    void aStoreInTheWayOfWritingRaises_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("a folder named as the store") << "folder";
        QTest::newRow("a file as the store's parent") << "file parent";
    }
    // Either a folder stands where the store file would go, or a plain file stands where its
    // folder would go. In both cases OpenKey with create fails and WriteInteger throws.
    void aStoreInTheWayOfWritingRaises()
    {
        QFETCH(QString, obstacle);
        const QString name = TRegistry::StoreFileName(HKEY_CURRENT_USER);
        const QString folder = QFileInfo(name).absolutePath();
        // The store folder is removed first so the obstacle can take its place.
        QDir(folder).removeRecursively();
        if (obstacle == QLatin1String("folder")) {
            QDir().mkpath(name);
        } else {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        TRegistry reg;
        QVERIFY(!reg.OpenKey(QStringLiteral("\\Test"), true));
        const QString error = errorOf([&] { reg.WriteInteger(QStringLiteral("V"), 1); });
        // Cleanup runs before the comparison, because a failing QCOMPARE returns from the slot and
        // would leave the obstacle for later tests. Both removals are tried, since only one kind
        // of obstacle exists.
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        QCOMPARE(error, QStringLiteral("Failed to set data for 'V'"));
    }

    // A store whose text does not parse is kept, byte for byte, under its own name plus
    // ".unreadable". Writing then succeeds, and the new value reads back.
    void anUnreadableStoreIsSetAsideNotOverwritten()
    {
        const QString name = TRegistry::StoreFileName(HKEY_CURRENT_USER);
        QDir().mkpath(QFileInfo(name).absolutePath());
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ half");
        file.close();
        TRegistry reg;
        QVERIFY(reg.OpenKey(QStringLiteral("\\Test"), true));
        reg.WriteInteger(QStringLiteral("V"), 1);
        QFile aside(name + QStringLiteral(".unreadable"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("{ half"));
        QCOMPARE(reg.ReadInteger(QStringLiteral("V")), 1);
    }
};

CASVENTO_TEST_MAIN(TestPlatformRegistry)
#include "tst_platform_registry.moc"
