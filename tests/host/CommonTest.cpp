// host/common on its own: the queue's order (posted messages, then WM_QUIT, then due timers),
// filters, timers, translation, the default window procedure, classes and names, WGL's calls
// over the native contexts, over the
// scripted host of ScriptedHost.h and windows of this test's own.
#include "host/common/Libraries.h"
#include "host/common/Strings.h"
#include "host/common/User32.h"
#include "host/common/Wgl.h"
#include "tests/host/ScriptedHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using scripted::Now;

// The callbacks take no pointer to the running test, so they record into globals, which SetUp
// empties.
std::vector<MSG> Sent;       // what reached a window procedure
std::vector<MSG> TimerCalls; // what reached a TIMERPROC

HWND A = nullptr, B = nullptr;

// Answers 0 to everything and hands nothing to DefWindowProcA, so default handling happens just
// where a test calls it directly.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Sent.push_back(MSG{window, message, wParam, lParam, 0, {}});
    return 0;
}

// The id goes into wParam, where WM_TIMER carries it as well, so a recorded call can be checked
// like a message.
void CALLBACK OnTimer(HWND window, UINT message, UINT_PTR id, DWORD time) {
    TimerCalls.push_back(MSG{window, message, id, 0, time, {}});
}

HWND RecordingWindow() {
    // The static registers the class on the first call alone. A second registration of the same
    // name returns 0, which would fail each later window.
    static const bool registered = [] {
        WNDCLASSA c{};
        c.lpfnWndProc = RecordingProc;
        c.lpszClassName = "Recording";
        return RegisterClassA(&c) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowExA(0, "Recording", "", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                           nullptr);
}

// Everything the queue holds, taken in order.
std::vector<MSG> Drain() {
    std::vector<MSG> taken;
    MSG msg{};
    // PeekMessageA returns at once when nothing is waiting, so this can't block. The size check
    // ends the loop at 65 messages should something keep refilling the queue.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        taken.push_back(msg);
        if (msg.message == WM_TIMER || taken.size() > 64) break; // a due timer stays due
    }
    return taken;
}

// Reduced to their numbers, the messages can be compared with an expected order in one assertion.
std::vector<UINT> Messages(const std::vector<MSG>& msgs) {
    std::vector<UINT> out;
    for (const MSG& m : msgs)
        out.push_back(m.message);
    return out;
}

