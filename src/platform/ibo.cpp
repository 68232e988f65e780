#include "platform/ibo.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/fbcall.h"
#include "platform/fbclient.h"
#include "platform/fbrowpipe.h"
#include "platform/fbtext.h"
#include "platform/fbvalues.h"
#include "platform/tcpsilence.h"

using namespace Firebird;

namespace {

// Path, server, user and password go in the locale's encoding, which the
// client reads them in.
QByteArray ConnectionParameters(const TIBODatabase &db)
{
    Fb::Status st;
    IUtil *util = Fb::Master()->getUtilInterface();
    Fb::Ref<IXpbBuilder> dpb(util->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0));
    dpb->insertString(&st, isc_dpb_user_name, ToClientText(db.Username).constData());
    dpb->insertString(&st, isc_dpb_password, ToClientText(db.Password).constData());
    if (!db.CharSet.isEmpty())
        dpb->insertString(&st, isc_dpb_lc_ctype, db.CharSet.toLatin1().constData());
    dpb->insertInt(&st, isc_dpb_sql_dialect, db.SQLDialect);
    // The client's network provider alone: its embedded engine would take
    // any text it cannot read as host and path for a file of its own to open.
    if (db.Protocol == cpTCP_IP)
        dpb->insertString(&st, isc_dpb_config, "Providers=Remote");
    // The client's own time-out, where it applies, speaks a second before
    // the limit of AttachWithin, which covers what it does not.
    if (db.ConnectTimeout > 0)
        dpb->insertInt(&st, isc_dpb_connect_timeout, std::max(1, db.ConnectTimeout - 1));
    return QByteArray(reinterpret_cast<const char *>(dpb->getBuffer(&st)), int(dpb->getBufferLength(&st)));
}

// silence: seconds of a silent network after which the connection counts
// as gone (see Net::BoundSilence); 0 leaves the system's timings.
IAttachment *Attach(const QByteArray &target, const QByteArray &dpb, int silence)
{
    Fb::Status st;
    Fb::Ref<IProvider> provider(Fb::Master()->getDispatcher());
    const std::set<unsigned long> before = silence > 0 ? Net::SocketInodes() : std::set<unsigned long>();
    IAttachment *att = provider->attachDatabase(&st, target.constData(), unsigned(dpb.size()),
                                                reinterpret_cast<const unsigned char *>(dpb.constData()));
    if (silence > 0)
        Net::BoundSilence(before, silence);
    return att;
}

// Ends the attachment; when the detach fails (the server is gone) the
// interface is released all the same and the error raised.
void Detach(IAttachment *att)
{
    try {
        Fb::Status st;
        att->detach(&st);
    } catch (...) {
        att->release();
        throw;
    }
}

void DetachQuietly(IAttachment *att)
{
    try {
        Detach(att);
    } catch (...) {
    }
}

// The attach on a thread of its own, so that neither a host that never
// answers nor a server that falls silent holds the program for longer than
// the limit, and a signal that asks the program to end not at all.
IAttachment *AttachWithin(const QByteArray &target, const QByteArray &dpb, int seconds, const QString &server)
{
    auto attachment = std::make_shared<IAttachment *>(nullptr);
    const Fb::CallOutcome outcome = Fb::CallWithin([=] { *attachment = Attach(target, dpb, seconds); },
                                                   [attachment] { DetachQuietly(*attachment); },
                                                   std::chrono::seconds(seconds), true);
    switch (outcome.end) {
    case Fb::CallEnd::Signal: throw EAbort();
    case Fb::CallEnd::TimeUp:
        throw EIB_ISCError(QStringLiteral("Unable to complete network request to host \"%1\".\r"
                                          "-No answer within %2 seconds.")
                               .arg(server)
                               .arg(seconds),
                           int32_t(isc_network_error));
    case Fb::CallEnd::Done: break;
    }
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    return *attachment;
}

