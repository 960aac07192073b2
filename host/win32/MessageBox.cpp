// The message box of the SDL2 host: host/common runs Win32's modal loop around it (MessageBoxA)
// and this puts the box on screen, says when it is answered and takes it away. The box is drawn
// by SDL in another process while this thread keeps peeking and dispatching its messages.
//
// Why another process: SDL's box blocks its caller, and a thread of ours would leave SDL's
// per-thread data behind. A process forked from this one after SDL has started would carry
// SDL's window state with it, and SDL touches that state (the X connection it shares with us)
// around a box. So one helper is forked before SDL starts; for each box it forks a child that
// shows the box and reports the answer through its exit status.
#include "host/win32/MessageBox.h"

#include "host/api/Win32.h"
#include "host/common/Hooks.h"

#include <SDL.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the helper sends back for one box.
enum BoxOutcome : std::int32_t {
    BoxAnswered = 0, // its button was pressed (Return, Escape or a click)
    BoxNotShown = 1, // no box could be shown (no display)
    BoxEnded = 2,    // ended on request
};

// Requests: 'B' + flags + caption + text, or 'E' to end the open box.
constexpr char ShowRequest = 'B';
constexpr char EndRequest = 'E';

struct BoxState {
    pid_t helper = -1;
    int socket = -1; // ours: requests out, outcomes in
    bool boxOpen = false;
};

BoxState State;

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size) {
        // A helper gone makes this fail; it must not end the program with SIGPIPE.
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size) {
        const ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteString(int fd, const std::string& s) {
    const std::uint32_t size = static_cast<std::uint32_t>(s.size());
    return WriteAll(fd, &size, sizeof size) && WriteAll(fd, s.data(), s.size());
}

bool ReadString(int fd, std::string& s) {
    std::uint32_t size = 0;
    if (!ReadAll(fd, &size, sizeof size) || size > (1u << 24)) return false;
    s.assign(size, '\0');
    return ReadAll(fd, s.data(), size);
}

// The box itself, in a process of its own group, so that ending the box also ends the child SDL
// forks for it on X11.
pid_t ForkBox(int socket, Uint32 flags, const std::string& caption, const std::string& text) {
    const pid_t box = fork();
    if (box != 0) {
        if (box > 0) setpgid(box, box);
        return box;
    }
    close(socket);
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    const int shown = SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr);
    _exit(shown == 0 ? BoxAnswered : BoxNotShown);
}

BoxOutcome OutcomeOf(int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == BoxAnswered) return BoxAnswered;
    return BoxNotShown;
}

void EndBox(pid_t& box) {
    if (box <= 0) return;
    kill(-box, SIGKILL);
    while (waitpid(box, nullptr, 0) < 0 && errno == EINTR) {
    }
    box = -1;
}

// The helper's loop: one box at a time, one outcome sent back for each; ends (with its box)
// when the program closes its end.
[[noreturn]] void ServeBoxes(int socket) {
    pid_t box = -1;
    for (;;) {
        pollfd p{socket, POLLIN, 0};
        const int ready = poll(&p, 1, box > 0 ? 20 : -1);
        if (box > 0) {
            int status = 0;
            if (waitpid(box, &status, WNOHANG) == box) {
                box = -1;
                const std::int32_t outcome = OutcomeOf(status);
                if (!WriteAll(socket, &outcome, sizeof outcome)) _exit(0);
            }
        }
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char request = 0;
        if (!ReadAll(socket, &request, 1)) break;
        if (request == EndRequest) {
            if (box > 0) {
                EndBox(box);
                const std::int32_t outcome = BoxEnded;
                if (!WriteAll(socket, &outcome, sizeof outcome)) break;
            }
            continue;
        }
        Uint32 flags = 0;
        std::string caption, text;
        if (request != ShowRequest || !ReadAll(socket, &flags, sizeof flags) ||
            !ReadString(socket, caption) || !ReadString(socket, text))
            break;
        EndBox(box); // one box at a time
        box = ForkBox(socket, flags, caption, text);
        if (box < 0) {
            const std::int32_t outcome = BoxNotShown;
            if (!WriteAll(socket, &outcome, sizeof outcome)) break;
        }
    }
    EndBox(box);
    _exit(0);
}

void StopHelper() {
    if (State.helper <= 0) return;
    close(State.socket); // the helper ends with its box when it reads the end of the stream
    State.socket = -1;
    while (waitpid(State.helper, nullptr, 0) < 0 && errno == EINTR) {
    }
    State.helper = -1;
}

} // namespace

void StartMessageBoxHelper() {
    if (State.helper > 0) return;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    const pid_t helper = fork();
    if (helper == 0) {
        close(ends[0]);
        // Its own group, so Ctrl+C in the terminal reaches the program only; the program
        // passes it on as WM_QUIT.
        setpgid(0, 0);
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        signal(SIGPIPE, SIG_IGN);
        ServeBoxes(ends[1]);
    }
    close(ends[1]);
    if (helper < 0) {
        close(ends[0]);
        return;
    }
    setpgid(helper, helper);
    State.helper = helper;
    State.socket = ends[0];
    std::atexit(StopHelper);
}

// ---- host/common's box hooks: one box at a time, through the helper

int win32common::OpenBox(const char* caption, const char* text, UINT type) {
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if ((type & 0xF0) == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
    if ((type & 0xF0) == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
    // Started with the video unless this box comes first; never once SDL runs (see above).
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) StartMessageBoxHelper();
    // A box asked for from inside the loop of another is not shown (it goes to standard error).
    if (State.helper <= 0 || State.boxOpen) return 0;
    if (!WriteAll(State.socket, &ShowRequest, 1) || !WriteAll(State.socket, &flags, sizeof flags) ||
        !WriteString(State.socket, caption) || !WriteString(State.socket, text)) {
        StopHelper();
        return 0;
    }
    State.boxOpen = true;
    return 1;
}

win32common::BoxState win32common::PollBox(int) {
    pollfd p{State.socket, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return BoxState::Open;
    std::int32_t outcome = BoxNotShown;
    if (!ReadAll(State.socket, &outcome, sizeof outcome)) StopHelper();
    State.boxOpen = false;
    return outcome == BoxAnswered ? BoxState::Answered : BoxState::NotShown;
}

bool win32common::CloseBox(int) {
    std::int32_t outcome = BoxNotShown;
    const bool ended =
        WriteAll(State.socket, &EndRequest, 1) && ReadAll(State.socket, &outcome, sizeof outcome);
    if (!ended) StopHelper();
    State.boxOpen = false;
    return outcome != BoxNotShown;
}

void win32common::WaitForBox(int) {
    pollfd p{State.socket, POLLIN, 0};
    poll(&p, 1, 5);
}
