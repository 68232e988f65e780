#pragma once

#include <cstdint>

#include <sys/types.h>

#include <QString>
#include <QStringList>

// Process start and wait with Windows' command lines, results and error numbers.

inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_TIMEOUT = 258;
inline constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;
inline constexpr uint32_t INFINITE = 0xFFFFFFFF;

inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_GEN_FAILURE = 31;
inline constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_BAD_EXE_FORMAT = 193;
inline constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr uint32_t ERROR_CANT_RESOLVE_FILENAME = 1921;

inline constexpr uint16_t SW_SHOWNORMAL = 1;
inline constexpr uint16_t SW_SHOW = 5;

// Splits a command line the way CommandLineToArgvW does: the program first
// (up to the next quote when quoted, else up to a blank), then the arguments
// with their quote and backslash rules. Leading blanks give an empty program.
QStringList CommandLineToArgv(const QString &commandLine);

// The Windows error number for an errno of a failed start of path.
uint32_t WindowsErrorFromErrno(int error, const QString &path);

// A started process. Releasing one that hasn't been waited for to its end
// leaves it running; it is reaped in the background when it ends, so it never
// stays a zombie.
class TProcessHandle
{
public:
    TProcessHandle() = default;
    TProcessHandle(const TProcessHandle &) = delete;
    TProcessHandle &operator=(const TProcessHandle &) = delete;
    ~TProcessHandle() { Close(); }

    bool IsValid() const { return m_pid > 0; }
    pid_t ProcessId() const { return m_pid; }

    // WAIT_OBJECT_0 when it has ended (0 ms: without waiting), WAIT_TIMEOUT
    // when it still runs after timeoutMs, WAIT_FAILED when it can't be waited
    // for. INFINITE waits for its end.
    uint32_t Wait(uint32_t timeoutMs);
    void Close();

private:
    friend bool CreateProcess(const QString &, uint16_t, TProcessHandle &, uint32_t &);
    pid_t m_pid = 0;
    bool m_reaped = false;
};

// Starts the command line's program with the caller's environment and current
// directory, no descriptors but the standard ones, in a session of its own. A
// program named without a slash is looked for in the current directory, then
// along PATH; an unquoted program ends at its first blank. On failure returns
// false with the Windows error number in lastError. The show mode is the
// program's first window's; windows here place themselves, so it is not used.
bool CreateProcess(const QString &commandLine, uint16_t showMode, TProcessHandle &process, uint32_t &lastError);
