/* A monotonic clock the test sets: LD_PRELOADed into the demo, it answers CLOCK_MONOTONIC
   with the milliseconds stored in the file named by BD_FIXED_CLOCK (8 bytes, little endian),
   so two runs can be stopped at exactly the same animation time. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

static volatile const int64_t* Clock;
static int Tried;

static void Map(void) {
    Tried = 1;
    const char* path = getenv("BD_FIXED_CLOCK");
    if (!path) return;
    int fd = open(path, O_RDONLY);
    if (fd < 0) return;
    void* p = mmap(NULL, sizeof(int64_t), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (p != MAP_FAILED) Clock = p;
}

int clock_gettime(clockid_t id, struct timespec* ts) {
    static int (*real)(clockid_t, struct timespec*);
    if (!real) real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
    if (!Tried) Map();
    if (Clock && (id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_RAW)) {
        const int64_t ms = *Clock;
        ts->tv_sec = (time_t)(ms / 1000);
        ts->tv_nsec = (long)(ms % 1000) * 1000000L;
        return 0;
    }
    return real(id, ts);
}
