/*
 * Checks IsRefusedStatement row by row. It matches forbidden words as plain substrings whatever
 * their ASCII case, so words inside longer names and inside quoted strings also cause a refusal.
 */
#include "frame/sqlguard.h"
#include "support/testmain.h"

class TestSqlGuard : public QObject
{
    Q_OBJECT
private slots:
    void refusal_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain select") << "SELECT ID FROM Clienti WHERE ID=5" << false;
        QTest::newRow("lower-case delete") << "delete from Clienti" << true;
        // DATA_UPDATE holds UPDATE, so a column name alone is enough for a refusal.
        QTest::newRow("words inside other words") << "SELECT DATA_UPDATE FROM T ROWS 1 OFFSET 2" << true;
        // RETURNING joined by blanks lets an INSERT through, but a line break on either side of it
        // does not. DROP INDEX and ALTER pass, while CREATE and TRUNCATE are refused.
        QTest::newRow("returning with blanks") << "INSERT INTO T (A) VALUES (1) RETURNING A" << false;
        QTest::newRow("returning after a line break") << "INSERT INTO T (A) VALUES (1)\rRETURNING A" << true;
        QTest::newRow("returning before a line break") << "INSERT INTO T (A) VALUES (1) RETURNING\rA" << true;
        QTest::newRow("drop index") << "DROP INDEX I" << false;
        QTest::newRow("alter table") << "ALTER TABLE T ADD C INTEGER" << false;
        QTest::newRow("pair in either order") << "SELECT * FROM T WHERE X='delete'" << true;
        QTest::newRow("create table") << "create table x (a int)" << true;
        QTest::newRow("truncate table") << "TRUNCATE TABLE X" << true;
        // Ü is not taken for U, so ÜPDATE holds no UPDATE.
        QTest::newRow("only non-ascii letters change nothing") << "SELECT 'ÜPDATE' FROM T" << false;
    }
    void refusal()
    {
        QFETCH(QString, sql);
        QFETCH(bool, refused);
        QCOMPARE(IsRefusedStatement(sql), refused);
    }
};

CASVENTO_TEST_MAIN(TestSqlGuard)
#include "tst_frame_sqlguard.moc"
