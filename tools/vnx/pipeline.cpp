/*
 * Starts a chain of programs with posix_spawnp and gathers what the last one prints, and puts
 * bytes into a temporary file for programs that want a path. run hands each child the read end of
 * the pipe before it, drains the last pipe, closes it and then reaps the children. Draining comes
 * before reaping because a child blocked on a full pipe would not exit. The steps share one error
 * string, which reap fills only while it is empty.
 */
#include "tools/vnx/pipeline.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace pipeline {

namespace {

// A pipe whose ends the children do not inherit unless they are moved onto
// 0 or 1 (a dup2 clears close-on-exec on the copy).
bool makePipe(int (&fds)[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

// Leaves -1 behind, so a second call on the same variable does nothing and cannot close a number
// the system has since given to another file.
void closeFd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// `command` needs at least one element, since argv[0] is the program to look up. The caller keeps
// its own `in` and `out` and closes them itself.
pid_t spawn(const Command& command, int in, int out, std::string& error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    std::vector<char*> argv;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns the error number instead of setting errno, so the message is made from
    // rc.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = "cannot start " + command[0] + ": " + std::strerror(rc);
        return -1;
    }
    return pid;
}

// Waits for `pid`; false, with a message, unless it exited with status 0.
bool reap(pid_t pid, const std::string& name, std::string& error) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            if (error.empty())
                error = "cannot wait for " + name + ": " + std::strerror(errno);
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    if (error.empty()) {
        error = name + (WIFEXITED(status)
                            ? " failed with exit status " + std::to_string(WEXITSTATUS(status))
                            : " was killed by signal " + std::to_string(WTERMSIG(status)));
    }
    return false;
}

} // namespace

bool run(const std::vector<Command>& commands, std::string& output, std::string& error,
         std::size_t max_output) {
    output.clear();
    error.clear();
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = std::string("cannot open /dev/null: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::pair<pid_t, std::string>> started;
    bool ok = true;
    for (const Command& command : commands) {
        int fds[2];
        if (!makePipe(fds)) {
            error = std::string("cannot make a pipe: ") + std::strerror(errno);
            ok = false;
            break;
        }
        const pid_t pid = spawn(command, in, fds[1], error);
        closeFd(in);
        // The parent must drop its write end: while any copy is open, the reader of this pipe
        // never sees end of file.
        closeFd(fds[1]);
        in = fds[0];
        if (pid < 0) {
            ok = false;
            break;
        }
        started.emplace_back(pid, command[0]);
    }
    // `in` is now the read end of the last program's output.
    if (ok) {
        char buf[65536];
        for (;;) {
            const ssize_t n = read(in, buf, sizeof buf);
            // `output` never grows past `max_output`, so the subtraction cannot wrap. With a limit
            // of 10 and 8 bytes held, a read of 2 is kept and a read of 3 is refused whole.
            if (n > 0 && static_cast<std::size_t>(n) > max_output - output.size()) {
                // Closing the pipe ends the writer with SIGPIPE; this message wins.
                error = "the output is larger than " + std::to_string(max_output) + " bytes";
                ok = false;
                break;
            }
            if (n > 0) {
                output.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = std::string("cannot read the output: ") + std::strerror(errno);
                ok = false;
            }
            break;
        }
    }
    closeFd(in);
    // Every started program is reaped, also after a failure; the first
    // message wins.
    for (const auto& [pid, name] : started)
        ok = reap(pid, name, error) && ok;
    return ok;
}

TempFile::~TempFile() {
    if (!path_.empty())
        unlink(path_.c_str());
}

bool TempFile::write(const std::string& bytes, std::string& error) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string path = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/vnx.XXXXXX";
    // mkstemp replaces the X's in place, so `path` holds the real name afterwards.
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        error = "cannot make a temporary file " + path + ": " + std::strerror(errno);
        return false;
    }
    // Set before the bytes are written, so the destructor removes the file even when writing
    // fails.
    path_ = path;
    const bool written =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // Some file systems report a failed write only at close, so its result counts too.
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        error = "cannot write " + path_;
        return false;
    }
    return true;
}

} // namespace pipeline
