#include "SpareFiles.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <climits>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace spares {

fs::path Name(const fs::path& target, const char* purpose, int attempt) {
    // Appended piece by piece: GCC 12 at -O3 takes "x" + std::string&& for an overlapping copy
    // (a -Wrestrict false positive) and stops the benchmark build.
    std::string name = ".";
    name += target.filename().string();
    name += ".";
    name += purpose;
    name += "-";
    name += std::to_string(getpid());
    name += "-";
    name += std::to_string(attempt);
    return target.parent_path() / name;
}

#ifdef _WIN32

void RemoveOnInterrupt() {}
Held::Held() {}
Held::~Held() {}
void Made(const fs::path&) {}
void Gone(const fs::path&) {}
void RemoveStale(const fs::path&, const std::vector<std::string>&) {}

#else

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler removes: plain strings, as a handler may only call unlink on them. At most
// an old and a new file for each of the two outputs.
constexpr int kMostFiles = 4;
char Files[kMostFiles][PATH_MAX];
volatile std::sig_atomic_t FileCount = 0;

void RemoveAndEnd(int signal) {
    for (int i = 0; i < FileCount; ++i)
        unlink(Files[i]);
    std::signal(signal, SIG_DFL);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal);
    sigprocmask(SIG_UNBLOCK, &own, nullptr);
    raise(signal);
}

sigset_t Interruptions() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals)
        sigaddset(&set, s);
    return set;
}

// The number in a spare name of `target` made by another process, such as
// ".bump.tga.new-1234-0", and whether it is a new one; 0 for any other name.
pid_t SpareOwner(const std::string& name, const std::string& target, bool& isNew) {
    const std::string stem = "." + target + ".";
    if (name.compare(0, stem.size(), stem) != 0) return 0;
    std::string rest = name.substr(stem.size());
    isNew = rest.compare(0, 4, "new-") == 0;
    if (!isNew && rest.compare(0, 4, "old-") != 0) return 0;
    rest = rest.substr(4);
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size()) return 0;
    if (rest.find_first_not_of("0123456789") != dash ||
        rest.find_first_not_of("0123456789", dash + 1) != std::string::npos)
        return 0;
    errno = 0;
    const long pid = std::strtol(rest.c_str(), nullptr, 10);
    return errno == 0 && pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// No process has that number now (one of another user's still counts as running).
bool Gone(pid_t pid) {
    return pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

void RemoveOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = RemoveAndEnd;
    action.sa_mask = Interruptions(); // one handler at a time
    for (int s : kSignals) {
        struct sigaction before {};
        // A signal the caller ignores (nohup's SIGHUP) stays ignored.
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(s, &action, nullptr);
    }
}

Held::Held() {
    static_assert(sizeof saved_ >= sizeof(sigset_t));
    const sigset_t set = Interruptions();
    sigprocmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(saved_));
}

Held::~Held() {
    sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

void Made(const fs::path& file) {
    const std::string name = file.string();
    // A name too long to hold is not removed on an interruption; a later run removes it.
    if (FileCount == kMostFiles || name.size() >= PATH_MAX) return;
    std::memcpy(Files[FileCount], name.c_str(), name.size() + 1);
    FileCount = FileCount + 1;
}

void Gone(const fs::path& file) {
    const std::string name = file.string();
    for (int i = 0; i < FileCount; ++i) {
        if (name != Files[i]) continue;
        const int last = FileCount - 1;
        std::memcpy(Files[i], Files[last], sizeof Files[i]);
        FileCount = last;
        return;
    }
}

void RemoveStale(const fs::path& dir, const std::vector<std::string>& targets) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        for (const std::string& target : targets) {
            bool isNew = false;
            const pid_t owner = SpareOwner(name, target, isNew);
            if (owner == 0 || !Gone(owner)) continue;
            std::error_code ignored;
            if (isNew || fs::equivalent(entry.path(), dir / target, ignored))
                fs::remove(entry.path(), ignored);
        }
    }
}

#endif

} // namespace spares
