/*
 * Tests TDBMemo's length limit, which holds back typing and pasting but not text set by the
 * program, and TXDBGrid's column widths and row line count. The grid passes each column width to
 * its horizontal header and applies the widths again after the model's columns change.
 */
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QStandardItemModel>

#include "platform/dbcontrols.h"
#include "support/testmain.h"

class TestPlatformDbControls : public QObject
{
    Q_OBJECT
private slots:
    void memoHoldsBackTypingBeyondItsLimit_data()
    {
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        // A limit of 0 means no limit.
        QTest::newRow("no limit") << 0 << "" << "abcdef" << "abcdef";
        QTest::newRow("stops at the limit") << 4 << "" << "abcdef" << "abcd";
        // Text set by the program is kept whole even beyond the limit.
        QTest::newRow("program text is not cut") << 3 << "abcdef" << "" << "abcdef";
        QTest::newRow("full: nothing more") << 3 << "abcdef" << "x" << "abcdef";
    }

    void memoHoldsBackTypingBeyondItsLimit()
    {
        QFETCH(int, maxLength);
        QFETCH(QString, start);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        TDBMemo memo;
        memo.SetMaxLength(maxLength);
        memo.setPlainText(start);
        // Cursor at the end, so typing appends.
        memo.moveCursor(QTextCursor::End);
        QTest::keyClicks(&memo, typed);
        QCOMPARE(memo.toPlainText(), result);
    }

    void memoTypingReplacesASelectionWithinTheLimit()
    {
        TDBMemo memo;
        memo.SetMaxLength(4);
        memo.setPlainText(QStringLiteral("abcd"));
        memo.selectAll();
        // The four selected characters are replaced first, so three typed characters fit within
        // four.
        QTest::keyClicks(&memo, QStringLiteral("xyz"));
        QCOMPARE(memo.toPlainText(), QStringLiteral("xyz"));
        // Navigation and deletion still work on a full memo.
        QTest::keyClick(&memo, Qt::Key_Backspace);
        QCOMPARE(memo.toPlainText(), QStringLiteral("xy"));
    }

    void memoPasteIsCutToTheRoomLeft()
    {
        TDBMemo memo;
        memo.SetMaxLength(5);
        memo.setPlainText(QStringLiteral("ab"));
        memo.moveCursor(QTextCursor::End);
        QApplication::clipboard()->setText(QStringLiteral("123456"));
        memo.paste();
        // Room left is 5 - 2 = 3, so only "123" goes in.
        QCOMPARE(memo.toPlainText(), QStringLiteral("ab123"));
    }

    void gridColumnWidthsReachTheHeader()
    {
        TXDBGrid grid;
        grid.Columns().Add()->SetWidth(80);
        grid.Columns().Add()->SetWidth(120);
        // Three model columns but two column definitions; the third keeps the header's default
        // width.
        QStandardItemModel model(1, 3);
        grid.setModel(&model);
        QCOMPARE(grid.horizontalHeader()->sectionSize(0), 80);
        QCOMPARE(grid.horizontalHeader()->sectionSize(1), 120);
        grid.Columns()[1]->SetWidth(90);
        QCOMPARE(grid.horizontalHeader()->sectionSize(1), 90);
        // A model that changes its columns gets the widths again.
        model.setColumnCount(0);
        model.setColumnCount(3);
        QCOMPARE(grid.horizontalHeader()->sectionSize(0), 80);
        QCOMPARE(grid.Columns()[0]->Index(), 0);
    }

    void gridLimitsItsLineCount()
    {
        TXDBGrid grid;
        // Zero is raised to MinLinesCount.
        grid.SetLinesCount(0);
        QCOMPARE(grid.LinesCount(), TXDBGrid::MinLinesCount);
        grid.SetLinesCount(3);
        QCOMPARE(grid.LinesCount(), 3);
        // Rows must be tall enough for three lines of the grid's font.
        QVERIFY(grid.verticalHeader()->defaultSectionSize() >= 3 * grid.fontMetrics().lineSpacing());
    }
};

CASVENTO_TEST_MAIN(TestPlatformDbControls)
#include "tst_platform_dbcontrols.moc"
