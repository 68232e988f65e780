/*
 * Tests TcxCurrencyEdit as a whole-number entry: typing changes only the text until Enter commits
 * it to EditValue, the change handler fires once per real change and sees the committed text, a
 * handler may detach and reattach itself while running, and OnKeyPress may see, replace or drop
 * typed characters.
 */
#include <optional>

#include "platform/currencyedit.h"
#include "support/italian.h"
#include "support/testmain.h"

class TestPlatformCurrencyEdit : public QObject
{
    Q_OBJECT
    std::optional<ItalianFormatSettings> m_italian;

private slots:
    void init() { m_italian.emplace(); }
    void cleanup() { m_italian.reset(); }

    void enterCommitsTheTypedText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("leading zeros") << QStringLiteral("00042") << QVariant(42LL) << QStringLiteral("42");
        // Dot is the Italian thousands separator; the surrounding blanks are ignored.
        QTest::newRow("thousands and blanks") << QStringLiteral(" 1.234 ") << QVariant(1234LL) << QStringLiteral("1234");
        QTest::newRow("negative") << QStringLiteral("-5") << QVariant(-5LL) << QStringLiteral("-5");
        // Decimals are cut, not rounded: 12,7 gives 12.
        QTest::newRow("decimals cut") << QStringLiteral("12,7") << QVariant(12LL) << QStringLiteral("12");
        QTest::newRow("letters dropped while typing") << QStringLiteral("4a2b") << QVariant(42LL) << QStringLiteral("42");
        // A sign without digits commits 0, while blanks or nothing stay null.
        QTest::newRow("no digits") << QStringLiteral("+") << QVariant(0LL) << QStringLiteral("0");
        QTest::newRow("blanks only") << QStringLiteral("   ") << QVariant() << QString();
        QTest::newRow("nothing") << QString() << QVariant() << QString();
    }
    void enterCommitsTheTypedText()
    {
        QFETCH(QString, typed);
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        TcxCurrencyEdit edit;
        QVERIFY(edit.EditValue().isNull());
        int changes = 0;
        edit.OnEditValueChanged = [&](QObject *sender) {
            QCOMPARE(sender, &edit);
            QCOMPARE(edit.text(), shown); // the handler sees the committed text
            ++changes;
        };
        QTest::keyClicks(&edit, typed);
        QVERIFY(edit.EditValue().isNull()); // nothing before Enter
        QTest::keyClick(&edit, Qt::Key_Return);
        QCOMPARE(edit.EditValue(), value);
        QCOMPARE(edit.text(), shown);
        // The edit starts null, so only rows that commit a number count one change.
        QCOMPARE(changes, value.isNull() ? 0 : 1);
        // The same value again is no change.
        QTest::keyClick(&edit, Qt::Key_Enter);
        QCOMPARE(changes, value.isNull() ? 0 : 1);
    }

    void valueChangedOncePerChangeAndNotWhileDetached()
    {
        TcxCurrencyEdit edit;
        QList<QVariant> seen;
        const auto handler = [&](QObject *) { seen << edit.EditValue(); };
        edit.OnEditValueChanged = handler;
        edit.SetEditValue(7);
        edit.SetEditValue(7.2); // rounds to the same whole number
        edit.SetEditValue(QVariant());
        // A second null is no change either, so the list ends as 7 and null.
        edit.SetEditValue(QVariant());
        QCOMPARE(seen, (QList<QVariant>{QVariant(7LL), QVariant()}));

        edit.OnEditValueChanged = nullptr;
        // With no handler the value and text still change, silently.
        edit.SetEditValue(9);
        QCOMPARE(edit.text(), QStringLiteral("9"));
        edit.OnEditValueChanged = handler;
        edit.SetEditValue(QVariant());
        // Going from 9 to null is reported once more.
        QCOMPARE(seen.size(), 3);
        QVERIFY(edit.text().isEmpty());
    }

    void handlerMayDetachItselfWhileRunning()
    {
        // The lookup clears the field with its own handler detached.
        TcxCurrencyEdit edit;
        int calls = 0;
        // A std::function, so the lambda can capture itself by reference and reattach itself
        // afterwards.
        std::function<void(QObject *)> lookup;
        lookup = [&](QObject *) {
            ++calls;
            // Detached while it clears the field, so the clear does not call it again.
            edit.OnEditValueChanged = nullptr;
            edit.SetEditValue(QVariant());
            edit.OnEditValueChanged = lookup;
        };
        edit.OnEditValueChanged = lookup;
        QTest::keyClicks(&edit, QStringLiteral("42"));
        QTest::keyClick(&edit, Qt::Key_Return);
        QCOMPARE(calls, 1);
        QVERIFY(edit.EditValue().isNull());
        QVERIFY(edit.text().isEmpty());
        QVERIFY(edit.OnEditValueChanged);
    }

    void keyPressSeesAndMayChangeEachCharacter()
    {
        TcxCurrencyEdit edit;
        QString seen;
        edit.OnKeyPress = [&](QObject *sender, QChar &key) {
            QCOMPARE(sender, &edit);
            seen += key;
            // Turns 1 into 7 and drops 9 by setting a null character; x reaches the handler but
            // the edit drops it itself, leaving "72".
            if (key == QLatin1Char('1'))
                key = QLatin1Char('7');
            else if (key == QLatin1Char('9'))
                key = QChar(0);
        };
        QTest::keyClicks(&edit, QStringLiteral("1x92"));
        QCOMPARE(seen, QStringLiteral("1x92"));
        QCOMPARE(edit.text(), QStringLiteral("72"));
    }
};

CASVENTO_TEST_MAIN(TestPlatformCurrencyEdit)
#include "tst_platform_currencyedit.moc"
