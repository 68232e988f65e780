#include "frame/funkt.h"

#include <optional>

#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
QString &programPathOverride()
{
    static QString path;
    return path;
}

std::optional<QByteArray> &hostNameOverride()
{
    static std::optional<QByteArray> name;
    return name;
}

std::optional<QByteArray> &userNameOverride()
{
    static std::optional<QByteArray> name;
    return name;
}

// Empty text for a name longer than the Windows call's buffer, which counts
// UTF-16 characters, not bytes.
QString withinLimit(const QByteArray &raw, qsizetype limit)
{
    const QString name = QString::fromLocal8Bit(raw);
    return name.size() > limit ? QString() : name;
}

QString fileNamePart(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}
} // namespace

namespace FunKT {

bool CopyFileTo(const QString &source, const QString &target)
{
    QString full = QDir::cleanPath(QDir::current().absoluteFilePath(target));
    if (QFileInfo(full).isDir())
        full += QLatin1Char('/') + fileNamePart(source);
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isFile())
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // Written beside the target and renamed over it, so a failed copy leaves
    // an existing target whole.
    QSaveFile out(full);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            return false;
        if (out.write(chunk) != chunk.size())
            return false;
    }
    // commit() renames even when the flush of a buffered write failed.
    if (!out.flush() || !out.commit())
        return false;
    // The copy keeps the source's last-write time and permissions, as a Windows
    // copy does; the time first, while the copy can still be opened for writing.
    QFile copied(full);
    if (copied.open(QIODevice::Append))
        copied.setFileTime(sourceInfo.lastModified(), QFileDevice::FileModificationTime);
    copied.close();
    // Only the mode's bits: Qt would turn what the running user may do (root
    // may write anything) into the owner's bits.
    copied.setPermissions(sourceInfo.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser));
    return true;
}

QString GetAppName()
{
    const QString name = fileNamePart(ProgramFilePath());
    if (!name.contains(QLatin1Char('.')))
        return name;
    return name.left(std::max<qsizetype>(0, name.size() - 4));
}

QString GetComputerNameStr()
{
    if (hostNameOverride())
        return withinLimit(*hostNameOverride(), 15);
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    return withinLimit(buffer, 15);
}

QString GetUserNameStr()
{
    if (userNameOverride())
        return withinLimit(*userNameOverride(), 80);
    const passwd *pw = getpwuid(getuid());
    if (!pw || !pw->pw_name)
        return {};
    return withinLimit(pw->pw_name, 80);
}

void SetWorkstationNamesForTests(const std::optional<QByteArray> &host, const std::optional<QByteArray> &user)
{
    hostNameOverride() = host;
    userNameOverride() = user;
}

QString ProgramFilePath()
{
    if (!programPathOverride().isEmpty())
        return programPathOverride();
    return QCoreApplication::applicationFilePath();
}

void SetProgramPathForTests(const QString &path)
{
    programPathOverride() = path;
}

QString ChangeFileExt(const QString &path, const QString &extension)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? path.left(dot) : path) + extension;
}

} // namespace FunKT

namespace FunKT_Ridotto {
bool DeleteToRecycleBin(const QString &path)
{
    QString trashed;
    if (!QFile::moveToTrash(path, &trashed))
        return false;
    // Qt 6.4, finding no trash folder, moves the file into "files" under the
    // current folder and calls it a success: put it back and say so.
    if (QFileInfo(trashed).isRelative()) {
        QFile::rename(trashed, path);
        QFile::remove(QStringLiteral("info/") + QFileInfo(trashed).fileName() + QStringLiteral(".trashinfo"));
        QDir().rmdir(QStringLiteral("files"));
        QDir().rmdir(QStringLiteral("info"));
        return false;
    }
    return true;
}
} // namespace FunKT_Ridotto
