/*
 * Tests the platform core: exceptions from Qt timer slots reaching the OnException handler, the
 * default box or the last-resort report; the exception hierarchy; the replaceable tick counter;
 * calculated fields; Windows-1252 decoding; and Italian formats. Scoped guards put the handler,
 * the fatal flag and the tick source back when their tests end.
 */
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>

#include "platform/codepage.h"
#include "platform/dataset.h"
#include "platform/exceptions.h"
#include "platform/formatsettings.h"
#include "platform/ticks.h"
#include "support/italian.h"
#include "support/modal.h"
#include "support/testmain.h"

class TestPlatformCore : public QObject
{
    Q_OBJECT
private slots:
    // What a slot raises stops at its own boundary and reaches the installed
    // handler; the silent abort shows nothing.
    void exceptionsLeavingHandlersReachTheInstalledHandler()
    {
        auto *app = Application();
        QVERIFY(app);
        QStringList seen;
        // Restores the handler at scope exit, so the lambda that captures the local list is never
        // called after the test returns.
        const QScopedValueRollback handler(app->OnException);
        app->OnException = [&](const Exception &e) { seen << e.Message; };
        QTimer::singleShot(0, Guarded([] { throw EDatabaseError(QStringLiteral("boom")); }));
        // Abort gives no report, so these three slots yield only two messages.
        QTimer::singleShot(0, Guarded([] { Abort(); }));
        QTimer::singleShot(0, Guarded([] { throw std::runtime_error("std"); }));
        QTRY_COMPARE(seen.size(), 2);
        // Lets a stray third report arrive before the exact comparison below.
        QTest::qWait(20);
        QCOMPARE(seen, QStringList({QStringLiteral("boom"), QStringLiteral("std")}));
    }

    // Before a handler is installed, the default box shows the message.
    void withoutAHandlerTheDefaultBox()
    {
        Application()->OnException = nullptr;
        ModalAnswerer boxes;
        boxes.Answer(QStringLiteral("OK"));
        QTimer::singleShot(0, Guarded([] { throw EDatabaseError(QStringLiteral("no handler yet")); }));
        QTRY_COMPARE(boxes.Count(), 1);
        // The box adds a full stop after the message.
        QCOMPARE(boxes.Texts.first(), QStringLiteral("no handler yet."));
    }

    // A slot without its boundary is still reported by the program as a last
    // resort (the tests make that fatal instead, to find such slots).
    void lastResortInTheProgram()
    {
        auto *app = Application();
        QStringList seen;
        const QScopedValueRollback handler(app->OnException);
        // Off for this test only, so the escaped exception is reported instead of ending the run.
        const QScopedValueRollback fatal(app->EscapedIsFatal, false);
        app->OnException = [&](const Exception &e) { seen << e.Message; };
        QTimer::singleShot(0, [] { throw EDatabaseError(QStringLiteral("escaped")); });
        QTRY_COMPARE(seen, QStringList{QStringLiteral("escaped")});
    }

    void iscErrorsKeepTheirAncestry()
    {
        try {
            const Exception &e = EIBO_ISCError(QStringLiteral("x"), 335544569);
            // Raised through an Exception reference, yet the EDatabaseError catch matches and the
            // cast works, so Raise throws the object's dynamic type with its error code.
            e.Raise();
        } catch (const EDatabaseError &e) {
            auto *isc = dynamic_cast<const EIBO_ISCError *>(&e);
            QVERIFY(isc);
            QCOMPARE(isc->ERRCODE, 335544569);
        }
        EIB_ISCError ib(QStringLiteral("y"), 1);
        QVERIFY(!dynamic_cast<EDatabaseError *>(static_cast<Exception *>(&ib)));
    }

