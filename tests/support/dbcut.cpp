/*
 * Learns db's attachment id by asking over db itself, then ends that attachment by deleting its
 * monitoring row over a separate connection.
 */
#include "support/dbcut.h"

#include "platform/ibo.h"
#include "support/testdb.h"

void CutConnection(TIBODatabase &db)
{
    TIBOQuery own;
    own.Database = &db;
    own.SQL.SetText(QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"));
    own.Open();
    const qint64 id = own.Fields(0)->AsInteger();
    own.Close();

    // A fresh connection from the environment's settings issues the delete, not db's own.
    TIBODatabase admin;
    TestDatabase::FromEnvironment().Configure(admin);
    admin.Connect();
    TIBOQuery kill;
    kill.Database = &admin;
    kill.SQL.SetText(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID=") + QString::number(id));
    kill.Open();
    admin.Disconnect();
}
