#include "support/testdb.h"

#include <QStringList>

#include "platform/ibo.h"

TestDatabase TestDatabase::FromEnvironment()
{
    TestDatabase t;
    t.Server = qEnvironmentVariable("CASVENTO_FB_SERVER");
    t.Password = qEnvironmentVariable("CASVENTO_FB_PASSWORD");
    t.Path = qEnvironmentVariable("CASVENTO_FB_DATABASE");
    QStringList missing;
    if (t.Server.isEmpty())
        missing << QStringLiteral("CASVENTO_FB_SERVER");
    if (t.Password.isEmpty())
        missing << QStringLiteral("CASVENTO_FB_PASSWORD");
    if (t.Path.isEmpty())
        missing << QStringLiteral("CASVENTO_FB_DATABASE");
    t.Missing = missing.join(QStringLiteral(", "));
    return t;
}

void TestDatabase::Configure(TIBODatabase &db) const
{
    db.DatabaseName = Path;
    db.Server = Server;
    db.Password = Password;
    db.Protocol = cpTCP_IP;
    db.Username = QStringLiteral("SYSDBA");
    db.CharSet = QStringLiteral("ISO8859_1");
    db.LoginPrompt = false;
    db.CacheStatementHandles = false;
    db.LockWait = true;
    db.AutoCommit = true;
}
