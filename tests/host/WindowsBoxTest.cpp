// host/common's windows and its modal box loop, over the scripted host of ScriptedHost.h: what
// both hosts do by construction. The registry (handles and device contexts that die with their
// window, creation that a missing display or WM_CREATE can refuse, first-show sizing, keys'
// lParam) and MessageBoxA's rules (a pending WM_QUIT, a WM_QUIT while open, an answer, the
// messages dispatched meanwhile, and standard error when no box can be shown).
#include "host/common/User32.h"
#include "host/common/Wgl.h"
#include "tests/host/ScriptedHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using scripted::TheBox;
using win32common::BoxState;

// RecordingProc only appends, so a test that compares the whole list must start from an empty one.
// SetUp clears it after creating the window, which keeps the fixture's own WM_CREATE out.
std::vector<MSG> Sent; // what reached the window procedure
// Returned for WM_CREATE alone. Zero lets the creation go on and -1 makes CreateWindowExA give up
// and return null.
LRESULT CreateAnswer = 0;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Sent.push_back(MSG{window, message, wParam, lParam, 0, {}});
    return message == WM_CREATE ? CreateAnswer : 0;
}

std::vector<UINT> SentMessages() {
    std::vector<UINT> out;
    for (const MSG& m : Sent)
        out.push_back(m.message);
    return out;
}

class WindowsBoxTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        WNDCLASSA c{};
        c.lpfnWndProc = RecordingProc;
        c.lpszClassName = "WindowsBox";
        // The class is registered once for the whole suite. RegisterClassA returns an atom, and
        // zero means failure.
        ASSERT_NE(RegisterClassA(&c), 0);
    }
    // Unregistering is refused while a window of the class exists, so this also checks that the
    // tests left none behind.
    static void TearDownTestSuite() { EXPECT_TRUE(UnregisterClassA("WindowsBox", nullptr)); }
    void SetUp() override {
        scripted::Reset();
        // Must come before Create, because a -1 left by an earlier test would refuse the fixture's
        // window.
        CreateAnswer = 0;
        window = Create();
        ASSERT_NE(window, nullptr);
        Sent.clear();
    }
    // A test may have destroyed the window already; DestroyWindow then just returns FALSE. The
    // queue outlives the window, so it is drained as well: a WM_QUIT left in it would end the next
    // test's box before it opened.
    void TearDown() override {
        DestroyWindow(window);
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    static HWND Create(const char* className = "WindowsBox") {
        return CreateWindowExA(0, className, "first title", WS_OVERLAPPEDWINDOW, 10, 20, 320, 240,
                               nullptr, nullptr, nullptr, nullptr);
    }
    // MessageBoxA with stderr captured.
    static int Box(const char* text, const char* caption, std::string& err) {
        testing::internal::CaptureStderr();
        const int result = MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONERROR);
        err = testing::internal::GetCapturedStderr();
        return result;
    }
    HWND window = nullptr;
};