// Every open connection and every one being closed, for
// BreakOffConnections on another thread: a close held by a silent server
// is broken off as a statement is. An entry holds a reference of its own to
// the attachment, so the forced cancel never meets one already released.
struct OpenAttachment
{
    TIBODatabase *db;
    IAttachment *att;
};
std::mutex g_openMutex;
std::vector<OpenAttachment> g_open;

void CancelQuietly(IAttachment *att) noexcept
{
    try {
        Fb::Status st;
        att->cancelOperation(&st, fb_cancel_abort);
    } catch (...) {
    }
}

} // namespace

void BreakOffConnections() noexcept
{
    std::lock_guard lock(g_openMutex);
    for (const OpenAttachment &open : g_open) {
        open.db->m_brokenOff = true;
        CancelQuietly(open.att);
    }
}

// ---- TIBODatabase

TIBODatabase::TIBODatabase(QObject *parent) : QObject(parent) {}

TIBODatabase::~TIBODatabase()
{
    try {
        Disconnect();
    } catch (...) {
    }
}

QString TIBODatabase::ConnectionString() const
{
    if (Protocol != cpTCP_IP)
        return DatabaseName;
    QString host = Server.isEmpty() ? QStringLiteral("localhost") : Server;
    // The client reads the host up to the first colon, or inside brackets,
    // and drops leading blanks: blanks alone would leave no host.
    const qsizetype colons = host.count(QLatin1Char(':'));
    const auto isPort = [](QStringView s) {
        return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
    };
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QStringLiteral("]:"));
        if (close > 0 && isPort(QStringView(host).mid(close + 2)))
            host[close + 1] = QLatin1Char('/');
    } else if (colons == 1 && isPort(QStringView(host).mid(host.indexOf(QLatin1Char(':')) + 1))) {
        host.replace(QLatin1Char(':'), QLatin1Char('/'));
    } else if (colons > 0 || host.trimmed().isEmpty()) {
        host = QLatin1Char('[') + host + QLatin1Char(']');
    }
    return host + QLatin1Char(':') + DatabaseName;
}

void TIBODatabase::Connect()
{
    if (Connected())
        return;
    attach();
}

void TIBODatabase::attach()
{
    IAttachment *att = nullptr;
    try {
        const QByteArray dpb = ConnectionParameters(*this);
        const QByteArray target = ToClientText(ConnectionString());
        att = ConnectTimeout > 0 ? AttachWithin(target, dpb, ConnectTimeout, Server) : Attach(target, dpb, 0);
    } catch (const FbException &e) {
        Fb::Raise(e.getStatus(), Fb::Side::Connection);
    }
    std::lock_guard lock(g_openMutex);
    att->addRef();
    m_attachment = att;
    m_brokenOff = false;
    m_lost = false;
    g_open.push_back({this, att});
}

void TIBODatabase::Reattach()
{
    // Its error was the statement's, reported already.
    if (m_attachment)
        (void)detach();
    attach();
}

void TIBODatabase::Disconnect()
{
    // A connection that cannot be closed properly (the server is gone) is
    // dropped, and the error reported. One that was broken off (its server
    // fell silent) or lost is dropped without a word: it could not say
    // goodbye, and nothing is lost by it.
    const bool lost = std::exchange(m_lost, false);
    if (!m_attachment)
        return;
    const std::exception_ptr error = detach();
    if (!error || lost)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const FbException &e) {
        Fb::Raise(e.getStatus(), Fb::Side::Connection);
    }
}

std::exception_ptr TIBODatabase::detach()
{
    // Disconnected afterwards whatever happens. The entry stays listed until
    // the detach has ended, so that a break-off reaches it meanwhile.
    IAttachment *att = std::exchange(m_attachment, nullptr);
    const auto detach = [att] { Detach(att); };
    std::exception_ptr error;
    if (DisconnectTimeout > 0) {
        const Fb::CallOutcome outcome =
            Fb::CallWithin(detach, nullptr, std::chrono::seconds(DisconnectTimeout), false);
        if (outcome.end == Fb::CallEnd::TimeUp) {
            m_brokenOff = true;
            CancelQuietly(att);
        }
        error = outcome.error;
    } else {
        try {
            detach();
        } catch (...) {
            error = std::current_exception();
        }
    }
    {
        std::lock_guard lock(g_openMutex);
        g_open.erase(std::remove_if(g_open.begin(), g_open.end(),
                                    [this](const OpenAttachment &open) { return open.db == this; }),
                     g_open.end());
    }
    att->release();
    return m_brokenOff ? nullptr : error;
}

