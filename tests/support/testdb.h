#pragma once

#include <QString>
#include <QStringList>

#include "orders/settings.h"

class TIBODatabase;

// Where the test database is, from CASVENTO_FB_SERVER, CASVENTO_FB_PASSWORD
// and CASVENTO_FB_DATABASE (scripts/testdb.sh prints them).
struct TestDatabase
{
    QString Server;
    QString Password;
    QString Path;
    QString Missing; // the variables that are not set; empty when all are

    static TestDatabase FromEnvironment();
    bool Available() const { return Missing.isEmpty(); }
    // Section DBLOC of a settings file naming the test database.
    Settings::DbSettings DbSettings() const;
    // Sets the connection up as the program's start does, for the test database.
    void Configure(TIBODatabase &db) const;
    // Runs SQL text through isql-fb as SYSDBA on the test database, in
    // UTF-8; false, with what it said, when it fails or takes over a minute.
    bool Isql(const QString &sql, QString *errors = nullptr) const;
    // Makes a database at path from the test fixtures with scripts/fbcreate.sh
    // (the server must be able to write its folder); false, with what the
    // script said, when it fails.
    bool CreateFixtureDatabase(const QString &path, QString *errors = nullptr) const;
    // Runs gfix as SYSDBA with the arguments given on the database at path
    // on the test server (one of the test's own when it shuts it down);
    // false, with what it said, when it fails or takes over a minute.
    bool Gfix(const QStringList &arguments, const QString &path, QString *errors = nullptr) const;
};

// A database of the test's own beside the test database, made from the
// fixtures, that it may shut down: brought online again and removed at the
// end. Path is empty, and Error says why, when it could not be made.
class OwnTestDatabase
{
public:
    OwnTestDatabase();
    ~OwnTestDatabase();
    OwnTestDatabase(const OwnTestDatabase &) = delete;
    OwnTestDatabase &operator=(const OwnTestDatabase &) = delete;
    QString Path;
    QString Error;

private:
    TestDatabase m_env = TestDatabase::FromEnvironment();
};

// Fails the running test with a clear message when the database is not set up.
#define CASVENTO_REQUIRE_TEST_DATABASE(testDb)                                            \
    do {                                                                                  \
        if (!(testDb).Available())                                                        \
            QFAIL(qPrintable(QStringLiteral("this test needs the Firebird test database; " \
                                            "not set: ") + (testDb).Missing +              \
                             QStringLiteral(" (run: eval \"$(bash scripts/testdb.sh)\")"))); \
    } while (false)