TEST_F(WindowsBoxTest, HandleAndDeviceContextDieWithTheWindowAndTakeItsBelongingsAlong) {
    const HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    // The two handles of one window differ in value, which is what lets ReleaseDC and
    // ChoosePixelFormat below refuse a window handle cast to HDC.
    EXPECT_NE(reinterpret_cast<void*>(dc), reinterpret_cast<void*>(window));
    EXPECT_EQ(GetDC(window), dc) << "one device context per window";
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    EXPECT_EQ(ReleaseDC(window, reinterpret_cast<HDC>(window)), 0);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.dwFlags = PFD_SUPPORT_OPENGL;
    pfd.iPixelType = PFD_TYPE_RGBA;
    EXPECT_EQ(ChoosePixelFormat(dc, &pfd), 1);
    EXPECT_EQ(ChoosePixelFormat(reinterpret_cast<HDC>(window), &pfd), 0) << "a handle is no DC";
    pfd.dwFlags = 0;
    EXPECT_EQ(ChoosePixelFormat(dc, &pfd), 0) << "no OpenGL";
    pfd.dwFlags = PFD_SUPPORT_OPENGL;

    EXPECT_TRUE(SetWindowTextA(window, "a title"));
    char title[16];
    // The result counts the characters copied without the terminating zero: "a title" is 7.
    EXPECT_EQ(GetWindowTextA(window, title, sizeof title), 7);
    EXPECT_STREQ(title, "a title");
    EXPECT_EQ(scripted::Titles, std::vector<std::string>{"a title"}) << "the native title too";

    // What belongs to the window goes with it: queued messages, timers, the focus, its
    // contexts' tie to it (the contexts themselves stay until deleted).
    win32common::Context context;
    context.window = win32common::FromHandle(window);
    const HGLRC rc = win32common::AddContext(&context);
    win32common::MoveFocus(window);
    ASSERT_TRUE(PostMessageA(window, WM_USER, 0, 0));
    // The 10 ms timer is set but the clock stands still, so it cannot fire before the window is
    // destroyed.
    ASSERT_EQ(SetTimer(window, 1, 10, nullptr), 1u);
    EXPECT_TRUE(DestroyWindow(window));
    // WM_DESTROY alone: the WM_USER still waiting in the queue was dropped, not delivered on the
    // way out.
    EXPECT_EQ(SentMessages(), std::vector<UINT>{WM_DESTROY});
    EXPECT_EQ(scripted::Freed, std::vector<HWND>{window}) << "the native window is freed";
    // Puts the clock well past the timer's 10 ms. Without this step an empty queue would not show
    // that the timer died, only that it was not due.
    scripted::Now += 100;
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "message or timer left";
    EXPECT_EQ(win32common::Focus(), nullptr);
    EXPECT_EQ(win32common::FromHGLRC(rc), &context);
    EXPECT_EQ(context.window, nullptr);
    // The registry holds a pointer to this local object, so it has to be taken out before the test
    // returns.
    win32common::RemoveContext(&context);
    EXPECT_EQ(win32common::FromHGLRC(rc), nullptr);

    // The handle and the device context are nothing now.
    EXPECT_EQ(win32common::FromHandle(window), nullptr);
    EXPECT_EQ(win32common::FromDC(dc), nullptr);
    EXPECT_EQ(GetDC(window), nullptr);
    EXPECT_EQ(ReleaseDC(window, dc), 0);
    EXPECT_EQ(ChoosePixelFormat(dc, &pfd), 0);
    EXPECT_FALSE(SetWindowTextA(window, "gone"));
    EXPECT_EQ(GetWindowTextA(window, title, sizeof title), 0);
    EXPECT_FALSE(ShowWindow(window, SW_SHOW));
    RECT rect{};
    EXPECT_FALSE(GetClientRect(window, &rect));
    EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0));
    EXPECT_EQ(SetTimer(window, 1, 10, nullptr), 0u);
    // TearDown depends on this too: it calls DestroyWindow on the same dead handle.
    EXPECT_FALSE(DestroyWindow(window)) << "destroyed once";
    EXPECT_EQ(scripted::Freed.size(), 1u);
}

TEST_F(WindowsBoxTest, CreationFailsForAnUnknownClassNoDisplayOrARefusingWmCreate) {
    struct Case {
        const char* what;
        const char* className;
        bool display;
        LRESULT createAnswer;
        std::vector<UINT> sent;
        size_t made; // native windows made (and freed again)
    };
    const Case cases[] = {
        {"unknown class", "NoSuchClass", true, 0, {}, 0},
        {"no display", "WindowsBox", false, 0, {}, 0},
        {"WM_CREATE says -1", "windowsbox", true, -1, {WM_CREATE}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scripted::Reset();
        Sent.clear();
        scripted::Display = c.display;
        CreateAnswer = c.createAnswer;
        EXPECT_EQ(Create(c.className), nullptr);
        EXPECT_EQ(SentMessages(), c.sent);
        EXPECT_EQ(scripted::Made.size(), c.made);
        EXPECT_EQ(scripted::Freed, scripted::Made) << "nothing native left behind";
    }
    // Nothing of them is left: only the fixture's window keeps the class in use.
    DestroyWindow(window);
    EXPECT_EQ(win32common::FindClass("WindowsBox")->windows, 0);
    scripted::Display = true;
    CreateAnswer = 0;
    window = Create();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(win32common::FindClass("WINDOWSBOX")->windows, 1);
    EXPECT_FALSE(UnregisterClassA("WindowsBox", nullptr)) << "a window of it is left";
}

TEST_F(WindowsBoxTest, FirstShowSizesTheWindowOnceAndMinimisedIsZeroByZero) {
    // Deliberately unlike the 320 x 240 given to CreateWindowExA, so a WM_SIZE of 300 x 200 can
    // only come from DrawingSize.
    scripted::DrawingWidth = 300;
    scripted::DrawingHeight = 200;
    // ShowWindow returns whether the window was visible before the call, not whether the call
    // worked. That is why hiding and the first showing both return FALSE here.
    EXPECT_FALSE(ShowWindow(window, SW_HIDE)) << "hiding is no first show";
    EXPECT_TRUE(Sent.empty());
    EXPECT_FALSE(ShowWindow(window, SW_SHOW)) << "it was not visible";
    ASSERT_EQ(SentMessages(), std::vector<UINT>{WM_SIZE});
    EXPECT_EQ(Sent[0].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    // The width sits in the low word and the height in the high word: 300 is 0x12C and 200 is
    // 0xC8, which makes 0x00C8012C.
    EXPECT_EQ(Sent[0].lParam, MAKELPARAM(300, 200)) << "the drawing area the host reports";
    EXPECT_TRUE(ShowWindow(window, SW_SHOW));
    EXPECT_EQ(Sent.size(), 1u) << "only the first show sizes the window";
    RECT rect{};
    ASSERT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ(rect.right, 300);
    EXPECT_EQ(rect.bottom, 200);

    EXPECT_TRUE(ShowWindow(window, SW_MINIMIZE)) << "a minimised window is still visible";
    ASSERT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ(rect.right, 0);
    EXPECT_EQ(rect.bottom, 0);
    // With false the WM_SIZE goes into the queue instead of straight to the window procedure. The
    // second call finds the size unchanged and adds nothing, so one message is all that can be
    // read below.
    win32common::ReportSize(*win32common::FromHandle(window), false);
    win32common::ReportSize(*win32common::FromHandle(window), false);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_SIZE));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
    EXPECT_EQ(msg.lParam, 0);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "an unchanged size again";
    // Commands reach the native window even when they change nothing, such as the hiding of a
    // window not yet shown and the second SW_SHOW.
    EXPECT_EQ(scripted::Shows, (std::vector<int>{SW_HIDE, SW_SHOW, SW_SHOW, SW_MINIMIZE}));

    // ShowCursor keeps a count from 0, and the cursor is visible while it is at least 0. Two hides
    // need two shows: the third call only brings -2 up to -1, so the host is still told false. The
    // test ends at 0 again because the scripted Reset does not touch the count.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(scripted::CursorShown, (std::vector<bool>{false, false, false, true}));
}

