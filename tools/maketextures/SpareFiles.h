// The spare files the tool keeps beside its outputs while it replaces them: the new file under
// ".bump.tga.new-PID-N" until it is complete, the file it replaces under ".bump.tga.old-PID-N"
// until both new ones are in place. Interrupted (SIGINT, SIGTERM, SIGHUP), the tool removes
// those it has and ends as the signal would have ended it; those a process that is gone left
// behind (killed outright, or a crash) are removed by a later run. On Windows neither is done.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace spares {

// A name beside `target` that nothing has, such as ".bump.tga.new-1234-0".
std::filesystem::path Name(const std::filesystem::path& target, const char* purpose, int attempt);

// From now on an interruption removes the spare files that exist.
void RemoveOnInterrupt();

// While one lives, those signals wait: taken while a spare file comes or goes, and while the
// outputs are swapped, so that an interruption finds the folder as one of its whole states.
class Held {
  public:
    Held();
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

  private:
    unsigned char saved_[128]; // the signal mask before (a sigset_t)
};

// A spare file has been made, or is gone (renamed to its target, or removed); with Held.
void Made(const std::filesystem::path& file);
void Gone(const std::filesystem::path& file);

// Removes from `dir` the spare files of `targets` that belong to no running process: every new
// one, and every old one that is still the same file as its target (one that is not may be the
// only copy of a file a crash left between the two renames, and stays).
void RemoveStale(const std::filesystem::path& dir, const std::vector<std::string>& targets);

} // namespace spares
