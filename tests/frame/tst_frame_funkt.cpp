/*
 * Tests the FunKT helpers for copying files, deriving names from the program path, reading the
 * computer and user names, and moving a file to the trash. All tests share one temporary folder
 * for the life of the test object, so each test uses its own file names. cleanup() clears the
 * program path and workstation name overrides after every test, so later tests read the system's
 * values.
 */
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "frame/funkt.h"
#include "support/files.h"
#include "support/testmain.h"


class TestFrameFunKT : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void cleanup()
    {
        FunKT::SetProgramPathForTests({});
        FunKT::SetWorkstationNamesForTests({}, {});
    }

    // When the target is a folder, the file lands inside it under its own name, and the old,
    // longer content must be fully replaced rather than partly overwritten.
    void copyIntoAFolderOverwrites()
    {
        const QString source = m_dir.filePath(QStringLiteral("a.Ini"));
        WriteTestFile(source, "new");
        QDir(m_dir.path()).mkpath(QStringLiteral("into"));
        WriteTestFile(m_dir.filePath(QStringLiteral("into/a.Ini")), "old and longer");
        SetModified(source, QDateTime(QDate(2020, 5, 6), QTime(7, 8, 10)));

        QVERIFY(FunKT::CopyFileTo(source, m_dir.filePath(QStringLiteral("into"))));
        QCOMPARE(ReadTestFile(m_dir.filePath(QStringLiteral("into/a.Ini"))), QByteArray("new"));
        // Like a Windows copy, the last-write time comes along.
        QCOMPARE(QFileInfo(m_dir.filePath(QStringLiteral("into/a.Ini"))).lastModified(),
                 QDateTime(QDate(2020, 5, 6), QTime(7, 8, 10)));
    }

    void readOnlySourceKeepsTimeAndPermissions()
    {
        const QString source = m_dir.filePath(QStringLiteral("ro.Ini"));
        WriteTestFile(source, "ro");
        SetModified(source, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8)));
        // The source is made read-only for everyone; the copy must carry both these bits and the
        // modification time.
        const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        QVERIFY(QFile::setPermissions(source, readOnly));
        const QString target = m_dir.filePath(QStringLiteral("ro-copy.Ini"));

        QVERIFY(FunKT::CopyFileTo(source, target));
        QCOMPARE(QFileInfo(target).lastModified(), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8)));
        // The mode's bits, not what the running user may do (root may write anything).
        const QFile::Permissions userBits = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
        QCOMPARE(QFileInfo(target).permissions() & ~userBits, readOnly);
    }

    void copyToANewOrRelativeName()
    {
        const QString source = m_dir.filePath(QStringLiteral("b.Ini"));
        WriteTestFile(source, "b");
        QVERIFY(FunKT::CopyFileTo(source, m_dir.filePath(QStringLiteral("fresh.Ini"))));
        QCOMPARE(ReadTestFile(m_dir.filePath(QStringLiteral("fresh.Ini"))), QByteArray("b"));

        // The relative target is resolved against the current folder, which is put back before any
        // check so that a failing check cannot leave it changed.
        const QString saved = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        // sub does not exist, yet the copy must succeed and land as rel.Ini, so the .. is resolved
        // without needing sub.
        const bool copied = FunKT::CopyFileTo(source, QStringLiteral("sub/../rel.Ini"));
        QDir::setCurrent(saved);
        QVERIFY(copied);
        QCOMPARE(ReadTestFile(m_dir.filePath(QStringLiteral("rel.Ini"))), QByteArray("b"));
    }

    void failedCopiesReturnFalse()
    {
        // A missing source, a folder as the source and a target inside a missing folder each give
        // false.
        QVERIFY(!FunKT::CopyFileTo(m_dir.filePath(QStringLiteral("none.Ini")), m_dir.filePath(QStringLiteral("x.Ini"))));
        QVERIFY(!FunKT::CopyFileTo(m_dir.path(), m_dir.filePath(QStringLiteral("x.Ini"))));
        WriteTestFile(m_dir.filePath(QStringLiteral("c.Ini")), "c");
        QVERIFY(!FunKT::CopyFileTo(m_dir.filePath(QStringLiteral("c.Ini")), m_dir.filePath(QStringLiteral("no/such/x.Ini"))));
        // The first two failures leave no x.Ini behind.
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("x.Ini"))));
    }

    void aRefusedCopyKeepsTheTarget()
    {
        const QString source = m_dir.filePath(QStringLiteral("d.Ini"));
        WriteTestFile(source, "new content");
        const QString target = m_dir.filePath(QStringLiteral("d-copy.Ini"));
        WriteTestFile(target, "old");
        bool copied = true;
        {
            const NoFileGrowth refused;
            // The copy runs while the guard is alive and must report failure.
            copied = FunKT::CopyFileTo(source, target);
        }
        QVERIFY(!copied);
        // A failed copy leaves the old target content as it was.
        QCOMPARE(ReadTestFile(target), QByteArray("old"));
    }

    void appName_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("appName");
        // When the file name has an extension, four characters are cut from its end whatever the
        // extension's length: Prog.e gives Pr and a.ex gives an empty name, while a dot in the
        // folder does not count.
        QTest::newRow("Prog.exe") << "/shop/Prog.exe" << "Prog";
        QTest::newRow("Prog.e") << "/shop/Prog.e" << "Pr";
        QTest::newRow("a.ex") << "/shop/a.ex" << "";
        QTest::newRow("no extension") << "/shop/Casvento_Pelmora" << "Casvento_Pelmora";
        QTest::newRow("dot in the folder") << "/shop.v2/Prog" << "Prog";
    }

    void appName()
    {
        QFETCH(QString, program);
        QFETCH(QString, appName);
        FunKT::SetProgramPathForTests(program);
        QCOMPARE(FunKT::GetAppName(), appName);
    }

    void changeFileExt()
    {
        QCOMPARE(FunKT::ChangeFileExt(QStringLiteral("/shop/Prog.exe"), QStringLiteral(".Ini")), QStringLiteral("/shop/Prog.Ini"));
        QCOMPARE(FunKT::ChangeFileExt(QStringLiteral("/shop.v2/Prog"), QStringLiteral(".Ini")), QStringLiteral("/shop.v2/Prog.Ini"));
        // An empty extension strips the old one without adding anything.
        QCOMPARE(FunKT::ChangeFileExt(QStringLiteral("/shop/Prog.exe"), QString()), QStringLiteral("/shop/Prog"));
    }

    // The Windows buffers hold 15 characters of computer name and 80 of user
    // name; a longer name gives empty text.
    void workstationNameLimits_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("whole");
        // Fifteen characters are kept, sixteen give empty text, and an empty name stays empty.
        QTest::newRow("15") << QByteArray(15, 'c') << true;
        QTest::newRow("16") << QByteArray(16, 'c') << false;
        QTest::newRow("empty") << QByteArray() << true;
    }
    void workstationNameLimits()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, whole);
        FunKT::SetWorkstationNamesForTests(name, QByteArray("user"));
        QCOMPARE(FunKT::GetComputerNameStr(), whole ? QString::fromLatin1(name) : QString());
    }

    void userNameLimits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("whole");
        QTest::newRow("80") << QString(80, QLatin1Char('u')) << true;
        QTest::newRow("81") << QString(81, QLatin1Char('u')) << false;
        // Characters count, not the bytes of their encoding.
        QTest::newRow("80 accented") << QString(80, QChar(0xE8)) << true;
        QTest::newRow("81 accented") << QString(81, QChar(0xE8)) << false;
    }
    void userNameLimits()
    {
        QFETCH(QString, name);
        QFETCH(bool, whole);
        FunKT::SetWorkstationNamesForTests(QByteArray("host"), name.toUtf8());
        QCOMPARE(FunKT::GetUserNameStr(), whole ? name : QString());
    }

    void systemNamesAreRead()
    {
        // The overrides are cleared, so these are the system's own names.
        QVERIFY(!FunKT::GetUserNameStr().isEmpty());
        char host[256] = {};
        // One byte is held back, so the zero-filled buffer always ends in a zero even if the name
        // is cut short.
        gethostname(host, sizeof host - 1);
        // A host name longer than 15 characters gives empty text, so only shorter names are
        // compared.
        if (qstrlen(host) <= 15)
            QCOMPARE(FunKT::GetComputerNameStr(), QString::fromLatin1(host));
    }

    void deleteToRecycleBinMovesToTheTrash()
    {
        QTemporaryDir data;
        // XDG_DATA_HOME points into a temporary folder so that the trash used is a throwaway one,
        // and the guard unsets it on every exit from the test.
        const auto noDataHome = qScopeGuard([] { qunsetenv("XDG_DATA_HOME"); });
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        const QString name = m_dir.filePath(QStringLiteral("Casvento_Pelmora_5.30.exe"));
        WriteTestFile(name, "installer");
        QVERIFY(FunKT_Ridotto::DeleteToRecycleBin(name));
        QVERIFY(!QFile::exists(name));
        // A second call, with the file already gone, returns false.
        QVERIFY(!FunKT_Ridotto::DeleteToRecycleBin(name));
    }
};

CASVENTO_TEST_MAIN(TestFrameFunKT)
#include "tst_frame_funkt.moc"
