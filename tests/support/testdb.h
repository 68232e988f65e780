#pragma once

#include <QString>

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
    // Sets the values the program sets before it connects.
    void Configure(TIBODatabase &db) const;
};

// Fails the running test with a clear message when the database is not set up.
#define CASVENTO_REQUIRE_TEST_DATABASE(testDb)                                            \
    do {                                                                                  \
        if (!(testDb).Available())                                                        \
            QFAIL(qPrintable(QStringLiteral("this test needs the Firebird test database; " \
                                            "not set: ") + (testDb).Missing +              \
                             QStringLiteral(" (run: eval \"$(bash scripts/testdb.sh)\")"))); \
    } while (false)
