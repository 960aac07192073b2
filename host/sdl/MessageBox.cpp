// The message box of the SDL2 host: host/common runs Win32's modal loop around it (MessageBoxA)
// and this puts the box on screen, says when it is answered and takes it away. The box is drawn
// by SDL in another process while this thread keeps peeking and dispatching its messages.
//
// Why another process: SDL's box blocks its caller, and a thread of ours would leave SDL's
// per-thread data behind. A process forked from this one after SDL has started would carry
// SDL's window state with it, and SDL touches that state (the X connection it shares with us)
// around a box. So one helper is forked before SDL starts; for each box it forks a child that
// shows the box and reports the answer through its exit status.
//
// Each box runs in a process group of its own with SDL's child, and the program learns that
// group before anything of the box is drawn: whoever is left (the helper, or the program when
// the helper is gone) ends the whole group. Both are subreapers, so a box process whose
// parent died comes to them rather than to init, and stays theirs to end and to reap.
#include "host/sdl/MessageBox.h"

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
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the helper sends back for one box.
enum BoxOutcome : std::int32_t {
    BoxAnswered = 0, // its button was pressed (Return, Escape or a click)
    BoxNotShown = 1, // no box could be shown (no display)
    BoxEnded = 2,    // ended on request
};

// Requests: 'B' + flags + caption + text, or 'E' to end the open box. A 'B' is answered at
// once with the box's process id (its group's too), or 0 when no box could be started; then
// with one outcome when the box is answered or ended.
constexpr char ShowRequest = 'B';
constexpr char EndRequest = 'E';

struct BoxState {
    pid_t helper = -1;
    int socket = -1; // ours: requests out, outcomes in
    bool boxOpen = false;
    pid_t boxGroup = -1; // the open box's process group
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

// Ends a box's whole process group and reaps it. The caller is a subreaper, so every member
// still there is its child, alive or not yet reaped: the group's number cannot have passed to
// anyone else, and once the last is reaped nothing of the box is left.
void EndGroup(pid_t group) {
    if (group <= 0) return;
    siginfo_t member{};
    // No child of ours in it (ECHILD): the group is gone and its number may be anyone's.
    if (waitid(P_PGID, static_cast<id_t>(group), &member, WEXITED | WNOHANG | WNOWAIT) != 0) return;
    kill(-group, SIGKILL);
    while (waitpid(-group, nullptr, 0) > 0 || errno == EINTR) {
    }
}

// The box itself, in a process of its own group, so that ending the box also ends the child SDL
// forks for it on X11. The program is told the box's id first; only then is the box let go, so
// nothing of it is drawn before the program knows what to end. A helper that dies before
// letting it go closes the box's line unwritten, and the box ends unseen.
pid_t ForkBox(int socket, Uint32 flags, const std::string& caption, const std::string& text) {
    int go[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, go) != 0) return -1;
    const pid_t box = fork();
    if (box != 0) {
        close(go[0]);
        const std::int32_t announced = box;
        if (box > 0) {
            setpgid(box, box);
            if (WriteAll(socket, &announced, sizeof announced)) WriteAll(go[1], "", 1);
        }
        close(go[1]);
        return box;
    }
    close(socket);
    close(go[1]);
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    char letGo = 0;
    if (!ReadAll(go[0], &letGo, 1)) _exit(BoxNotShown);
    close(go[0]);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    const int shown = SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr);
    _exit(shown == 0 ? BoxAnswered : BoxNotShown);
}

BoxOutcome OutcomeOf(int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == BoxAnswered) return BoxAnswered;
    return BoxNotShown;
}

void EndBox(pid_t& box) {
    EndGroup(box);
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
                EndBox(box); // what a box killed from outside left of its group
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
            const std::int32_t none = 0;
            if (!WriteAll(socket, &none, sizeof none)) break;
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

// The helper is gone (killed, say) while its box is open: the box may still be on screen, drawn
// by processes nothing watches any more. They end here as the helper would have ended them;
// the caller then writes the box to standard error.
void EndBoxWithoutHelper() {
    StopHelper(); // the helper reaped: what it leaves behind is ours now
    EndGroup(State.boxGroup);
}

} // namespace

void StartMessageBoxHelper() {
    if (State.helper > 0) return;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t helper = fork();
    if (helper == 0) {
        close(ends[0]);
        // Its own group, so Ctrl+C in the terminal reaches the program only; the program
        // passes it on as WM_QUIT.
        setpgid(0, 0);
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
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
    std::int32_t box = 0;
    if (!WriteAll(State.socket, &ShowRequest, 1) || !WriteAll(State.socket, &flags, sizeof flags) ||
        !WriteString(State.socket, caption) || !WriteString(State.socket, text) ||
        !ReadAll(State.socket, &box, sizeof box)) {
        StopHelper();
        return 0;
    }
    if (box <= 0) return 0;
    State.boxGroup = box;
    State.boxOpen = true;
    return 1;
}

win32common::BoxState win32common::PollBox(int) {
    pollfd p{State.socket, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return BoxState::Open;
    std::int32_t outcome = BoxNotShown;
    if (!ReadAll(State.socket, &outcome, sizeof outcome)) EndBoxWithoutHelper();
    State.boxOpen = false;
    State.boxGroup = -1;
    return outcome == BoxAnswered ? BoxState::Answered : BoxState::NotShown;
}

bool win32common::CloseBox(int) {
    std::int32_t outcome = BoxNotShown;
    const bool ended =
        WriteAll(State.socket, &EndRequest, 1) && ReadAll(State.socket, &outcome, sizeof outcome);
    if (!ended) EndBoxWithoutHelper();
    State.boxOpen = false;
    State.boxGroup = -1;
    return outcome != BoxNotShown;
}

void win32common::WaitForBox(int) {
    pollfd p{State.socket, POLLIN, 0};
    poll(&p, 1, 5);
}