TEST_F(WindowsBoxTest, KeysCarryWin32sLParam) {
    struct Case {
        int vk;
        bool down, altHeld, repeat;
        unsigned scanCode;
        UINT message;
        LPARAM lParam;
    };
    // In lParam the low word is the repeat count, bits 16 to 23 the scan code, bit 29 the Alt
    // context, bit 30 the previous key state and bit 31 the release. Releasing S with Alt held
    // gives 0x80000000 + 0x40000000 + 0x20000000 + 0x001F0000 + 1 = 0xE01F0001. VK_MENU sets bit
    // 29 even with altHeld false, while F10 is a system key without it.
    const Case cases[] = {
        {'A', true, false, false, 0x1E, WM_KEYDOWN, 0x001E0001},
        {'A', true, false, true, 0x1E, WM_KEYDOWN, 0x401E0001}, // an auto-repeat
        {'A', false, false, false, 0x1E, WM_KEYUP, static_cast<LPARAM>(0xC01E0001u)},
        {'S', true, true, false, 0x1F, WM_SYSKEYDOWN, 0x201F0001},
        {'S', false, true, false, 0x1F, WM_SYSKEYUP, static_cast<LPARAM>(0xE01F0001u)},
        {VK_MENU, true, false, false, 0x38, WM_SYSKEYDOWN, 0x20380001},
        {VK_F10, true, false, false, 0x44, WM_SYSKEYDOWN, 0x00440001}, // system, no context
        {'R', false, false, false, 0, WM_KEYUP, static_cast<LPARAM>(0xC0000001u)},
        {'Q', true, false, false, 0x1234, WM_KEYDOWN, 0x00340001}, // the scan code's low byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "vk " << c.vk << " down " << c.down);
        win32common::PostKey(window, c.vk, c.down, c.altHeld, c.repeat, c.scanCode);
        MSG msg{};
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.hwnd, window);
        EXPECT_EQ(msg.message, c.message);
        EXPECT_EQ(msg.wParam, static_cast<WPARAM>(c.vk));
        // Compared as 32 bits because LPARAM is wider on a 64-bit build, where a value with bit 31
        // set may or may not be sign-extended.
        EXPECT_EQ(static_cast<std::uint32_t>(msg.lParam), static_cast<std::uint32_t>(c.lParam));
    }
}

