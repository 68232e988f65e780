#include "platform/richedit.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QTextDocument>

#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/rtfreader.h"

namespace {

[[noreturn]] void RaiseOpenError(const QString &path, int error)
{
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

// The whole file, opened for reading only; EFOpenError when that fails.
QByteArray ReadWholeFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        RaiseOpenError(path, errno);
    QByteArray data;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            RaiseOpenError(path, error);
        }
        if (got == 0)
            break;
        data.append(chunk, qsizetype(got));
    }
    ::close(fd);
    return data;
}

} // namespace

TRichEdit::TRichEdit(QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(false);
    setAcceptRichText(true);
}

void TRichEdit::LoadFromFile(const QString &path)
{
    const QByteArray data = ReadWholeFile(path);
    // Built apart and shown once: a shown document lays itself out again
    // after every piece put into it, which made a large file take minutes.
    auto *built = new QTextDocument(this);
    built->setUndoRedoEnabled(false);
    built->setDefaultFont(font());
    if (RtfReader::IsRtf(data))
        RtfReader::Read(data, *built);
    else
        built->setPlainText(FromWindows1252(data));
    built->setUndoRedoEnabled(true);
    built->documentLayout()->setPaintDevice(viewport());
    // The view deletes a document of its own; one made here is ours to delete.
    QTextDocument *previous = document()->parent() == this ? document() : nullptr;
    setDocument(built);
    delete previous;
    moveCursor(QTextCursor::Start);
}
