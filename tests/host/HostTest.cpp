/*
 * Drives the Win32 window, message, timer, library and WGL calls against a live X server and its
 * OpenGL driver. The suite makes one window with a current context, which its tests share. Input
 * comes from outside through xdotool, another command or a raised signal; Pump then takes the
 * resulting messages from the queue, returns them and dispatches them to the window procedure,
 * which records them in Sent. The test of the first show has to run before the others that show
 * the window, as it does in the order written.
 */
#include "host/api/Win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<MSG> Sent; // what the window procedure received directly

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Recorded before any default handling. If WM_CLOSE were passed on, DefWindowProcA would
    // destroy the window that later tests still use.
    Sent.push_back(MSG{window, message, wParam, lParam, 0, {}});
    // Like the program: closing is the program's decision, not DefWindowProcA's.
    if (message == WM_CREATE || message == WM_CLOSE) return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

// Messages taken from the queue within `ms`, dispatched as a program would.
std::vector<MSG> Pump(int ms) {
    std::vector<MSG> taken;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Runs for the full time even when the queue is empty, because events caused by another
    // process may arrive late. TranslateMessage posts character messages, so these appear in the
    // result as well.
    while (std::chrono::steady_clock::now() < end) {
        MSG msg{};
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            taken.push_back(msg);
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return taken;
}

// The handle is ignored and the window is found by its title. The result is empty when xdotool
// finds nothing or can't be run.
std::string WindowId(HWND) {
    // The only top-level window of this X server that has our title.
    FILE* p = popen("xdotool search --name 'host test window' | head -n 1", "r");
    char line[64] = {};
    if (p && fgets(line, sizeof line, p)) {
        pclose(p);
        return std::string(line, std::strcspn(line, "\n"));
    }
    if (p) pclose(p);
    return "";
}

// Waits for the command to end. A failed ASSERT in here marks the test as failed but returns just
// from this function, so the calling test goes on.
void Xdotool(const std::string& args) {
    const std::string command = "xdotool " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class HostTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        WNDCLASSA c{};
        c.lpfnWndProc = RecordingProc;
        c.lpszClassName = "HostTest";
        ASSERT_NE(RegisterClassA(&c), 0);
        EXPECT_EQ(RegisterClassA(&c), 0) << "a class registers once";
        window = CreateWindowExA(0, "HostTest", "host test window", WS_OVERLAPPEDWINDOW, 0, 0, 320,
                                 240, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        dc = GetDC(window);
        PIXELFORMATDESCRIPTOR pfd{};
        pfd.nSize = sizeof pfd;
        pfd.nVersion = 1;
        pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        pfd.cColorBits = 32;
        pfd.cDepthBits = 16;
        // The order is fixed: the device context needs a pixel format before wglCreateContext can
        // succeed, and the context must be made current before entry points can be looked up.
        const int format = ChoosePixelFormat(dc, &pfd);
        ASSERT_NE(format, 0);
        ASSERT_TRUE(SetPixelFormat(dc, format, &pfd));
        EXPECT_FALSE(SetPixelFormat(dc, format, &pfd)) << "a pixel format is set once";
        EXPECT_EQ(wglGetProcAddress("glActiveTextureARB"), nullptr) << "no context is current";
        context = wglCreateContext(dc);
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(wglMakeCurrent(dc, context));
    }
    // Undoes the set-up in reverse. The context is released before it is deleted, and the window
    // goes before its class, which can't be unregistered while a window of it exists.
    static void TearDownTestSuite() {
        EXPECT_TRUE(wglMakeCurrent(dc, nullptr));
        EXPECT_TRUE(wglDeleteContext(context));
        EXPECT_FALSE(wglDeleteContext(context)) << "a context is deleted once";
        EXPECT_FALSE(wglDeleteContext(nullptr));
        EXPECT_EQ(ReleaseDC(window, dc), 1);
        EXPECT_TRUE(DestroyWindow(window));
        EXPECT_TRUE(UnregisterClassA("HostTest", GetModuleHandleA(nullptr)));
    }
    void SetUp() override {
        // Takes in what the previous test left behind. Sent is cleared afterwards because the
        // dispatching in Pump adds to it.
        Pump(50);
        Sent.clear();
    }
    static inline HWND window = nullptr;
    static inline HDC dc = nullptr;
    static inline HGLRC context = nullptr;
};

TEST_F(HostTest, FirstShowSendsTheWholeSizeAsWmSize) {
    ShowWindow(window, SW_SHOW);
    // Nothing has been pumped since the call, so the message must have been sent straight to the
    // window procedure and not posted. Its lParam holds the width in the low word and the height
    // in the high word, here the full 320 x 240 asked for at creation.
    ASSERT_FALSE(Sent.empty());
    EXPECT_EQ(Sent[0].message, WM_SIZE);
    EXPECT_EQ(LOWORD(Sent[0].lParam), 320);
    EXPECT_EQ(HIWORD(Sent[0].lParam), 240);
    Sent.clear();
    ShowWindow(window, SW_SHOW);
    EXPECT_TRUE(Sent.empty()) << "only the first show sizes the window";
}

TEST_F(HostTest, ProcAddressesOnlyForWhatTheDriverOffers) {
    EXPECT_NE(wglGetProcAddress("glActiveTextureARB"), nullptr);
    EXPECT_NE(wglGetProcAddress("glCreateShader"), nullptr);
    // Mesa has no register combiners, and a made-up name is no entry point at all,
    // although GLX would hand out a stub for either.
    EXPECT_EQ(wglGetProcAddress("glCombinerParameteriNV"), nullptr);
    EXPECT_EQ(wglGetProcAddress("glNoSuchFunctionAnywhere"), nullptr);
}

TEST_F(HostTest, LibrariesByTheirWindowsNames) {
    HMODULE gl = LoadLibraryA("OpenGL32.DLL");
    HMODULE glu = LoadLibraryA("glu32.dll");
    ASSERT_NE(gl, nullptr);
    ASSERT_NE(glu, nullptr);
    EXPECT_NE(GetProcAddress(gl, "glClear"), nullptr);
    EXPECT_NE(GetProcAddress(glu, "gluPerspective"), nullptr);
    // The wgl functions must come from this program, not from the system's GL library.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(gl, "wglGetProcAddress")),
              reinterpret_cast<void*>(&wglGetProcAddress));
    EXPECT_EQ(LoadLibraryA("NoSuchLibrary.DLL"), nullptr);
    EXPECT_TRUE(FreeLibrary(gl));
    EXPECT_TRUE(FreeLibrary(glu));
}

