// Window classes: registered once by name (in any case), unregistered only while no window of
// the class is left. The windows (Windows.cpp) find their class here and count themselves in
// it; nothing here asks the windows.
#include "host/common/Strings.h"
#include "host/common/User32.h"

#include <algorithm>
#include <vector>

using namespace win32common;

namespace {

std::vector<WindowClass> Classes;

} // namespace

WindowClass* win32common::FindClass(const char* name) {
    for (auto& c : Classes)
        if (SameName(c.name, name)) return &c;
    return nullptr;
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* wndClass) {
    if (!wndClass || !wndClass->lpszClassName || !wndClass->lpfnWndProc) return 0;
    if (FindClass(wndClass->lpszClassName)) return 0; // already registered
    Classes.push_back({wndClass->lpszClassName, *wndClass});
    return static_cast<ATOM>(0xC000 + Classes.size());
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE) {
    auto it = std::find_if(Classes.begin(), Classes.end(),
                           [&](const WindowClass& c) { return SameName(c.name, className); });
    if (it == Classes.end()) return FALSE;
    if (it->windows > 0) return FALSE;
    Classes.erase(it);
    return TRUE;
}
