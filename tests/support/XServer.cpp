// The private Xvfb of a test program (GlHarness.h), apart from the SDL window so that a
// program with its own window (the era-style one, in both widths) can have it alone.
#include "tests/support/GlHarness.h"

#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace glharness {

XServer::XServer() {
    // -displayfd: the server itself picks a free display and writes its number to the pipe, so
    // parallel test processes never race for one.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return;
    const char* argv[] = {"Xvfb",        "-displayfd", "3",   "-screen", "0",
                          "1024x768x24", "-nolisten",  "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The read end first: it may itself be descriptor 3.
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 3);
    pid_t pid = -1;
    const int rc =
        posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (rc != 0) {
        close(pipeEnds[0]);
        return;
    }
    std::string number;
    char c;
    while (read(pipeEnds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipeEnds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return;
    }
    pid_ = pid;
    display_ = std::atoi(number.c_str());
    std::string name = ":"; // appended, not ":" + ...: GCC 12 -O3 warns falsely on that
    name += number;
    setenv("DISPLAY", name.c_str(), 1);
}

XServer::~XServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

} // namespace glharness
