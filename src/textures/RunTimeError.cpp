#include "textures/RunTimeError.h"

#include "host/win32/Win32.h"

#include <cstdlib>

void (*EndProgram)(int status) = [](int status) { std::exit(status); };

void ReportRunTimeError(const char* text) {
    MessageBoxA(nullptr, text, "Application Error", MB_OK | MB_ICONERROR);
    EndProgram(1);
}
