// kernel32 over the page: the program's own module handle, the tick count from the page's
// clock, and Sleep as a return to the browser. (Libraries are in Libraries.cpp.)
#include "host/web/WebHost.h"

#include <emscripten.h>

namespace {
char Self;
} // namespace

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    return moduleName ? nullptr : reinterpret_cast<HMODULE>(&Self);
}

DWORD WINAPI GetTickCount() {
    // Milliseconds of the page's clock; wraps after 49.7 days, as on Win32.
    return static_cast<DWORD>(static_cast<unsigned long long>(emscripten_get_now()));
}

void WINAPI Sleep(DWORD milliseconds) {
    emscripten_sleep(milliseconds);
}