class CommonTest : public ::testing::Test {
  protected:
    // The scripted host is reset before it is asked for windows, and the lists are cleared after,
    // so messages sent during creation don't count as a test's own.
    void SetUp() override {
        scripted::Reset();
        A = RecordingWindow();
        B = RecordingWindow();
        ASSERT_NE(A, nullptr);
        ASSERT_NE(B, nullptr);
        Sent.clear();
        TimerCalls.clear();
    }
    // After the windows are gone the loop takes whatever is still waiting, a WM_QUIT included, so
    // that none is left for the next test.
    void TearDown() override {
        DestroyWindow(A);
        DestroyWindow(B);
        win32common::ForgetMessagesOf(nullptr);
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
};

TEST_F(CommonTest, PostedMessagesThenQuitThenDueTimers) {
    ASSERT_EQ(SetTimer(A, 7, 20, nullptr), 7u);
    // The 20 ms timer is already due before anything is posted. Coming last therefore shows its
    // lower priority, not that it fell due later.
    Now += 25;
    EXPECT_TRUE(PostMessageA(A, WM_USER, 1, 0));
    EXPECT_TRUE(PostMessageA(B, WM_USER + 1, 2, 0));
    PostQuitMessage(3);
    // Posted after PostQuitMessage yet expected before WM_QUIT: the quit is held back until the
    // posted messages are gone.
    EXPECT_TRUE(PostMessageA(nullptr, WM_USER + 2, 0, 0)); // a thread message
    const auto taken = Drain();
    ASSERT_EQ(Messages(taken),
              (std::vector<UINT>{WM_USER, WM_USER + 1, WM_USER + 2, WM_QUIT, WM_TIMER}));
    EXPECT_EQ(taken[0].hwnd, A);
    EXPECT_EQ(taken[3].wParam, 3u);
    EXPECT_EQ(taken[3].hwnd, nullptr);
    EXPECT_EQ(taken[4].hwnd, A);
    EXPECT_EQ(taken[4].wParam, 7u);
    // Taken, the tick is due again a period later; until then the queue is empty.
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // The tick was taken at 25 ms, so the next is due at 45: nothing at 44, a tick at 45. Counted
    // from the first due time of 20 it would already have come at 40.
    Now += 19;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    Now += 1;
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "PM_NOREMOVE left it due";
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_TRUE(KillTimer(A, 7));
    EXPECT_FALSE(KillTimer(A, 7));
}

TEST_F(CommonTest, FiltersLeaveTheRestQueued) {
    PostMessageA(A, WM_USER, 0, 0);
    PostMessageA(B, WM_KEYDOWN, 'X', 0);
    PostQuitMessage(0);
    MSG msg{};
    // A's message was posted first, but the window filter passes over it and leaves it queued.
    ASSERT_TRUE(PeekMessageA(&msg, B, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
    // WM_QUIT passes any filter once nothing queued does.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYUP, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    // The WM_QUIT seen above was not removed, yet A's message comes first because it is queued and
    // fits the filter.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, A);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "one WM_QUIT per PostQuitMessage";
}

TEST_F(CommonTest, TimersAreKeptPerWindowAndId) {
    HWND const gone = reinterpret_cast<HWND>(std::uintptr_t(0x300));
    EXPECT_EQ(SetTimer(gone, 1, 10, nullptr), 0u) << "no timer for a window that is not there";
    EXPECT_FALSE(PostMessageA(gone, WM_USER, 0, 0));
    ASSERT_EQ(SetTimer(A, 1, 1, OnTimer), 1u);  // raised to Win32's 10 ms minimum
    ASSERT_EQ(SetTimer(A, 1, 50, OnTimer), 1u); // set again: the new period, counted from now
    // By 49 ms the first setting's 10 ms would be long over, so an empty queue shows that the
    // second call replaced the timer and did not add another.
    Now += 49;
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    Now += 1;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageA(&msg);
    ASSERT_EQ(TimerCalls.size(), 1u) << "a TIMERPROC is called instead of the window";
    EXPECT_EQ(TimerCalls[0].hwnd, A);
    EXPECT_EQ(TimerCalls[0].wParam, 1u);
    EXPECT_EQ(TimerCalls[0].time, Now);
    EXPECT_TRUE(Sent.empty());
    // A window going takes its timers and queued messages with it.
    SetTimer(B, 2, 10, nullptr);
    PostMessageA(B, WM_USER, 0, 0);
    win32common::ForgetMessagesOf(B);
    // Both periods, A's 50 ms and B's 10 ms, have now passed. The tick that arrives is A's, and
    // once A's timer is killed nothing of B's turns up.
    Now += 100;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, A);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_TRUE(KillTimer(A, 1));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(CommonTest, KeysTranslateToCharactersAndAltF4Closes) {
    struct Case {
        UINT message;
        WPARAM vk;
        UINT charMessage; // 0: no character
        WPARAM ch;
    };
    // A letter's virtual key is its capital, and without Shift it gives the small letter, so 'Q'
    // becomes 'q'. F1 and Shift have no character, and a key-up makes none.
    const Case cases[] = {
        {WM_KEYDOWN, 'Q', WM_CHAR, 'q'},       {WM_KEYDOWN, '7', WM_CHAR, '7'},
        {WM_KEYDOWN, VK_SPACE, WM_CHAR, ' '},  {WM_KEYDOWN, VK_ESCAPE, WM_CHAR, 27},
        {WM_SYSKEYDOWN, 'F', WM_SYSCHAR, 'f'}, {WM_KEYDOWN, VK_F1, 0, 0},
        {WM_KEYDOWN, VK_SHIFT, 0, 0},          {WM_KEYUP, 'Q', 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "message " << c.message << " vk " << c.vk);
        // The lParam is an arbitrary marker, checked below to show that the character message
        // carries over the key's own.
        const MSG key{A, c.message, c.vk, 0x1234, 0, {}};
        // The result tells whether the message was a key-down, not whether a character came of it:
        // F1 gives TRUE and an empty queue.
        EXPECT_EQ(TranslateMessage(&key), c.message != WM_KEYUP ? TRUE : FALSE);
        const auto taken = Drain();
        if (c.charMessage == 0) {
            EXPECT_TRUE(taken.empty());
            continue;
        }
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].message, c.charMessage);
        EXPECT_EQ(taken[0].wParam, c.ch);
        EXPECT_EQ(taken[0].lParam, 0x1234);
    }
    // VK_F1 + 3 is VK_F4. The close is posted, not sent: it is found in the queue, and Sent stays
    // empty until it is dispatched.
    EXPECT_EQ(DefWindowProcA(A, WM_SYSKEYDOWN, VK_F1 + 3, 0), 0);
    const auto taken = Drain();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_CLOSE));
    DispatchMessageA(&taken[0]);
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0].hwnd, A);
    // RecordingProc ignored the dispatched WM_CLOSE, so the window still exists here. It is the
    // default handling that destroys it, and the host then lists A as freed.
    EXPECT_EQ(DefWindowProcA(A, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(scripted::Freed, std::vector<HWND>{A});
}

TEST_F(CommonTest, ClassesByNameInAnyCase) {
    WNDCLASSA c{};
    c.lpfnWndProc = DefWindowProcA;
    c.lpszClassName = "CommonTest";
    ASSERT_NE(RegisterClassA(&c), 0);
    c.lpszClassName = "COMMONTEST";
    EXPECT_EQ(RegisterClassA(&c), 0) << "the same name in another case";
    const win32common::WindowClass* found = win32common::FindClass("commontest");
    ASSERT_NE(found, nullptr);
    // The search ignores case, but the class keeps the spelling it was registered with.
    EXPECT_EQ(found->name, "CommonTest");
    EXPECT_EQ(win32common::FindClass(nullptr), nullptr);
    const HWND window =
        CreateWindowExA(0, "commontest", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(UnregisterClassA("commonTEST", nullptr)) << "a window of it is left";
    DestroyWindow(window);
    EXPECT_TRUE(UnregisterClassA("commonTEST", nullptr));
    EXPECT_FALSE(UnregisterClassA("CommonTest", nullptr));
    EXPECT_EQ(win32common::FindClass("CommonTest"), nullptr);
}

TEST(CommonNames, LibrariesTextAndWglExports) {
    using win32common::NamesLibrary;
    // A name matches in any case, with or without one ".dll" at its end. A second suffix, another
    // suffix or a mere beginning of the name does not match.
    EXPECT_TRUE(NamesLibrary("OpenGL32", "OpenGL32"));
    EXPECT_TRUE(NamesLibrary("opengl32.dll", "OpenGL32"));
    EXPECT_TRUE(NamesLibrary("GLU32.DLL", "GLU32"));
    EXPECT_FALSE(NamesLibrary("OpenGL32.DLL.DLL", "OpenGL32"));
    EXPECT_FALSE(NamesLibrary("OpenGL3", "OpenGL32"));
    EXPECT_FALSE(NamesLibrary("OpenGL32.so", "OpenGL32"));
    EXPECT_FALSE(NamesLibrary(nullptr, "OpenGL32"));

    char buffer[6];
    // Filling the buffer with 'x' makes a missing terminator show up in the string comparisons.
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    // The size counts the terminator and the result does not: 6 bytes hold five of the eight
    // letters and a zero. Size 1 leaves room for the zero alone, and size 0 or a null buffer gives
    // 0.
    EXPECT_EQ(win32common::CopyText("bumpdemo", buffer, 6), 5);
    EXPECT_STREQ(buffer, "bumpd");
    EXPECT_EQ(win32common::CopyText("abc", buffer, 6), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(win32common::CopyText("abc", buffer, 1), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(win32common::CopyText("abc", buffer, 0), 0);
    EXPECT_EQ(win32common::CopyText("abc", nullptr, 6), 0);

    // The addresses must be those of this program's own functions. A name that is not among the
    // exports gives null, even if it starts with wgl.
    EXPECT_EQ(reinterpret_cast<void*>(win32common::WglExport("wglMakeCurrent")),
              reinterpret_cast<void*>(&wglMakeCurrent));
    EXPECT_EQ(reinterpret_cast<void*>(win32common::WglExport("wglGetProcAddress")),
              reinterpret_cast<void*>(&wglGetProcAddress));
    EXPECT_EQ(win32common::WglExport("wglSwapBuffers"), nullptr);
    EXPECT_EQ(win32common::WglExport("glClear"), nullptr);
    EXPECT_EQ(win32common::WglExport(nullptr), nullptr);
}

// What the hooks were asked since the last look, and the current context.
std::vector<std::string> TakeWgl() {
    std::vector<std::string> calls;
    calls.swap(scripted::Wgl);
    return calls;
}

using Calls = std::vector<std::string>;

TEST_F(CommonTest, WglMakesSwitchesAndDeletesContextsOverTheNativeOnes) {
    HDC dc = GetDC(A);
    EXPECT_EQ(wglCreateContext(dc), nullptr) << "no pixel format yet";
    win32common::FromDC(dc)->pixelFormat = 1;
    scripted::NativeContexts = false;
    EXPECT_EQ(wglCreateContext(dc), nullptr) << "no native context";
    scripted::NativeContexts = true;
    EXPECT_EQ(TakeWgl(), Calls{});

    HGLRC first = wglCreateContext(dc), second = wglCreateContext(dc);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, first);
    EXPECT_EQ(win32common::CurrentContext(), nullptr) << "made, not current";
    EXPECT_EQ(win32common::FromHGLRC(first)->window, win32common::FromDC(dc));
    EXPECT_EQ(TakeWgl(), (Calls{"create", "create"}));

    EXPECT_EQ(wglGetProcAddress("glUseProgram"), nullptr) << "none is current";
    EXPECT_TRUE(wglMakeCurrent(dc, first));
    EXPECT_EQ(win32common::CurrentContext(), win32common::FromHGLRC(first));
    EXPECT_EQ(wglGetProcAddress("glUseProgram"), &scripted::Entry);
    EXPECT_EQ(wglGetProcAddress(nullptr), nullptr);
    EXPECT_EQ(TakeWgl(), (Calls{"current", "told of one", "entry point glUseProgram"}));
    // Refused: a handle that is none, a device context that is none, the native side.
    EXPECT_FALSE(wglMakeCurrent(dc, reinterpret_cast<HGLRC>(&Sent)));
    EXPECT_FALSE(wglMakeCurrent(reinterpret_cast<HDC>(&Sent), second));
    scripted::NativeContexts = false;
    EXPECT_FALSE(wglMakeCurrent(dc, second));
    scripted::NativeContexts = true;
    EXPECT_EQ(win32common::CurrentContext(), win32common::FromHGLRC(first)) << "unchanged";
    EXPECT_EQ(TakeWgl(), Calls{});

    // Another context goes while this one stays current; then the current one goes.
    EXPECT_TRUE(wglDeleteContext(second));
    EXPECT_EQ(TakeWgl(), (Calls{"going", "delete"}));
    EXPECT_EQ(win32common::CurrentContext(), win32common::FromHGLRC(first));
    DestroyWindow(A);
    A = nullptr;
    EXPECT_EQ(win32common::FromHGLRC(first)->window, nullptr) << "outlives its window";
    EXPECT_TRUE(wglDeleteContext(first));
    EXPECT_EQ(TakeWgl(), (Calls{"going", "none current", "told of none", "delete"}));
    EXPECT_EQ(win32common::CurrentContext(), nullptr);
    EXPECT_EQ(win32common::FromHGLRC(first), nullptr);
    EXPECT_FALSE(wglDeleteContext(first));
    EXPECT_FALSE(wglMakeCurrent(dc, first));

    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(TakeWgl(), (Calls{"none current", "told of none"}));
}

} // namespace