TEST_F(HostTest, TimerTicksOnlyWhenNothingElseIsQueued) {
    ASSERT_EQ(SetTimer(window, 1, 30, nullptr), 1u);
    // A queue that never runs dry starves the timer, as on Win32.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    int timers = 0;
    while (std::chrono::steady_clock::now() < end) {
        PostMessageA(window, WM_USER, 0, 0);
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TIMER) ++timers;
            // Posting again after each message taken keeps the queue from running empty. The 150
            // ms cover five periods of 30 ms, yet no tick may appear. The time check is what ends
            // this inner loop.
            PostMessageA(window, WM_USER, 0, 0);
            if (std::chrono::steady_clock::now() >= end) break;
        }
    }
    EXPECT_EQ(timers, 0);
    // Also takes the overdue tick, so the count below starts afresh. Some six ticks fit into its
    // 200 ms.
    Pump(20); // drain
    int ticks = 0;
    for (const MSG& m : Pump(200))
        if (m.message == WM_TIMER && m.wParam == 1) ++ticks;
    EXPECT_GE(ticks, 2); // a loaded machine may stretch the interval
    EXPECT_LE(ticks, 8);
    EXPECT_TRUE(KillTimer(window, 1));
}

TEST_F(HostTest, KeysArriveAsVirtualKeysWithAltAndF10AsSystemKeys) {
    ShowWindow(window, SW_SHOW);
    const std::string id = WindowId(window);
    ASSERT_FALSE(id.empty());
    Xdotool("windowfocus --sync " + id);
    Xdotool("key a space Return Escape F10 alt+s");
    // Pump translates the keys, which puts character messages between them. They are left out so
    // that the presses and releases can be compared as one sequence.
    std::vector<std::pair<UINT, WPARAM>> keys;
    for (const MSG& m : Pump(300))
        if (m.message >= WM_KEYDOWN && m.message <= WM_SYSKEYUP && m.message != WM_CHAR &&
            m.message != WM_SYSCHAR)
            keys.emplace_back(m.message, m.wParam);
    // F10 is a system key even without Alt. Alt itself comes as VK_MENU, and S counts as a system
    // key while Alt is down.
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_KEYDOWN, 'A'},
        {WM_KEYUP, 'A'},
        {WM_KEYDOWN, VK_SPACE},
        {WM_KEYUP, VK_SPACE},
        {WM_KEYDOWN, VK_RETURN},
        {WM_KEYUP, VK_RETURN},
        {WM_KEYDOWN, VK_ESCAPE},
        {WM_KEYUP, VK_ESCAPE},
        {WM_SYSKEYDOWN, VK_F10},
        {WM_SYSKEYUP, VK_F10},
        {WM_SYSKEYDOWN, VK_MENU},
        {WM_SYSKEYDOWN, 'S'},
        // xdotool lets Alt go first, so S comes up as an ordinary key.
        {WM_SYSKEYUP, VK_MENU},
        {WM_KEYUP, 'S'}};
    EXPECT_EQ(keys, expected);
}

