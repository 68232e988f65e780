/*
 * Adds and removes iptables DROP rules for one port by spawning iptables directly with
 * posix_spawnp. Each rule is inserted at the head of INPUT, one for the destination port and one
 * for the source port, and is tagged with a comment made of kTag plus this process's id. The
 * constructor first deletes tagged rules whose process no longer exists, then inserts both rules.
 * Lift, called from the destructor or from any thread, deletes this process's rules. m_active
 * ensures only the first call does the work.
 */
#include "packetdrop.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

extern char **environ;

namespace {

const char *const kTag = "casvento-test-drop-";

// Runs iptables with args; its exit code, or -1 when it could not start.
// No QProcess: callers run on threads of their own.
int Iptables(const std::vector<std::string> &args, std::string *output = nullptr, bool quiet = false)
{
    // The pipe is created only when the caller wants iptables' standard output.
    int pipeFds[2] = {-1, -1};
    if (output && pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    // Without an explicit empty mask, the child would inherit the caller's blocked signals.
    posix_spawnattr_setsigmask(&attr, &none); // tests block termination signals
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    std::vector<char *> argv;
    std::string name = "iptables";
    argv.push_back(name.data());
    // argv needs writable char pointers, so the arguments are copied and their data() used.
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "iptables", &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (output) {
        close(pipeFds[1]);
        char buffer[4096];
        ssize_t n;
        // The parent closes its write end first; otherwise the read would never see end of file.
        // Reads interrupted by a signal are retried.
        while (spawned == 0 && ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
            if (n > 0)
                output->append(buffer, size_t(n));
        close(pipeFds[0]);
    }
    if (spawned != 0)
        return -1;
    int status = 0;
    // waitpid is retried after interruptions. A child ended by a signal reports -1.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Rule(const char *action, const char *direction, quint16 port, long pid)
{
    // "-w" makes iptables wait for the xtables lock instead of failing when another iptables holds
    // it.
    return {"-w", action, "INPUT", "-p", "tcp", direction, std::to_string(port), "-m", "comment", "--comment",
            kTag + std::to_string(pid), "-j", "DROP"};
}

// Rules that a test process which died left behind.
void RemoveStaleRules()
{
    std::string rules;
    if (Iptables({"-w", "-S", "INPUT"}, &rules) != 0)
        return;
    size_t start = 0;
    while (start < rules.size()) {
        size_t end = rules.find('\n', start);
        if (end == std::string::npos)
            end = rules.size();
        const std::string line = rules.substr(start, end - start);
        start = end + 1;
        const size_t tag = line.find(kTag);
        // Only rules appended to INPUT that carry the tag are considered.
        if (line.rfind("-A INPUT ", 0) != 0 || tag == std::string::npos)
            continue;
        const long pid = std::atol(line.c_str() + tag + std::string(kTag).size());
        // Signal 0 only probes whether the process exists. A rule counts as stale only for ESRCH;
        // for example, EPERM means the process still exists.
        if (pid <= 0 || kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        // "-A INPUT a b c" becomes "-D INPUT a b c"; the comment holds no blank.
        std::vector<std::string> args{"-w", "-D"};
        // Starting at 3 skips "-A ", so "-A INPUT -p tcp ..." yields the arguments INPUT, -p, tcp
        // and so on.
        size_t p = 3;
        while (p < line.size()) {
            size_t q = line.find(' ', p);
            if (q == std::string::npos)
                q = line.size();
            args.push_back(line.substr(p, q - p));
            p = q + 1;
        }
        Iptables(args);
    }
}

} // namespace

PacketDrop::PacketDrop(quint16 port) : m_port(port)
{
    RemoveStaleRules();
    const long pid = long(getpid());
    for (const char *direction : {"--dport", "--sport"}) {
        const int rc = Iptables(Rule("-I", direction, port, pid));
        if (rc != 0) {
            m_error = QStringLiteral("iptables could not drop packets on port %1 (exit %2); it needs root and "
                                     "the iptables package")
                          .arg(port)
                          .arg(rc);
            // m_active is set so that Lift removes the rule already inserted for the first
            // direction, if there is one.
            m_active = true;
            Lift();
            return;
        }
        m_active = true;
    }
}

PacketDrop::~PacketDrop()
{
    Lift();
}

void PacketDrop::Lift()
{
    if (!m_active.exchange(false))
        return;
    const long pid = long(getpid());
    // Deletes repeatedly until iptables fails, so every copy of the rule goes. The quiet flag
    // hides the error from that last, failing delete.
    for (const char *direction : {"--dport", "--sport"})
        while (Iptables(Rule("-D", direction, m_port, pid), nullptr, true) == 0) {
        }
}
