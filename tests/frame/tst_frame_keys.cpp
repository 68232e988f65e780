/*
 * Tests how a TFormKT form reacts to keys pressed in a focused child control: Escape closes it and
 * ends a modal run with Cancel, Ctrl+F12 and Ctrl+Alt+F12 copy a window image to the clipboard,
 * Alt+F12 asks before printing, and other keys pass through untouched. Before each test, init
 * builds a fresh PrintCountingForm with a KeyRecorder child, shows it and focuses the edit, so
 * keys sent with QTest reach the form's key hook before the control. ModalAnswerer answers any box
 * that opens, and its count and texts show which boxes appeared.
 */
#include <memory>

#include <QClipboard>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QScopedValueRollback>
#include <QTemporaryDir>
#include <QTimer>

#include "frame/formkt.h"
#include "frame/funkt.h"
#include "platform/exceptions.h"
#include "support/modal.h"
#include "support/testmain.h"

namespace {
// A control that records the keys it gets (modifier keys left out).
class KeyRecorder : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;
    // Keys received, in order, one entry per press; tests compare this list to see whether the
    // form let a key through to the control.
    QList<int> Keys;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Modifier presses are dropped so that a press with modifiers records only its main key,
        // e.g. Ctrl+F12 gives just F12.
        static const QList<int> modifiers{Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta};
        if (!modifiers.contains(event->key()))
            Keys << event->key();
        // Handing the event to the base keeps the line edit's normal editing.
        QLineEdit::keyPressEvent(event);
    }
};

// Counts print requests instead of printing; RealPrint hands them on. F2 is
// taken from the control, F3 raises.
class PrintCountingForm : public TFormKT
{
public:
    void FormKeyDown(QObject *sender, int &key, TShiftState shift) override
    {
        // A key set to 0 counts as handled, so the control never receives F2.
        if (key == Qt::Key_F2)
            key = 0;
        // The exception goes to the application's OnException handler, and F3 does not reach the
        // control either.
        if (key == Qt::Key_F3)
            throw EDatabaseError(QStringLiteral("F3"));
        TFormKT::FormKeyDown(sender, key, shift);
    }
    // Number of Print calls; Alt+F12 leads here only when the question is answered Yes.
    int Printed = 0;
    // When set, Print also runs the base printing, so the error raised when no default printer
    // exists can be observed.
    bool RealPrint = false;
    void Print() override
    {
        ++Printed;
        if (RealPrint)
            TFormKT::Print();
    }
};
} // namespace

class TestFrameKeys : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;
    QTemporaryDir m_program;
    std::unique_ptr<PrintCountingForm> m_form;
    // Child of the form, so resetting m_form deletes it; it is not owned here.
    KeyRecorder *m_edit = nullptr;

    void press(int key, Qt::KeyboardModifiers modifiers)
    {
        QTest::keyClick(m_edit, Qt::Key(key), modifiers);
    }

    // Lets a modal box that might open show up.
    static void settle() { QTest::qWait(100); }

