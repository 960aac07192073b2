// The hooks and the Win32 calls host/common makes, as a host would answer them.
#include "tests/host/ScriptedHost.h"

#include <memory>

namespace win32common {
struct NativeWindow {
    HWND handle;
};
} // namespace win32common

namespace scripted {

DWORD Now = 1000;
bool Display = true;
std::vector<HWND> Made, Freed;
std::vector<std::string> Titles;
std::vector<int> Shows;
int DrawingWidth = 0, DrawingHeight = 0;
std::vector<bool> CursorShown;
bool NativeContexts = true;
std::vector<std::string> Wgl;
Box TheBox;

void Entry() {}

void Reset() {
    Display = true;
    Made.clear();
    Freed.clear();
    Titles.clear();
    Shows.clear();
    DrawingWidth = DrawingHeight = 0;
    CursorShown.clear();
    NativeContexts = true;
    Wgl.clear();
    TheBox = Box{};
}

} // namespace scripted

using namespace scripted;

void win32common::PumpEvents() {}

bool win32common::CreateNative(Window& w) {
    // A refusal returns before w.native is set and before Made grows, so a test can tell it from a
    // window that was made and then freed.
    if (!Display) return false;
    w.native = std::make_shared<NativeWindow>(NativeWindow{Handle(&w)});
    Made.push_back(Handle(&w));
    return true;
}

void win32common::DestroyNative(Window& w) {
    Freed.push_back(w.native->handle);
}

bool win32common::ShowNative(Window&, int command) {
    Shows.push_back(command);
    return true;
}

void win32common::SetNativeTitle(Window& w) {
    Titles.push_back(w.title);
}

void win32common::DrawingSize(const Window&, int& width, int& height) {
    width = DrawingWidth;
    height = DrawingHeight;
}

void win32common::ShowNativeCursor(bool shown) {
    CursorShown.push_back(shown);
}

int win32common::OpenBox(const char* caption, const char* text, UINT) {
    if (!TheBox.canOpen) return 0;
    TheBox.opened.push_back(std::string(caption) + "|" + text);
    ++TheBox.open;
    // The box's number is the count of boxes opened since Reset, so the first is 1 and 0 stays
    // free to mean that none could be opened.
    return static_cast<int>(TheBox.opened.size());
}

win32common::BoxState win32common::PollBox(int) {
    // With answeredAfter at 10 the box stays open through waits 0 to 9 and is settled at the first
    // poll after the tenth.
    if (TheBox.answeredAfter == 0 || TheBox.waits < TheBox.answeredAfter) return BoxState::Open;
    // A settled box leaves the screen here, without CloseBox. Calling both for one box would take
    // open to -1.
    --TheBox.open;
    return TheBox.notShown ? BoxState::NotShown : BoxState::Answered;
}

bool win32common::CloseBox(int) {
    --TheBox.open;
    ++TheBox.closed;
    return !TheBox.notShown;
}

void win32common::WaitForBox(int) {
    // The clock moves before onWait runs, so the callback already sees the new time.
    Now += 5;
    ++TheBox.waits;
    if (TheBox.onWait) TheBox.onWait(TheBox.waits);
}

DWORD WINAPI GetTickCount() {
    return Now;
}
PROC win32common::ContextProcAddress(const char* name) {
    Wgl.push_back(std::string("entry point ") + name);
    return Entry;
}

win32common::Context* win32common::CreateNativeContext(Window&) {
    if (!NativeContexts) return nullptr;
    Wgl.push_back("create");
    return new Context;
}

bool win32common::MakeNativeCurrent(Window*, Context* context) {
    if (context && !NativeContexts) return false;
    Wgl.push_back(context ? "current" : "none current");
    return true;
}

void win32common::CurrentContextChanged(Context* context) {
    Wgl.push_back(context ? "told of one" : "told of none");
}

void win32common::ContextGoing(Context&) {
    Wgl.push_back("going");
}

void win32common::DeleteNativeContext(Context* context) {
    Wgl.push_back("delete");
    delete context;
}