TEST_F(WindowsBoxTest, AnsweredBoxReturnsIdokAfterTheWindowsMessagesKeptComing) {
    TheBox.answeredAfter = 10; // 50 ms on the clock
    // The ticks fall due at waits 2, 4, 6, 8 and 10. The fifth comes with the very wait that
    // settles the box, so the expected list also demands that messages due by then are dispatched
    // before MessageBoxA returns.
    ASSERT_EQ(SetTimer(window, 1, 10, nullptr), 1u);
    PostMessageA(window, WM_KEYDOWN, 'Q', 1);
    std::string err;
    EXPECT_EQ(Box("File not found  - base.tga", "TGA Texture", err), IDOK);
    EXPECT_EQ(TheBox.opened, std::vector<std::string>{"TGA Texture|File not found  - base.tga"});
    EXPECT_EQ(TheBox.open, 0);
    EXPECT_EQ(TheBox.closed, 0) << "an answered box is gone already";
    EXPECT_EQ(err, "");
    // The key was translated and dispatched, and the timer ticked every 10 ms of the 50.
    EXPECT_EQ(SentMessages(), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_TIMER, WM_TIMER, WM_TIMER,
                                                 WM_TIMER, WM_TIMER}));
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowsBoxTest, WmQuitEndsTheBoxAndStaysQueuedWithItsCode) {
    struct Case {
        const char* what;
        bool pendingBefore; // posted before the box is asked for, else at its third wait
        size_t opened;
        int closed;
    };
    const Case cases[] = {
        {"already pending: no box at all", true, 0, 0},
        {"while open: the box is taken away", false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's onWait and counters; without it the first case's results
        // would be added to the second's.
        scripted::Reset();
        Sent.clear();
        if (c.pendingBefore)
            PostQuitMessage(5);
        else
            TheBox.onWait = [](int wait) {
                // By the third wait the box is open and its loop is running, so MessageBoxA has to
                // notice the quit and call CloseBox itself.
                if (wait == 3) PostQuitMessage(5);
            };
        // In the first case this is posted after the quit, yet it is read first below: WM_QUIT is
        // held back until no posted message is left.
        PostMessageA(window, WM_USER, 0, 0); // before the quit: the box's loop dispatches it
        std::string err;
        EXPECT_EQ(Box("text", "caption", err), 0);
        EXPECT_EQ(TheBox.opened.size(), c.opened);
        EXPECT_EQ(TheBox.closed, c.closed);
        EXPECT_EQ(TheBox.open, 0);
        EXPECT_EQ(err, "");
        // The caller's own loop gets the WM_QUIT, once, with its code.
        std::vector<MSG> left;
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            left.push_back(msg);
        ASSERT_FALSE(left.empty());
        EXPECT_EQ(left.back().message, static_cast<UINT>(WM_QUIT));
        EXPECT_EQ(left.back().wParam, 5u);
        // In the second case the box's loop has already dispatched WM_USER, which leaves the
        // WM_QUIT alone in the queue.
        EXPECT_EQ(left.size(), c.pendingBefore ? 2u : 1u) << "WM_USER waits only without a box";
    }
}

TEST_F(WindowsBoxTest, BoxThatCannotBeShownIsWrittenToStandardError) {
    struct Case {
        const char* what;
        bool canOpen, notShown;
        int answeredAfter; // 0: a WM_QUIT comes at the second wait instead
        const char* caption;
        int result;
    };
    // The third case returns 0 because of the quit, but CloseBox reports that the box was never
    // seen, so the text is still written. A null caption is printed as "Error".
    const Case cases[] = {
        {"none can be opened", false, false, 0, "TGA Texture", IDOK},
        {"turned out not shown", true, true, 2, "TGA Texture", IDOK},
        {"not shown, found at a WM_QUIT", true, true, 0, "TGA Texture", 0},
        {"no caption", false, false, 0, nullptr, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scripted::Reset();
        TheBox.canOpen = c.canOpen;
        TheBox.notShown = c.notShown;
        TheBox.answeredAfter = c.answeredAfter;
        // A box that opens and is never answered would wait for ever, so this case needs the quit
        // to end it.
        if (c.canOpen && c.answeredAfter == 0)
            TheBox.onWait = [](int wait) {
                if (wait == 2) PostQuitMessage(0);
            };
        std::string err;
        EXPECT_EQ(Box("File not found  - base.tga", c.caption, err), c.result);
        EXPECT_EQ(err,
                  std::string(c.caption ? c.caption : "Error") + ": File not found  - base.tga\n");
        EXPECT_EQ(TheBox.open, 0);
        MSG msg{};
        // The third case leaves its WM_QUIT queued. If it stayed, the fourth would find a quit
        // pending and return 0 instead of IDOK.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
}

} // namespace