private slots:
    void initTestCase()
    {
        // XDG configuration goes to a temporary folder before any form exists, so settings the
        // forms write stay out of the user's own configuration.
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        FunKT::SetProgramPathForTests(m_program.filePath(QStringLiteral("Prog.exe")));
    }

    void init()
    {
        m_form = std::make_unique<PrintCountingForm>();
        m_form->setObjectName(QStringLiteral("FKeys"));
        // The edit is made before Create, so the form already has it when it is created.
        m_edit = new KeyRecorder(m_form.get());
        m_form->Create();
        m_form->resize(320, 240);
        m_form->show();
        // Key clicks need an exposed window; focus is set only once it is shown.
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        m_edit->setFocus();
        // A known clipboard text lets the tests see whether a copy replaced it.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    void cleanup()
    {
        // Cleared first because the Ctrl+Alt+F12 test points MainForm at a local widget that no
        // longer exists once that test returns.
        Application()->MainForm = nullptr;
        m_form.reset();
    }

    void escapeClosesWithAnyModifier_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Esc") << Qt::KeyboardModifiers();
        QTest::newRow("Shift+Esc") << Qt::KeyboardModifiers(Qt::ShiftModifier);
        QTest::newRow("Ctrl+Esc") << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("Alt+Esc") << Qt::KeyboardModifiers(Qt::AltModifier);
        QTest::newRow("Ctrl+Alt+Shift+Esc") << (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    }

    void escapeClosesWithAnyModifier()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        press(Qt::Key_Escape, modifiers);
        QVERIFY(!m_form->isVisible());
        // The focused control still gets the key afterwards.
        QCOMPARE(m_edit->Keys, QList<int>{Qt::Key_Escape});
    }

    void escapeEndsAModalWindowWithCancel()
    {
        // Hidden so ShowModal can show it again; ShowModal blocks until the form closes, so the
        // timer sends Shift+Esc from inside the modal loop.
        m_form->hide();
        QTimer::singleShot(50, this, [this] {
            m_edit->setFocus();
            press(Qt::Key_Escape, Qt::ShiftModifier);
        });
        QCOMPARE(m_form->ShowModal(), TFormKT::mrCancel);
        QVERIFY(!m_form->isVisible());
    }

    void otherKeysRunNothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("F12") << int(Qt::Key_F12) << Qt::KeyboardModifiers();
        QTest::newRow("Shift+F12") << int(Qt::Key_F12) << Qt::KeyboardModifiers(Qt::ShiftModifier);
        QTest::newRow("Ctrl+F11") << int(Qt::Key_F11) << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("a") << int(Qt::Key_A) << Qt::KeyboardModifiers();
    }

    void otherKeysRunNothing()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        // Any box would be answered OK so the test cannot hang; a count of zero then shows that no
        // box opened.
        ModalAnswerer answers;
        answers.Answer(QStringLiteral("OK"));
        press(key, modifiers);
        settle();
        QCOMPARE(answers.Count(), 0);
        QVERIFY(m_form->isVisible());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        // The key reaches the control exactly once.
        QCOMPARE(m_edit->Keys, QList<int>{key});
    }

    void ctrlF12CopiesTheWindowThenInforms_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Ctrl+F12") << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("Ctrl+Shift+F12") << (Qt::ControlModifier | Qt::ShiftModifier);
    }

    void ctrlF12CopiesTheWindowThenInforms()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        ModalAnswerer answers;
        answers.Answer(QStringLiteral("OK"));
        // A solid red background makes the copied image checkable by a single pixel away from the
        // edit field.
        QPalette palette = m_form->palette();
        palette.setColor(QPalette::Window, QColor(200, 0, 0));
        m_form->setPalette(palette);
        m_form->setAutoFillBackground(true);
        m_form->repaint();
        QImage atBox;
        // The clipboard is read when the box opens, so the image must already be there: the copy
        // comes before the message.
        answers.OnBox = [&](QWidget *) { atBox = QGuiApplication::clipboard()->image(); };
        press(Qt::Key_F12, modifiers);
        settle();
        // One box although the control hands F12 on to the window.
        QCOMPARE(answers.Count(), 1);
        QCOMPARE(answers.Texts.first(), QStringLiteral("Finestra attiva copiata nella memoria."));
        // The image has the form's 320x240 size set in init.
        QCOMPARE(atBox.size(), QSize(320, 240));
        // What the screen shows: the window's own colour, away from its edit field.
        QCOMPARE(atBox.pixelColor(300, 220), QColor(200, 0, 0));
        // Putting the image on the clipboard drops the "before" text.
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
    }

    void ctrlAltF12CopiesTheMainWindowSilently_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Ctrl+Alt+F12") << (Qt::ControlModifier | Qt::AltModifier);
        QTest::newRow("Ctrl+Alt+Shift+F12") << (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    }

    void ctrlAltF12CopiesTheMainWindowSilently()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QWidget main;
        main.setGeometry(20, 30, 200, 150);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // MainForm points at another window, so its 200x150 size tells the copy apart from the
        // form's 320x240.
        Application()->MainForm = &main;
        ModalAnswerer answers;
        answers.Answer(QStringLiteral("OK"));
        m_form->activateWindow();
        press(Qt::Key_F12, modifiers);
        settle();
        QCOMPARE(answers.Count(), 0);
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(200, 150));
    }

    void altF12AsksBeforePrinting_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("printed");
        QTest::newRow("Alt+F12, No") << Qt::KeyboardModifiers(Qt::AltModifier) << "No" << 0;
        // "close" shuts the box without pressing a button; like No, it prints nothing.
        QTest::newRow("Alt+F12, closed") << Qt::KeyboardModifiers(Qt::AltModifier) << "close" << 0;
        QTest::newRow("Alt+F12, Yes") << Qt::KeyboardModifiers(Qt::AltModifier) << "Yes" << 1;
        QTest::newRow("Alt+Shift+F12, Yes") << (Qt::AltModifier | Qt::ShiftModifier) << "Yes" << 1;
    }

    void altF12AsksBeforePrinting()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, answer);
        QFETCH(int, printed);
        ModalAnswerer answers;
        answers.Answer(answer);
        press(Qt::Key_F12, modifiers);
        settle();
        QCOMPARE(answers.Count(), 1);
        QCOMPARE(answers.Texts.first(), QStringLiteral("Vuoi procedere alla stampa di questa finestra sulla stampante predefinita?"));
        QCOMPARE(m_form->Printed, printed);
    }

    void aClearedOrFailingKeyNeverReachesTheControl()
    {
        QStringList reported;
        // The previous handler comes back when the test ends, so the lambda holding a reference to
        // the local list does not outlive it.
        const QScopedValueRollback handler(Application()->OnException);
        Application()->OnException = [&](const Exception &e) { reported << e.Message; };
        press(Qt::Key_F2, Qt::NoModifier);
        press(Qt::Key_F3, Qt::NoModifier);
        // F4 is neither cleared nor raised, and it shows that keys still reach the control after
        // the other two.
        press(Qt::Key_F4, Qt::NoModifier);
        QCOMPARE(reported, QStringList{QStringLiteral("F3")});
        QCOMPARE(m_edit->Keys, QList<int>{Qt::Key_F4});
    }

    void printingWithoutAPrinterReachesTheApplicationHandler()
    {
        // The test only makes sense where no default printer is set; otherwise printing would
        // really start.
        if (!QPrinterInfo::defaultPrinter().isNull())
            QSKIP("a default printer is set up here");
        QStringList reported;
        const QScopedValueRollback handler(Application()->OnException);
        Application()->OnException = [&](const Exception &e) {
            QVERIFY(dynamic_cast<const EPrinter *>(&e));
            reported << e.Message;
        };
        // Print now calls the base printing, whose failure is expected to arrive at OnException as
        // an EPrinter.
        m_form->RealPrint = true;
        ModalAnswerer answers;
        answers.Answer(QStringLiteral("Yes"));
        press(Qt::Key_F12, Qt::AltModifier);
        settle();
        QCOMPARE(reported, QStringList{QStringLiteral("There is no default printer currently selected")});
    }
};

CASVENTO_TEST_MAIN(TestFrameKeys)
#include "tst_frame_keys.moc"