TEST_F(HostTest, HeldKeyRepeatsItsKeyDown) {
    ShowWindow(window, SW_SHOW);
    const std::string id = WindowId(window);
    Xdotool("windowfocus --sync " + id);
    Xdotool("keydown s sleep 1.2 keyup s");
    int downs = 0, ups = 0;
    // The key is held and released before pumping starts, so the repeats are already waiting to be
    // read.
    for (const MSG& m : Pump(300)) {
        downs += m.message == WM_KEYDOWN && m.wParam == 'S';
        ups += m.message == WM_KEYUP && m.wParam == 'S';
    }
    EXPECT_GE(downs, 3) << "the server's auto-repeat gives a key-down each time";
    // X's auto-repeat normally reports a release before each repeated press. One WM_KEYUP means
    // that those in between are not passed on.
    EXPECT_EQ(ups, 1);
}

TEST_F(HostTest, CloseButtonAndResizeBecomeMessages) {
    ShowWindow(window, SW_SHOW);
    const std::string id = WindowId(window);
    Xdotool("windowsize --sync " + id + " 400 300");
    bool sized = false;
    // Other WM_SIZE messages may come along, so it is enough that one has the new size.
    for (const MSG& m : Pump(300))
        sized |= m.message == WM_SIZE && LOWORD(m.lParam) == 400 && HIWORD(m.lParam) == 300;
    EXPECT_TRUE(sized);
    const std::string close = std::string(XCLOSE) + " " + id;
    ASSERT_EQ(std::system(close.c_str()), 0);
    bool closed = false;
    for (const MSG& m : Pump(300))
        closed |= m.message == WM_CLOSE && m.hwnd == window;
    EXPECT_TRUE(closed);
}

TEST_F(HostTest, CtrlCTerminationAndHangUpBecomeACloseOfTheWindow) {
    // By default each of these signals would end the process. The window outlives every close
    // because RecordingProc declines it, so the next signal finds it still there.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        ASSERT_EQ(std::raise(signal), 0);
        int closes = 0;
        for (const MSG& m : Pump(300))
            closes += m.message == WM_CLOSE && m.hwnd == window;
        EXPECT_EQ(closes, 1);
    }
}

TEST(HostClock, TickCountCountsMilliseconds) {
    const DWORD before = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x00000054 is
    // 100. The upper bound is wide because a busy machine may oversleep.
    const DWORD elapsed = GetTickCount() - before;
    EXPECT_GE(elapsed, 99u);
    EXPECT_LT(elapsed, 1000u);
}

} // namespace
