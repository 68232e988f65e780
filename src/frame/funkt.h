#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// File and workstation routines of the frame.
namespace FunKT {
// Copies source to target, overwriting. An existing folder as target receives
// the file under the source's name; a relative target is taken against the
// current folder. False when no copy was made; nothing is reported.
bool CopyFileTo(const QString &source, const QString &target);

// The program file's name without its last four characters when it carries an
// extension (Prog.exe: Prog); a name without a dot is returned whole.
QString GetAppName();

// The host name, or empty text when it is unknown or longer than 15 characters.
QString GetComputerNameStr();
// The user's login name, or empty text when it is unknown or longer than 80 characters.
QString GetUserNameStr();
// Tests may give the host and user names the two read; nullopt: the system's.
void SetWorkstationNamesForTests(const std::optional<QByteArray> &host, const std::optional<QByteArray> &user);

// The full path of the running program; tests may put another in its place.
QString ProgramFilePath();
void SetProgramPathForTests(const QString &path); // empty: the real one again

// The path with the file name's extension replaced (or added when it has none).
QString ChangeFileExt(const QString &path, const QString &extension);
} // namespace FunKT

namespace FunKT_Ridotto {
// Moves the file to the desktop's trash; True on success.
bool DeleteToRecycleBin(const QString &path);
} // namespace FunKT_Ridotto