QByteArray TIBODatabase::TransactionParameters() const
{
    QByteArray tpb;
    tpb.append(char(isc_tpb_version3));
    tpb.append(char(isc_tpb_write));
    switch (Isolation) {
    case tiCommitted:
        tpb.append(char(isc_tpb_read_committed));
        tpb.append(char(isc_tpb_rec_version));
        break;
    case tiConcurrency: tpb.append(char(isc_tpb_concurrency)); break;
    case tiConsistency: tpb.append(char(isc_tpb_consistency)); break;
    }
    tpb.append(char(LockWait ? isc_tpb_wait : isc_tpb_nowait));
    return tpb;
}

// ---- TSQLStrings

QString TSQLStrings::Text() const
{
    QString text;
    for (const QString &line : m_lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return text;
}

void TSQLStrings::SetText(const QString &text)
{
    m_lines.clear();
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            m_lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        m_lines.append(text.mid(start));
}

// ---- TIBOQuery

TIBOQuery::TIBOQuery(QObject *parent) : TDataSet(parent) {}

void TIBOQuery::InternalClose()
{
    if (m_dynamicFields) {
        RemoveFields(TFieldKind::fkData);
        m_dynamicFields = false;
    }
}

namespace {

// Rolls back a transaction left open by a failed open; its own errors are of
// no interest then (the connection may be gone).
void RollbackQuietly(Fb::Ref<ITransaction> &tra)
{
    try {
        Fb::Status st;
        tra->rollback(&st);
        tra.take();
    } catch (const FbException &) {
    }
}

// A data set's own error, named after the component as the platform does.
EDatabaseError DataSetError(const QObject &dataSet, const QString &text)
{
    const QString owner = dataSet.objectName();
    return EDatabaseError(owner.isEmpty() ? text : owner + QStringLiteral(": ") + text);
}

} // namespace

void TIBOQuery::InternalOpen()
{
    if (!Database || !Database->Connected())
        throw DataSetError(*this, QStringLiteral("Database not connected"));
    if (Database->Lost())
        Database->Reattach();
    IAttachment *att = Database->Attachment();
    const QByteArray sql = SQL.Text().toLatin1();
    const QByteArray tpb = Database->TransactionParameters();
    const bool hadFields = FieldCount() > 0;
    // Set before any field is made, so a failure part way drops them again.
    m_dynamicFields = !hadFields;

    Fb::Ref<ITransaction> tra;
    Fb::Ref<IStatement> stmt;
    Fb::Ref<IMessageMetadata> meta;
    Fb::Ref<IResultSet> cursor;
    auto abandon = [&] {
        if (tra.get())
            RollbackQuietly(tra);
        ClearRows();
        InternalClose();
    };
    try {
        Fb::Status st;
        tra.reset(att->startTransaction(&st, unsigned(tpb.size()),
                                        reinterpret_cast<const unsigned char *>(tpb.constData())));
        stmt.reset(att->prepare(&st, tra.get(), unsigned(sql.size()), sql.constData(), unsigned(Database->SQLDialect),
                                IStatement::PREPARE_PREFETCH_METADATA));
        meta.reset(stmt->getOutputMetadata(&st));

        const unsigned count = meta->getCount(&st);
        std::vector<Fb::Column> columns(count);
        for (unsigned i = 0; i < count; ++i) {
            Fb::Column &c = columns[i];
            c.type = meta->getType(&st, i) & ~1u;
            c.subType = meta->getSubType(&st, i);
            c.charSet = meta->getCharSet(&st, i);
            c.scale = meta->getScale(&st, i);
            c.length = meta->getLength(&st, i);
            c.offset = meta->getOffset(&st, i);
            c.nullOffset = meta->getNullOffset(&st, i);
            const QString name = QString::fromLatin1(meta->getAlias(&st, i));
            const TFieldType natural = Fb::NaturalType(c.type, c.subType, c.scale);
            if (!hadFields) {
                const int size = (c.type == SQL_TEXT || c.type == SQL_VARYING) ? int(c.length) : 0;
                TField *f = FindField(name) ? nullptr : AddField(name, natural, size);
                c.fieldIndex = f ? f->Index() : -1;
                c.fieldType = natural;
            } else if (TField *f = FindField(name); f && f->FieldKind() == TFieldKind::fkData) {
                c.fieldIndex = f->Index();
                c.fieldType = f->DataType();
                c.coerce = !Fb::SameKind(natural, f->DataType()) && f->DataType() != TFieldType::ftUnknown;
            }
        }

        // Every persistent data field needs its column.
        if (hadFields) {
            for (int i = 0; i < FieldCount(); ++i) {
                TField *f = Fields(i);
                if (f->FieldKind() != TFieldKind::fkData)
                    continue;
                bool found = false;
                for (const Fb::Column &c : columns)
                    found = found || c.fieldIndex == i;
                if (!found)
                    throw DataSetError(*this, QStringLiteral("Field '%1' not found").arg(f->FieldName()));
            }
        }

        const unsigned messageLength = meta->getMessageLength(&st);
        std::vector<unsigned char> buffer(messageLength);
        const size_t width = size_t(FieldCount());
        Fb::RowReader reader(att, tra.get(), columns);
        auto appendFrom = [&](const unsigned char *message) {
            std::vector<QVariant> row(width);
            for (size_t i = 0; i < columns.size(); ++i) {
                const Fb::Column &c = columns[i];
                if (c.fieldIndex < 0)
                    continue;
                QVariant v = reader.Read(c, message, i);
                row[size_t(c.fieldIndex)] = c.coerce ? Fb::Coerce(v, c.fieldType) : std::move(v);
            }
            AppendRow(std::move(row));
        };
        bool hasBlobs = false;
        for (const Fb::Column &c : columns)
            hasBlobs = hasBlobs || c.type == SQL_BLOB || c.type == SQL_ARRAY;

        const unsigned type = stmt->getType(&st);
        if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd) {
            cursor.reset(stmt->openCursor(&st, tra.get(), nullptr, nullptr, meta.get(), 0));
            // Small results are fetched here; a thread pays off only for long
            // ones. Blobs are read while converting: one thread for the client.
            int fetched = 0;
            bool more = true;
            while ((hasBlobs || fetched < Fb::RowPipe::RowsBeforePipe)
                   && (more = cursor->fetchNext(&st, buffer.data()) == IStatus::RESULT_OK)) {
                appendFrom(buffer.data());
                ++fetched;
            }
            if (more) {
                Fb::RowPipe pipe(cursor.get(), messageLength);
                std::unique_ptr<unsigned char[]> block;
                unsigned rows = 0;
                while (pipe.Next(block, rows))
                    for (unsigned i = 0; i < rows; ++i)
                        appendFrom(block.get() + size_t(i) * pipe.Stride());
            }
            cursor->close(&st);
            cursor.take();
        } else {
            stmt->execute(&st, tra.get(), nullptr, nullptr, count ? meta.get() : nullptr,
                          count ? buffer.data() : nullptr);
            if (count)
                appendFrom(buffer.data());
        }
        stmt->free(&st);
        stmt.take();
        // Everything has been fetched: the transaction is ended at once, so
        // no reader keeps old record versions alive between lookups.
        tra->commit(&st);
        tra.take();
    } catch (const FbException &e) {
        if (Fb::ConnectionLost(e.getStatus()))
            Database->MarkLost();
        abandon();
        Fb::Raise(e.getStatus(), Fb::Side::Query);
    } catch (...) {
        abandon();
        throw;
    }
}