    void tickCounterCanBeReplaced()
    {
        {
            // Resetting to an empty function at block end brings the real counter back for the
            // second half.
            const auto realTicks = qScopeGuard([] { SetTickCountSource({}); });
            SetTickCountSource([] { return 0xFFFFFFF0u; });
            QCOMPARE(GetTickCount(), 0xFFFFFFF0u);
        }
        const uint32_t a = GetTickCount();
        QTest::qWait(20);
        // The unsigned difference still comes out right if the counter wraps; 15 rather than 20
        // leaves slack for timer coarseness.
        QVERIFY(uint32_t(GetTickCount() - a) >= 15);
    }

    void calculatedFieldsAreComputedOncePerRow()
    {
        struct Rows : TDataSet
        {
            void InternalOpen() override
            {
                AppendRow({QVariant(qint64(3))});
                AppendRow({QVariant()});
            }
        } ds;
        ds.AddField(QStringLiteral("N"), TFieldType::ftInteger);
        ds.AddField(QStringLiteral("S"), TFieldType::ftString, 20, TFieldKind::fkCalculated);
        int calls = 0;
        ds.OnCalcFields = [&](TDataSet &d) {
            ++calls;
            // "s" finds field S, so names match case-insensitively. Row one gives 3 * 2 = "6"; row
            // two's null N reads as 0, giving "0".
            d.FieldByName(QStringLiteral("s"))->SetAsString(QString::number(d.FieldByName(QStringLiteral("N"))->AsInteger() * 2));
        };
        ds.Open();
        QCOMPARE(calls, 2);
        QCOMPARE(ds.FieldByName(QStringLiteral("S"))->AsString(), QStringLiteral("6"));
        // No new call on moving: the values were computed once per row at Open.
        ds.Next();
        QVERIFY(ds.FieldByName(QStringLiteral("N"))->IsNull());
        QCOMPARE(ds.FieldByName(QStringLiteral("S"))->AsString(), QStringLiteral("0"));
        QCOMPARE(calls, 2);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds.FieldByName(QStringLiteral("missing")));
    }

    // Every byte reads as the code page says wherever it stands in a text of
    // any length: texts without a byte of 0x80-0x9F take a faster road, which
    // looks at eight bytes at a time and then at the rest one by one.
    void windows1252ReadsEveryByteWherever()
    {
        // Lengths around multiples of eight put the odd byte both inside the eight-byte blocks and
        // in the tail.
        for (const int length : {1, 7, 8, 9, 15, 16, 17, 24}) {
            for (int at = 0; at < length; ++at) {
                // Bytes 0x80-0x9F force the slow road; every other byte keeps the fast one.
                for (int b = 1; b < 256; ++b) {
                    QByteArray bytes(length, 'a');
                    bytes[at] = char(b);
                    QString expected(length, QLatin1Char('a'));
                    expected[at] = Windows1252Char(uchar(b));
                    if (FromWindows1252(bytes) != expected)
                        QFAIL(qPrintable(QStringLiteral("byte %1 at %2 of %3").arg(b, 2, 16).arg(at).arg(length)));
                }
            }
        }
        QCOMPARE(FromWindows1252("\x80\x9F\xA0\x7F" "abcd\x92"), QStringLiteral("€Ÿ\u00A0\u007Fabcd’"));
        // Bytes that Windows-1252 leaves unassigned become the control characters of the same
        // number.
        QCOMPARE(FromWindows1252("\x81\x8D\x8F\x90\x9D"), QStringLiteral("\u0081\u008D\u008F\u0090\u009D"));
        QVERIFY(FromWindows1252(QByteArray()).isEmpty());
        QVERIFY(!FromWindows1252(QByteArray()).isNull());
    }

    void italianSettingsFormatDatesAndMoney()
    {
        const ItalianFormatSettings italian;
        QCOMPARE(DateToStr(QDate(2026, 12, 14)), QStringLiteral("14/12/2026"));
        // Dot for thousands, comma for decimals, two decimals, and the euro sign with a space in
        // front.
        QCOMPARE(CurrToStr(1234.5), QStringLiteral("€ 1.234,50"));
    }
};

CASVENTO_TEST_MAIN(TestPlatformCore)
#include "tst_platform_core.moc"
