/*
 * Starts the running executable again with its stdout on a pipe, reads that pipe to the end and
 * only then waits for the child, since a child with much to say would block on a full pipe if the
 * parent waited first.
 */
#include "child_process.h"

#include <cerrno>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

ChildOutput RunSelf(const std::vector<std::string>& args) {
    ChildOutput c;
    // -1 with `exited` false is what the caller gets when the pipe or the spawn fails.
    c.status = -1;
    int fds[2];
    if (pipe(fds) != 0) return c;
    std::vector<std::string> all{"/proc/self/exe"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `all`, which must stay unchanged until the spawn.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::fflush(stdout); // what the parent printed must not be written twice
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds its own write end open, the read below never sees the end of the
    // output.
    close(fds[1]);
    if (spawned == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0)
                c.out.append(buffer, size_t(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
    }
    close(fds[0]);
    if (spawned != 0) return c;
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {}
    c.exited = WIFEXITED(ws);
    c.status = c.exited ? WEXITSTATUS(ws) : WIFSIGNALED(ws) ? WTERMSIG(ws) : -1;
    return c;
}

std::string DescribeEnd(const ChildOutput& c) {
    return (c.exited ? "exit status " : "signal ") + std::to_string(c.status);
}

} // namespace bench
