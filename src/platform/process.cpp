/*
 * Runs child programs the way Windows process creation does: CommandLineToArgv splits a command
 * line by Windows quoting rules, the program is searched in the current directory and then PATH,
 * and posix_spawn starts it in a new session with a clear signal mask and default signal actions.
 * Failures come back as Windows error codes through WindowsErrorFromErrno. TProcessHandle::Wait
 * collects the child through waitForExit with a timeout, and Close hands a child nobody collected
 * to a background thread that reaps it when it ends.
 */
#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <system_error>
#include <thread>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Passed to posix_spawn, so the child inherits this process's environment.
extern char **environ;

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isDirectory(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isNonDirectory(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Current directory first, then PATH, as the Windows process creation searches.
QString searchProgram(const QString &name)
{
    QStringList dirs{QDir::currentPath()};
    const QByteArray path = qgetenv("PATH");
    // An empty PATH entry stands for the current directory, so an unset PATH searches it a second
    // time.
    for (const QString &dir : QString::fromLocal8Bit(path).split(QLatin1Char(':')))
        dirs << (dir.isEmpty() ? QDir::currentPath() : dir);
    for (const QString &dir : dirs) {
        const QString candidate = dir + QLatin1Char('/') + name;
        // Only whether the path exists and is no folder is checked, not whether it is executable;
        // a plain file found first is returned, and spawning it then fails with EACCES, which is
        // ERROR_ACCESS_DENIED.
        if (isNonDirectory(QFile::encodeName(candidate)))
            return candidate;
    }
    return {};
}

// A child nobody waits for any more: reap it when it ends.
void reapInBackground(pid_t pid)
{
    try {
        std::thread([pid] {
            // Retries only on EINTR; any other error, such as the child already being reaped, ends
            // the thread.
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error &) {
        // No thread to spare: the child stays a zombie until the program ends.
    }
}

// Waits for the child's end for up to timeoutMs, without SIGCHLD: through a
// process descriptor where the kernel has them, else by polling.
bool waitForExit(pid_t pid, uint32_t timeoutMs, bool &failed)
{
    using Clock = std::chrono::steady_clock;
    const bool endless = timeoutMs == INFINITE;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Returns -1 on kernels without process descriptors, and the loop then polls; a valid
    // descriptor becomes readable when the child ends.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    for (;;) {
        int status = 0;
        // WNOHANG gives 0 while the child runs; once it returns pid, the child is reaped and its
        // status is gone, so the caller must not wait on it again.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            ended = true;
            break;
        }
        if (r < 0 && errno != EINTR) {
            failed = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (!endless && left <= 0)
            break;
        // Each wait lasts at most a second, so waitpid is checked again regularly; a 2500 ms
        // timeout waits 1000, 1000 and then 500 ms, and the polling fallback sleeps no more than 5
        // ms at a time.
        const int slice = endless ? 1000 : int(std::min<long long>(left, 1000));
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, slice);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 5)));
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return ended;
}

} // namespace

QStringList CommandLineToArgv(const QString &commandLine)
{
    QStringList args;
    const QString &s = commandLine;
    qsizetype i = 0;
    const qsizetype n = s.size();
    if (n == 0)
        return args;
    // The program: up to the next quote, or up to a blank, whatever it holds.
    QString program;
    // The program part ignores backslash rules: "C:\a b\x.exe" arg gives C:\a b\x.exe; a quote
    // with no closing quote takes the rest of the line.
    if (s[0] == QLatin1Char('"')) {
        ++i;
        while (i < n && s[i] != QLatin1Char('"'))
            program += s[i++];
        if (i < n)
            ++i;
    } else {
        while (i < n && !isBlank(s[i]))
            program += s[i++];
    }
    args << program;
    while (i < n && isBlank(s[i]))
        ++i;

    QString arg;
    // Blanks at the end add no empty argument, but "" does add one, because inArg is already set.
    bool inArg = i < n;
    // quotes is 1 inside a quoted stretch and 0 outside it; backslashes counts the run of
    // backslashes just before the current character.
    int quotes = 0, backslashes = 0;
    while (i < n) {
        const QChar c = s[i];
        if (isBlank(c) && quotes == 0) {
            args << arg;
            arg.clear();
            backslashes = 0;
            while (i < n && isBlank(s[i]))
                ++i;
            inArg = i < n;
        } else if (c == QLatin1Char('\\')) {
            arg += c;
            ++backslashes;
            ++i;
        } else if (c == QLatin1Char('"')) {
            if (backslashes % 2 == 0) {
                // 2n backslashes and a quote: n backslashes, the quote toggles.
                arg.chop(backslashes / 2);
                ++quotes;
            } else {
                // 2n+1 backslashes and a quote: n backslashes and a literal quote.
                arg.chop(backslashes / 2 + 1);
                arg += QLatin1Char('"');
            }
            ++i;
            backslashes = 0;
            // Quotes in a row: every third one is a literal quote.
            while (i < n && s[i] == QLatin1Char('"')) {
                if (++quotes == 3) {
                    arg += QLatin1Char('"');
                    quotes = 0;
                }
                ++i;
            }
            if (quotes == 2)
                quotes = 0;
        } else {
            arg += c;
            backslashes = 0;
            ++i;
        }
    }
    if (inArg)
        args << arg;
    return args;
}

