/*
 * Tests how TFormKT sets up program-wide state and keeps window placement. Each test points the
 * program path at a fresh temporary folder in init(), so ProgramIniName, the Prog_LCN_<id>.Ini
 * terminal file and the registry root are all derived from that folder. ResetFormKTGlobals() runs
 * before and after each test so that objects made once per program are built again. Forms come
 * from makeForm(), which sets the name and border style before Create(). RecordingForm logs its
 * handler calls, which checks that derived FormCreate and FormDestroy run and that a throwing
 * create is reported rather than fatal.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QScopedValueRollback>
#include <QTemporaryDir>

#include "frame/formkt.h"
#include "frame/funkt.h"
#include "platform/exceptions.h"
#include "platform/formatsettings.h"
#include "platform/formstorage.h"
#include "platform/registry.h"
#include "support/files.h"
#include "support/testmain.h"

namespace {
// A window that records what its handlers saw, as the main window would.
class RecordingForm : public TFormKT
{
public:
    // The log is borrowed, not owned: the caller's list must outlive the form, because FormDestroy
    // writes to it from the destructor.
    explicit RecordingForm(QStringList *log) : m_log(log) {}
    // Destroy() is called here, in the derived destructor, so the FormDestroy override still
    // dispatches to this class and m_ownName is still alive; once the base destructor runs,
    // virtual calls reach only the base version.
    ~RecordingForm() override { Destroy(); }
    void FormCreate(QObject *sender) override
    {
        // The base handler runs first, so the log line and any throw come after TFormKT's own
        // creation steps.
        TFormKT::FormCreate(sender);
        *m_log << QStringLiteral("create ") + m_ownName;
        // The throw comes after logging, so the failing-create test sees both the log entry and
        // the reported message.
        if (ThrowOnCreate)
            throw EDatabaseError(QStringLiteral("no database"));
    }
    void FormDestroy(QObject *sender) override
    {
        TFormKT::FormDestroy(sender);
        *m_log << QStringLiteral("destroy ") + m_ownName; // a derived member, still alive
    }
    // Set before Create() to make FormCreate throw an EDatabaseError with the message "no
    // database".
    bool ThrowOnCreate = false;

private:
    QStringList *m_log;
    QString m_ownName = QStringLiteral("Recording");
};

// Strictly increasing modification times used to rank sibling terminal files; kNewest goes to
// entries that must be passed over, so a wrong pick shows up as their content.
const QDateTime kOld(QDate(2020, 1, 1), QTime(9, 0, 0));
const QDateTime kNewer(QDate(2021, 1, 1), QTime(9, 0, 0));
const QDateTime kNewest(QDate(2022, 1, 1), QTime(9, 0, 0));
} // namespace

class TestFrameFormKT : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;
    // Recreated in each init(), so every test starts with an empty program folder, while m_config
    // lasts the whole run.
    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Name and border style are set before Create(), since placement is stored under the object
    // name and the border style decides whether placement is kept at all.
    std::unique_ptr<TFormKT> makeForm(const QString &name = QStringLiteral("FMain"),
                                      TFormBorderStyle border = bsSizeable)
    {
        auto form = std::make_unique<TFormKT>();
        form->setObjectName(name);
        form->SetBorderStyle(border);
        form->Create();
        return form;
    }

private slots:
    // Points XDG_CONFIG_HOME at a throwaway folder once for the whole run, before any form is
    // made.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit()); }

    void init()
    {
        // A new folder per test, then the program path inside it: every ini name is derived from
        // that path when the first form is created.
        m_dir = std::make_unique<QTemporaryDir>();
        FunKT::SetProgramPathForTests(path(QStringLiteral("Prog.exe")));
        // Program-wide objects are made only once, so clearing them makes this test's first form
        // build them again from the new path.
        ResetFormKTGlobals();
        // Removes the user store so placements saved by an earlier test are not read back.
        QFile::remove(TRegistry::StoreFileName(HKEY_CURRENT_USER));
    }

    void cleanup()
    {
        // Globals and test overrides are cleared so nothing set here leaks into the next test.
        ResetFormKTGlobals();
        FunKT::SetProgramPathForTests({});
        FunKT::SetWorkstationNamesForTests({}, {});
    }

    // Only the value 1 selects the user name as terminal id; section and key match whatever their
    // case and 0x1 counts as 1, while 0, 2, -1, text, a missing key or a missing file fall back to
    // the computer name.
    void terminalIdentification_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("byUser");
        QTest::newRow("1") << QByteArray("[Impostazioni]\r\nTerminalIdentification=1\r\n") << true;
        QTest::newRow("0x1") << QByteArray("[IMPOSTAZIONI]\r\nterminalidentification=0x1\r\n") << true;
        QTest::newRow("0") << QByteArray("[Impostazioni]\r\nTerminalIdentification=0\r\n") << false;
        QTest::newRow("2") << QByteArray("[Impostazioni]\r\nTerminalIdentification=2\r\n") << false;
        QTest::newRow("-1") << QByteArray("[Impostazioni]\r\nTerminalIdentification=-1\r\n") << false;
        QTest::newRow("text") << QByteArray("[Impostazioni]\r\nTerminalIdentification=uno\r\n") << false;
        QTest::newRow("missing key") << QByteArray("[Impostazioni]\r\n") << false;
        QTest::newRow("no file") << QByteArray() << false;
    }

    void terminalIdentification()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, byUser);
        // Fixed computer and user names make the expected id predictable.
        FunKT::SetWorkstationNamesForTests(QByteArray("BANCO-1"), QByteArray("mario"));
        // The no-file row writes nothing, so Prog.Ini is absent.
        if (!ini.isEmpty())
            WriteTestFile(path(QStringLiteral("Prog.Ini")), ini);
        auto form = makeForm();
        QCOMPARE(ProgramIniName, path(QStringLiteral("Prog.Ini")));
        const QString id = byUser ? QStringLiteral("mario") : QStringLiteral("BANCO-1");
        QCOMPARE(TerminalId, id);
        // The terminal file sits next to the program and is named Prog_LCN_ plus the chosen id
        // plus .Ini.
        QCOMPARE(TerminalIniName, path(QStringLiteral("Prog_LCN_") + id + QStringLiteral(".Ini")));
        QVERIFY(TerminalIni);
        QCOMPARE(TerminalIni->FileName(), TerminalIniName);
        QVERIFY(!QFile::exists(path(QStringLiteral("Prog.Ini"))) || !ini.isEmpty()); // never written
    }

    // Other_LCN_D.Ini and Prog_LCN_E.txt carry kNewest but are passed over, so the copy must hold
    // B, which is newer than A and C.
    void siblingCopyTakesTheNewest()
    {
        WriteTestFile(path(QStringLiteral("Prog_LCN_A.Ini")), "A");
        WriteTestFile(path(QStringLiteral("Prog_LCN_B.Ini")), "B");
        WriteTestFile(path(QStringLiteral("prog_lcn_C.ini")), "C");
        WriteTestFile(path(QStringLiteral("Other_LCN_D.Ini")), "D");
        WriteTestFile(path(QStringLiteral("Prog_LCN_E.txt")), "E");
        SetModified(path(QStringLiteral("Prog_LCN_A.Ini")), kOld);
        SetModified(path(QStringLiteral("Prog_LCN_B.Ini")), kNewer);
        SetModified(path(QStringLiteral("prog_lcn_C.ini")), kOld);
        SetModified(path(QStringLiteral("Other_LCN_D.Ini")), kNewest);
        SetModified(path(QStringLiteral("Prog_LCN_E.txt")), kNewest);
        auto form = makeForm();
        QCOMPARE(ReadTestFile(TerminalIniName), QByteArray("B"));
    }

    void equalTimesKeepTheFirstListed()
    {
        // 10:00:00 and 10:00:01 share one two-second step.
        WriteTestFile(path(QStringLiteral("Prog_LCN_X.Ini")), "X");
        WriteTestFile(path(QStringLiteral("Prog_LCN_Y.Ini")), "Y");
        WriteTestFile(path(QStringLiteral("Prog_LCN_Z.Ini")), "Z");
        SetModified(path(QStringLiteral("Prog_LCN_X.Ini")), QDateTime(QDate(2021, 3, 3), QTime(10, 0, 0)));
        SetModified(path(QStringLiteral("Prog_LCN_Y.Ini")), QDateTime(QDate(2021, 3, 3), QTime(10, 0, 1)));
        SetModified(path(QStringLiteral("Prog_LCN_Z.Ini")), kOld);
        // Takes the first entry other than Z in the folder's unsorted listing; Z is old and never
        // wins.
        QString first;
        for (const QString &name : QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted))
            if (first.isEmpty() && name != QLatin1String("Prog_LCN_Z.Ini"))
                first = name;
        auto form = makeForm();
        // With X and Y tied in packed time, the first of them listed must be the one copied.
        QCOMPARE(ReadTestFile(TerminalIniName), ReadTestFile(path(first)));
    }

    void packedTimesCompareAsTheFileSystemStoresThem()
    {
        // The earliest packable moment gives 0x00210000, an odd second packs the same as the even
        // second before it, and a time before 1980 packs to 0.
        QCOMPARE(PackedDosDateTime(QDateTime(QDate(1980, 1, 1), QTime(0, 0, 0))), int32_t(0x00210000));
        QCOMPARE(PackedDosDateTime(QDateTime(QDate(2021, 3, 3), QTime(10, 0, 1))),
                 PackedDosDateTime(QDateTime(QDate(2021, 3, 3), QTime(10, 0, 0))));
        QCOMPARE(PackedDosDateTime(QDateTime(QDate(1979, 12, 31), QTime(23, 0, 0))), 0);
        // From 2044 the packed value is negative and never wins the comparison.
        QVERIFY(PackedDosDateTime(QDateTime(QDate(2044, 1, 1), QTime(0, 0, 0))) < 0);
    }

    // A matching folder that is newest means no file is copied: the older file A is not used
    // instead, yet TerminalIni is still made.
    void theNewestBeingAFolderCopiesNothing()
    {
        WriteTestFile(path(QStringLiteral("Prog_LCN_A.Ini")), "A");
        SetModified(path(QStringLiteral("Prog_LCN_A.Ini")), kOld);
        QDir(m_dir->path()).mkdir(QStringLiteral("Prog_LCN_Folder.Ini"));
        SetModified(path(QStringLiteral("Prog_LCN_Folder.Ini")), kNewest);
        auto form = makeForm();
        QVERIFY(!QFile::exists(TerminalIniName));
        QVERIFY(TerminalIni);
    }

    void anExistingWorkstationFileIsNeverOverwritten()
    {
        // Built from the real computer name, since cleanup() cleared the test names; this file is
        // older than Prog_LCN_Other.Ini and must still be kept as it is.
        const QString mine = path(QStringLiteral("Prog_LCN_") + FunKT::GetComputerNameStr() + QStringLiteral(".Ini"));
        WriteTestFile(mine, "mine");
        SetModified(mine, kOld);
        WriteTestFile(path(QStringLiteral("Prog_LCN_Other.Ini")), "other");
        SetModified(path(QStringLiteral("Prog_LCN_Other.Ini")), kNewest);
        auto form = makeForm();
        QCOMPARE(TerminalIniName, mine);
        QCOMPARE(ReadTestFile(mine), QByteArray("mine"));
    }

    void noSiblingCreatesNoFile()
    {
        // An empty folder stays empty: neither a terminal file nor Prog.Ini is written.
        auto form = makeForm();
        QVERIFY(!QFile::exists(TerminalIniName));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
    }

    void namesFollowTheProgramFile()
    {
        // Other.exe gives Other.Ini, the Other_LCN_ prefix and a registry root named after the
        // program.
        FunKT::SetProgramPathForTests(path(QStringLiteral("Other.exe")));
        auto form = makeForm();
        QCOMPARE(ProgramIniName, path(QStringLiteral("Other.Ini")));
        QVERIFY(TerminalIniName.startsWith(path(QStringLiteral("Other_LCN_"))));
        QCOMPARE(RegistryRoot, QStringLiteral("\\Software\\Brenvola\\Other\\"));

        // The names are made once per program, so the form is dropped and the globals cleared
        // before the program path changes.
        form.reset();
        ResetFormKTGlobals();
        // A program file with no extension keeps its whole name as the base.
        FunKT::SetProgramPathForTests(path(QStringLiteral("Casvento_Pelmora")));
        auto form2 = makeForm();
        QCOMPARE(ProgramIniName, path(QStringLiteral("Casvento_Pelmora.Ini")));
        QCOMPARE(RegistryRoot, QStringLiteral("\\Software\\Brenvola\\Casvento_Pelmora\\"));
    }

    void programWideObjectsAreMadeOnce()
    {
        // Prog.Ini first asks for the computer name. The second form is made after the file asks
        // for the user name and after the date format changes, yet it must still see the first
        // form's objects, id and saved format.
        WriteTestFile(path(QStringLiteral("Prog.Ini")), "[Impostazioni]\nTerminalIdentification=0\n");
        auto first = makeForm(QStringLiteral("First"));
        TIni *ini = ProgramIni;
        TRegistry *registry = FormRegistry;
        const QString id = TerminalId;
        WriteTestFile(path(QStringLiteral("Prog.Ini")), "[Impostazioni]\nTerminalIdentification=1\n");
        // The rollback puts the date format back when the test ends, even if a check fails.
        const QScopedValueRollback dateFormat(FormatSettings().ShortDateFormat, QStringLiteral("yyyy-MM-dd"));
        const QString saved = SavedShortDateFormat;
        auto second = makeForm(QStringLiteral("Second"));
        QCOMPARE(ProgramIni, ini);
        QCOMPARE(FormRegistry, registry);
        QCOMPARE(TerminalId, id);
        QCOMPARE(SavedShortDateFormat, saved);
    }

    void placementIsKeptUnderTheWindowName_data()
    {
        QTest::addColumn<QRect>("closedAt");
        QTest::addColumn<bool>("comesBackThere"); // else at the primary screen's corner, same size
        // A rect that only partly leaves the screen comes back as it was; the last two rows start
        // at points the test checks lie on no screen.
        QTest::newRow("on the screen") << QRect(100, 120, 500, 400) << true;
        QTest::newRow("reaching past the screen's edge") << QRect(700, 500, 500, 400) << true;
        QTest::newRow("on a screen that is gone") << QRect(3000, 2500, 500, 400) << false;
        QTest::newRow("on a screen that was on the left") << QRect(-1300, 120, 500, 400) << false;
    }

    void placementIsKeptUnderTheWindowName()
    {
        QFETCH(QRect, closedAt);
        QFETCH(bool, comesBackThere);
        // The rows need an available area of at least 800 by 600 on the primary screen and no
        // screen at either off-screen corner; both are checked before they are relied on.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(screen.contains(QPoint(799, 599)), "the test screen is smaller than the rows expect");
        QVERIFY(!QGuiApplication::screenAt(QPoint(3000, 2500)) && !QGuiApplication::screenAt(QPoint(-1300, 120)));
        {
            auto form = makeForm();
            form->setGeometry(closedAt);
            // Destroy() saves the placement; the registry is read after the form is gone.
            form->Destroy();
        }
        TRegistry reg;
        QVERIFY(reg.OpenKey(QStringLiteral("\\Software\\Brenvola\\Prog\\FMain"), false));
        QCOMPARE(reg.ReadInteger(QStringLiteral("Width")), 500);
        QCOMPARE(reg.ReadInteger(QStringLiteral("Left")), closedAt.left()); // stored as it was
        auto again = makeForm();
        // A moved form goes to the primary screen's available top-left with the closed size, for
        // example (0, 0, 500, 400) when that area starts at the origin.
        QCOMPARE(again->geometry(), comesBackThere ? closedAt : QRect(screen.topLeft(), closedAt.size()));
        QCOMPARE(again->windowState(), Qt::WindowNoState);
    }

    // The placement is saved once per close: a store that refuses writes
    // reports its failing value once, not again when the window ends.
    void aRefusingStoreReportsEachValueOnce()
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(QStringLiteral("\\Software\\Brenvola\\Prog\\FMain"), true));
        QStringList reported;
        // Exceptions the application reports go into reported; the rollback restores the previous
        // handler.
        const QScopedValueRollback handler(Application()->OnException);
        Application()->OnException = [&](const Exception &e) { reported << e.Message; };
        auto form = makeForm();
        // Shown first, so close() acts on a visible window.
        form->show();
        {
            // close() and Destroy() both run while the guard is alive, and the two together must
            // produce exactly one message, for the State value.
            const NoFileGrowth refused;
            form->close();
            form->Destroy();
        }
        QCOMPARE(reported, QStringList{QStringLiteral("Failed to set data for 'State'")});
    }

    void aMaximizedWindowComesBackMaximized()
    {
        {
            auto form = makeForm();
            form->setGeometry(100, 120, 500, 400);
            // Only close() is called before the form goes out of scope; the stored state must
            // still say maximized and keep the normal 500 by 400 size.
            form->showMaximized();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            form->close();
        }
        auto again = makeForm();
        QVERIFY(again->windowState() & Qt::WindowMaximized);
        // Leaving the maximized state must return to the normal size saved with it.
        again->showNormal();
        QCOMPARE(again->size(), QSize(500, 400));
    }

    void aBorderlessWindowKeepsNoPlacement()
    {
        {
            auto form = makeForm(QStringLiteral("Plain"), bsNone);
            // A borderless form's storage gets no options, so it neither saves nor loads
            // placement.
            QVERIFY(!form->JvFormStorage->Options);
            form->setGeometry(10, 20, 300, 200);
            form->Destroy();
        }
        TRegistry reg;
        // Either the key was never made or it holds no Width.
        QVERIFY(!reg.OpenKey(QStringLiteral("\\Software\\Brenvola\\Prog\\Plain"), false)
                || !reg.ValueExists(QStringLiteral("Width")));
        // Nor is a stored placement taken back.
        QVERIFY(reg.OpenKey(QStringLiteral("\\Software\\Brenvola\\Prog\\Plain"), true));
        // A stored Width of 333 is ignored, and the form keeps its design width of 794.
        reg.WriteInteger(QStringLiteral("Width"), 333);
        auto again = makeForm(QStringLiteral("Plain"), bsNone);
        QCOMPARE(again->width(), 794);
    }

    void designSizeComesBackOnShow_data()
    {
        QTest::addColumn<TFormBorderStyle>("border");
        QTest::addColumn<bool>("putBack");
        // Only bsSizeable keeps the size it was given; the other three styles put the design size
        // back on each show.
        QTest::newRow("bsSizeable") << bsSizeable << false;
        QTest::newRow("bsSizeToolWin") << bsSizeToolWin << true;
        QTest::newRow("bsSingle") << bsSingle << true;
        QTest::newRow("bsNone") << bsNone << true;
    }

    void designSizeComesBackOnShow()
    {
        QFETCH(TFormBorderStyle, border);
        QFETCH(bool, putBack);
        auto form = makeForm(QStringLiteral("Sized"), border);
        // The design size reads 794 by 585 before any resize.
        QCOMPARE(form->DesignWidth(), 794);
        QCOMPARE(form->DesignHeight(), 585);
        form->resize(400, 300);
        form->show();
        QCOMPARE(form->size(), putBack ? QSize(794, 585) : QSize(400, 300));
        // The form is hidden and resized again to check that the rule holds on a second show, not
        // just the first.
        form->hide();
        form->resize(420, 310);
        form->show();
        QCOMPARE(form->size(), putBack ? QSize(794, 585) : QSize(420, 310));
    }

    void activationPutsTheDateFormatBack()
    {
        // This is the format in force before the form exists; changing it afterwards and then
        // activating the window must bring this value back.
        const QString original = FormatSettings().ShortDateFormat;
        auto form = makeForm();
        const QScopedValueRollback dateFormat(FormatSettings().ShortDateFormat, QStringLiteral("yy.MM.dd"));
        form->show();
        form->activateWindow();
        // Waits until the window is really active, because the format is restored on activation.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QCOMPARE(FormatSettings().ShortDateFormat, original);
    }

    void derivedHandlersRunInBothPhases()
    {
        QStringList log;
        {
            RecordingForm form(&log);
            form.setObjectName(QStringLiteral("FRec"));
            QVERIFY(log.isEmpty()); // nothing runs while constructing
            form.Create();
            QCOMPARE(log, QStringList{QStringLiteral("create Recording")});
            // Create() on a derived form also makes the program-wide objects.
            QVERIFY(ProgramIni);
        }
        // Leaving the scope runs the destructor's Destroy(), which adds the destroy line after the
        // create line.
        QCOMPARE(log, QStringList({QStringLiteral("create Recording"), QStringLiteral("destroy Recording")}));
    }

    void aFailingCreateIsReportedAndTheWindowMade()
    {
        QStringList reported;
        const QScopedValueRollback handler(Application()->OnException);
        // The thrown EDatabaseError is expected to arrive here instead of escaping Create().
        Application()->OnException = [&](const Exception &e) { reported << e.Message; };
        QStringList log;
        {
            RecordingForm form(&log);
            form.setObjectName(QStringLiteral("FRec"));
            form.ThrowOnCreate = true;
            // Create() must return normally after FormCreate throws.
            form.Create();
            QCOMPARE(reported, QStringList{QStringLiteral("no database")});
            // The window can still be shown after the failed create.
            form.show();
            QVERIFY(form.isVisible());
        }
        // FormDestroy still runs at the end, even though FormCreate did not finish.
        QCOMPARE(log.last(), QStringLiteral("destroy Recording"));
    }
};

CASVENTO_TEST_MAIN(TestFrameFormKT)
#include "tst_frame_formkt.moc"
