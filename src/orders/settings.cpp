/*
 * Reads the database and FTP sections of the settings file into plain structs and applies the
 * database values to a connection. ReadDbSettings keeps the passwords scrambled; only
 * ConfigureConnection and ReadFtpEndpoint unscramble them, so a damaged stored password fails at
 * those two points.
 */
#include "orders/settings.h"

#include "frame/unscramble.h"
#include "platform/ibo.h"
#include "platform/inifile.h"

namespace Settings {

QString UnscrambledPassword(const QString &scrambled)
{
    return UnscrambleHex(scrambled, UnscrambleStartKey, UnscrambleMultiplier, UnscrambleAddend);
}

DbSettings ReadDbSettings(const TIniFile &ini)
{
    const QString section = QString::fromLatin1(DbSection);
    // A default-constructed DbSettings supplies each missing key's value, so the defaults are kept
    // only in the struct's member initialisers.
    const DbSettings defaults;
    DbSettings s;
    s.Path = ini.ReadString(section, QStringLiteral("Path"), defaults.Path);
    s.Server = ini.ReadString(section, QStringLiteral("Server"), defaults.Server);
    s.ScrambledPassword = ini.ReadString(section, QStringLiteral("Password"), defaults.ScrambledPassword);
    s.ScrambledFallbackPassword =
        ini.ReadString(section, QString::fromLatin1(FallbackPasswordKey), defaults.ScrambledFallbackPassword);
    return s;
}

void ConfigureConnection(TIBODatabase &db, const DbSettings &settings)
{
    db.DatabaseName = settings.Path;
    db.Server = settings.Server;
    db.Password = UnscrambledPassword(settings.ScrambledPassword);
    db.Protocol = cpTCP_IP;
    db.Username = QStringLiteral("SYSDBA");
    // The fallback is unscrambled only when the first password comes out empty; a non-empty
    // password is kept even if the server rejects it.
    if (db.Password.isEmpty())
        db.Password = UnscrambledPassword(settings.ScrambledFallbackPassword);
    db.CharSet = QStringLiteral("ISO8859_1");
    db.LoginPrompt = false;
    db.CacheStatementHandles = false;
    db.LockWait = true;
    db.AutoCommit = true;
}

FtpEndpoint ReadFtpEndpoint(const TIniFile &ini)
{
    const QString section = QString::fromLatin1(FtpSection);
    FtpEndpoint e;
    e.Host = ini.ReadString(section, QStringLiteral("Host"), DefaultFtpHost);
    const int port = ini.ReadInteger(section, QStringLiteral("Port"), DefaultFtpPort);
    // A port outside 1-65535, such as 0 or 70000, gives the default port rather than being
    // truncated by the 16-bit cast.
    e.Port = port > 0 && port < 65536 ? uint16_t(port) : DefaultFtpPort;
    e.Username = ini.ReadString(section, QStringLiteral("Username"), DefaultFtpUser);
    e.Password = UnscrambledPassword(
        ini.ReadString(section, QStringLiteral("Password"), QString::fromLatin1(DefaultScrambledFtpPassword)));
    return e;
}

} // namespace Settings