uint32_t WindowsErrorFromErrno(int error, const QString &path)
{
    switch (error) {
    case ENOENT: {
        // A missing folder on the way is "path not found", a missing file "file not found".
        const QString dir = QFileInfo(path).absolutePath();
        // For /x/missing.exe, an existing /x gives ERROR_FILE_NOT_FOUND; a missing /x gives
        // ERROR_PATH_NOT_FOUND.
        return isDirectory(QFile::encodeName(dir)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case E2BIG:
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    default: return ERROR_GEN_FAILURE;
    }
}

bool CreateProcess(const QString &commandLine, uint16_t /*showMode*/, TProcessHandle &process, uint32_t &lastError)
{
    // A child still held by this handle is first handed to the background reaper.
    process.Close();
    qsizetype start = 0;
    // Leading blanks are skipped here because CommandLineToArgv reads the program from the very
    // first character.
    while (start < commandLine.size() && isBlank(commandLine[start]))
        ++start;
    const QStringList args = CommandLineToArgv(commandLine.mid(start));
    if (args.isEmpty() || args.first().isEmpty()) {
        lastError = ERROR_FILE_NOT_FOUND;
        return false;
    }
    QString program = args.first();
    // A name with a slash is used as given, relative to the current directory, with no search.
    if (!program.contains(QLatin1Char('/'))) {
        program = searchProgram(program);
        if (program.isEmpty()) {
            lastError = ERROR_FILE_NOT_FOUND;
            return false;
        }
    }

    // These arrays hold the bytes that argv points into, so they must outlive the posix_spawn
    // call.
    std::vector<QByteArray> storage;
    storage.reserve(size_t(args.size()));
    for (const QString &a : args)
        storage.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray path = QFile::encodeName(program);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // The child gets an empty signal mask, default actions for all signals and a session of its
    // own, so it starts free of this process's signal setup.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // No handles inherited beyond the standard three.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    pid_t pid = 0;
    // posix_spawn returns the error number itself rather than setting errno.
    const int rc = ::posix_spawn(&pid, path.constData(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        lastError = WindowsErrorFromErrno(rc, program);
        return false;
    }
    process.m_pid = pid;
    process.m_reaped = false;
    return true;
}

uint32_t TProcessHandle::Wait(uint32_t timeoutMs)
{
    if (!IsValid())
        return WAIT_FAILED;
    // Once the child is reaped, repeated waits succeed at once without calling waitpid, whose pid
    // may already belong to another process.
    if (m_reaped)
        return WAIT_OBJECT_0;
    bool failed = false;
    if (waitForExit(m_pid, timeoutMs, failed)) {
        m_reaped = true;
        return WAIT_OBJECT_0;
    }
    // failed is set by a waitpid error other than EINTR, such as ECHILD.
    return failed ? WAIT_FAILED : WAIT_TIMEOUT;
}

void TProcessHandle::Close()
{
    // Closing does not stop the child; the background thread reaps it when it ends.
    if (IsValid() && !m_reaped)
        reapInBackground(m_pid);
    m_pid = 0;
    m_reaped = false;
}
