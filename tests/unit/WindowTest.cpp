/*
 * Checks creating and releasing the render window and the answers of its window procedure. The
 * failure table breaks one creation step at a time and compares the error boxes and the release
 * calls that follow. The success tests compare arguments and order in the trace, then check what
 * DestroyRenderWindow does to the global handles and the desktop. The last group sends messages
 * directly to DemoWindowProc with a null window, so neither creation nor a message loop is
 * involved.
 */
#include "ProgramFixture.h"
#include "tests/fakes/TraceFormat.h"

#include <cctype>

namespace {

// One comma-separated filter for TraceOf, which returns the matching entries in the order they
// were made.
const char* const ReleaseCalls =
    "wglMakeCurrent,wglDeleteContext,ReleaseDC,DestroyWindow,UnregisterClassA";
// Expected in the rows that fail before a context exists: wglDeleteContext is then still called
// and its failure reported.
const std::string RcFailed = "Release of rendering context failed!";

struct CreationFailure {
    const char* failing; // the call made to fail, "hide:" + an entry point, "load:" + a library
    std::vector<std::string> errors;   // every "Error" box, in order
    std::vector<std::string> releases; // the release calls made, in order
};

class CreationFailureTest : public ProgramTest,
                            public ::testing::WithParamInterface<CreationFailure> {};

TEST_P(CreationFailureTest, ShowsItsMessageAfterTheReleaseAndReturnsFalse) {
    const CreationFailure& c = GetParam();
    const std::string failing = c.failing;
    // rfind with position 0 tests for a prefix. Both prefixes are five characters long, hence
    // substr(5) in either branch.
    if (failing.rfind("hide:", 0) == 0) {
        fake::HideProc(failing.substr(5));
    } else if (failing.rfind("load:", 0) == 0) {
        // The program's start, with that library missing: every entry point stays null.
        fake::FailCall("LoadLibraryA:" + failing.substr(5));
        // The failure is armed first and the libraries are then loaded anew, since the failing
        // load has to happen before creation starts.
        UnloadOpenGLLibraries();
        LoadOpenGLLibraries();
    } else {
        // Any other name is that of the host call itself, such as GetDC.
        fake::FailCall(failing);
    }

    EXPECT_FALSE(CreateRenderWindow(800, 600, false, 32));

    EXPECT_EQ(ErrorTexts(), c.errors);
    // Only the names are kept. The creating wglMakeCurrent passes a context and its entry ends in
    // ",p)", while the releasing one passes null. When creation got that far, the first entry is
    // therefore dropped and the release call stays.
    std::vector<std::string> releases;
    for (const auto& entry : fake::TraceOf(ReleaseCalls))
        releases.push_back(entry.substr(0, entry.find('(')));
    // The creating wglMakeCurrent is not part of the release sequence.
    if (!releases.empty() && releases.front() == "wglMakeCurrent" &&
        fake::TraceOf("wglMakeCurrent").front().find(",p)") != std::string::npos)
        releases.erase(releases.begin());
    EXPECT_EQ(releases, c.releases);
    for (const auto& box : fake::Boxes()) {
        if (box.caption != "Error") continue;
        EXPECT_EQ(box.type, MB_OK | MB_ICONERROR);
        // No owner is given, because the window has already been destroyed when the step's message
        // appears.
        EXPECT_EQ(box.owner, nullptr);
    }
    // The step's own message comes last, after every release call.
    const auto& trace = fake::Trace();
    EXPECT_EQ(trace.back().rfind("MessageBoxA", 0), 0u) << trace.back();
    // The timer and the showing of the window belong to the steps after the last one that can fail
    // here, so no failing row may reach them.
    EXPECT_EQ(CountOf("SetTimer"), 0);
    EXPECT_EQ(CountOf("ShowWindow"), 0);
}

// With neither a window nor a device context, ReleaseDC and DestroyWindow are skipped, but the
// context calls and the unregistering still run. The GetDC row adds DestroyWindow, as the window
// exists by then.
const std::vector<std::string> AfterWindow = {"wglMakeCurrent", "wglDeleteContext",
                                              "UnregisterClassA"};
// The full sequence, used once a device context has been obtained. It runs from the context down
// to the class, so nothing is released while a later item still depends on it.
const std::vector<std::string> AfterDC = {"wglMakeCurrent", "wglDeleteContext", "ReleaseDC",
                                          "DestroyWindow", "UnregisterClassA"};

// A RegisterClassA failure expects no release calls, since nothing exists yet. Rows from
// wglMakeCurrent on have a context to delete, so they lack the rendering context error. A hidden
// entry point and a missing library end in the same message.
INSTANTIATE_TEST_SUITE_P(
    EachStep, CreationFailureTest,
    ::testing::Values(
        CreationFailure{"RegisterClassA", {"Failed to register the window class!"}, {}},
        CreationFailure{"CreateWindowExA", {RcFailed, "Unable to create window!"}, AfterWindow},
        CreationFailure{
            "GetDC",
            {RcFailed, "Unable to get a device context!"},
            {"wglMakeCurrent", "wglDeleteContext", "DestroyWindow", "UnregisterClassA"}},
        CreationFailure{
            "ChoosePixelFormat", {RcFailed, "Unable to find a suitable pixel format"}, AfterDC},
        CreationFailure{"SetPixelFormat", {RcFailed, "Unable to set the pixel format"}, AfterDC},
        CreationFailure{"wglCreateContext",
                        {RcFailed, "Unable to create an OpenGL rendering context"},
                        AfterDC},
        CreationFailure{"wglMakeCurrent", {"Unable to activate OpenGL rendering context"}, AfterDC},
        CreationFailure{"hide:glCombinerParameteriNV",
                        {"Sorry, but your video card or OpenGL driver does not support the nVidia "
                         "Register Combiners extension"},
                        AfterDC},
        CreationFailure{"hide:glActiveTextureARB",
                        {"Sorry, but your video card or OpenGL driver does not support the nVidia "
                         "Register Combiners extension"},
                        AfterDC},
        CreationFailure{"load:GLU32.DLL",
                        {"Sorry, but your video card or OpenGL driver does not support the nVidia "
                         "Register Combiners extension"},
                        AfterDC},
        CreationFailure{"load:OpenGL32.DLL",
                        {"Sorry, but your video card or OpenGL driver does not support the nVidia "
                         "Register Combiners extension"},
                        AfterDC}),
    [](const auto& info) {
        // Test names accept letters, digits and underscores only, so "load:GLU32.DLL" becomes
        // "load_GLU32_DLL".
        std::string name = info.param.failing;
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST_F(ProgramTest, CreationRunsEveryStepInOrderWithTheDocumentedArguments) {
    ASSERT_TRUE(CreateRenderWindow(800, 600, false, 32));

    // Handles as the trace shows them: set ("p") or null ("0").
    static int object;
    // Only null or not null matters in the trace, so the address of any object can stand for a
    // handle.
    void* const some = &object;
    void* const none = nullptr;
    EXPECT_EQ(fake::TraceOf("RegisterClassA").at(0),
              fake::Entry("RegisterClassA", "OpenGL", CS_HREDRAW | CS_VREDRAW | CS_OWNDC, some,
                          none, none, static_cast<const char*>(nullptr)));
    // The class name must equal the registered one, and 800 by 600 is the outer size, borders
    // included.
    EXPECT_EQ(fake::TraceOf("CreateWindowExA").at(0),
              fake::Entry("CreateWindowExA", WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, "OpenGL",
                          "Bump Mapping demonstrator",
                          WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 800, 600,
                          none, none, some, none));
    // nSize, nVersion, flags, RGBA, 32 colour bits, no alpha/accum, 16 depth, no stencil/aux, main
    // plane
    EXPECT_EQ(fake::TraceOf("ChoosePixelFormat").at(0),
              fake::Entry("ChoosePixelFormat", some, 40, 1,
                          PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER,
                          int(PFD_TYPE_RGBA), 32, 0, 0, 16, 0, 0, int(PFD_MAIN_PLANE)));
    EXPECT_EQ(fake::TraceOf("SetPixelFormat").at(0), "SetPixelFormat(p,7,\"pfd\")");
    // With a null callback Windows delivers the timer as WM_TIMER messages, which is how it
    // reaches DemoWindowProc.
    EXPECT_EQ(fake::TraceOf("SetTimer").at(0),
              fake::Entry("SetTimer", some, FpsTimerId, FpsIntervalMs, none));

    // wglGetProcAddress has to come after wglMakeCurrent, because it needs a current context. The
    // scene calls come last, after the window has been shown and given the focus.
    const std::vector<std::string> order = {
        "GetModuleHandleA",  "RegisterClassA", "CreateWindowExA",  "GetDC",
        "ChoosePixelFormat", "SetPixelFormat", "wglCreateContext", "wglMakeCurrent",
        "wglGetProcAddress", "SetTimer",       "ShowWindow",       "SetForegroundWindow",
        "SetFocus",          "glClearColor",   "glGetIntegerv"};
    long previous = -1;
    for (const auto& name : order) {
        // The bracket makes the whole name match, not just its beginning.
        const long at = IndexOf(name + "(");
        // A call that was never made gives -1, which cannot be greater than the previous position,
        // so a missing step fails as well as a misplaced one.
        EXPECT_GT(at, previous) << name;
        previous = at;
    }
    // The extension names are asked for in the binding's order, then the combiners' order.
    std::vector<std::string> asked;
    for (const auto& e : fake::TraceOf("wglGetProcAddress"))
        asked.push_back(e);
    // glCombinerParameteriNV appears twice: last of the binding's three names and first of the
    // combiners' four.
    const std::vector<std::string> expected = {"wglGetProcAddress(\"glActiveTextureARB\")",
                                               "wglGetProcAddress(\"glMultiTexCoord2fARB\")",
                                               "wglGetProcAddress(\"glCombinerParameteriNV\")",
                                               "wglGetProcAddress(\"glCombinerParameteriNV\")",
                                               "wglGetProcAddress(\"glCombinerInputNV\")",
                                               "wglGetProcAddress(\"glCombinerOutputNV\")",
                                               "wglGetProcAddress(\"glFinalCombinerInputNV\")"};
    EXPECT_EQ(asked, expected);
    // The WM_SIZE of the first show comes first; the requested outer size wins.
    const auto viewports = fake::TraceOf("glViewport");
    ASSERT_EQ(viewports.size(), 2u);
    // The first size is that of the client area, 16 less in width and 38 less in height than the
    // outer window.
    EXPECT_EQ(viewports[0], "glViewport(0,0,784,562)");
    EXPECT_EQ(viewports[1], "glViewport(0,0,800,600)");
    // The last projection uses the requested size: 800 / 600 = 1.33333.
    EXPECT_EQ(fake::TraceOf("gluPerspective").back(), "gluPerspective(45,1.33333,0.1,500)");
    EXPECT_TRUE(ErrorTexts().empty());
}

TEST_F(ProgramTest, OnlyTheTwoTestedEntryPointsDecideAvailability) {
    // These may be absent without creation failing; glActiveTextureARB and glCombinerParameteriNV
    // are the two that must be found. Nothing is drawn in this test, so the hidden functions are
    // not needed.
    for (const char* name : {"glCombinerInputNV", "glCombinerOutputNV", "glFinalCombinerInputNV",
                             "glMultiTexCoord2fARB"})
        fake::HideProc(name);
    EXPECT_TRUE(CreateRenderWindow(800, 600, false, 32));
    EXPECT_TRUE(ErrorTexts().empty());
}

TEST_F(ProgramTest, ReleaseStepsThatFailAreReportedAndTheSequenceGoesOn) {
    ASSERT_TRUE(CreateRenderWindow(800, 600, false, 32));
    // Armed only after creation has succeeded. The ":release" form names the wglMakeCurrent call
    // that lets go of the context, apart from the one that activates it.
    for (const char* name : {"wglMakeCurrent:release", "wglDeleteContext", "ReleaseDC",
                             "DestroyWindow", "UnregisterClassA"})
        fake::FailCall(name);
    fake::Trace().clear();

    DestroyRenderWindow(false);

    // Five failures give five boxes in release order, which shows that no step stops the ones
    // after it.
    EXPECT_EQ(ErrorTexts(), (std::vector<std::string>{"Release of DC and RC failed!", RcFailed,
                                                      "Release of device context failed!",
                                                      "Unable to destroy window!",
                                                      "Unable to unregister window class!"}));
    EXPECT_EQ(fake::TraceOf("DestroyWindow").size(), 1u);
    EXPECT_EQ(fake::TraceOf("ChangeDisplaySettingsA").size(), 0u);
    // A handle is forgotten only when its release failed.
    EXPECT_EQ(RenderContext, nullptr);
    EXPECT_EQ(DeviceContext, nullptr);
    EXPECT_EQ(WindowHandle, nullptr);
    EXPECT_EQ(ModuleInstance, nullptr);
}

TEST_F(ProgramTest, SuccessfulReleaseKeepsTheOldHandles) {
    ASSERT_TRUE(CreateRenderWindow(800, 600, false, 32));
    // Copies taken before the release, to compare with the globals afterwards. Since a successful
    // release leaves the globals as they were, a handle that is not null does not prove that its
    // window or device context still exists.
    const HWND window = WindowHandle;
    const HDC dc = DeviceContext;
    DestroyRenderWindow(false);
    EXPECT_TRUE(ErrorTexts().empty());
    EXPECT_EQ(WindowHandle, window);
    EXPECT_EQ(DeviceContext, dc);
    // The context is released by passing null as the second argument while the device context is
    // still given.
    EXPECT_EQ(fake::TraceOf("wglMakeCurrent").back(), "wglMakeCurrent(p,0)");
}

TEST_F(ProgramTest, FullscreenRefusedFallsBackToAWindow) {
    // The refused mode switch is reported but not fatal: creation goes on with the styles of a
    // normal window and returns true.
    fake::FailCall("ChangeDisplaySettingsA");
    ASSERT_TRUE(CreateRenderWindow(800, 600, true, 32));
    EXPECT_EQ(fake::TraceOf("ChangeDisplaySettingsA").at(0),
              fake::Entry("ChangeDisplaySettingsA", "mode", int(sizeof(DEVMODEA)), DWORD(800),
                          DWORD(600), DWORD(32), DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT,
                          CDS_FULLSCREEN));
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Unable to switch to fullscreen!"});
    EXPECT_NE(fake::TraceOf("CreateWindowExA")
                  .at(0)
                  .find(fake::Arg(WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)),
              std::string::npos);
    // The cursor is hidden for fullscreen only, so the fallback must leave it alone.
    EXPECT_EQ(CountOf("ShowCursor"), 0);
}

TEST_F(ProgramTest, FullscreenUsesPopupStylesAndRestoresTheDesktop) {
    ASSERT_TRUE(CreateRenderWindow(800, 600, true, 32));
    const std::string created = fake::TraceOf("CreateWindowExA").at(0);
    // The comma after the style pins the whole first argument, so the extra edge style of a normal
    // window would not match.
    EXPECT_EQ(created.rfind("CreateWindowExA(" + fake::Arg(WS_EX_APPWINDOW) + ",", 0), 0u);
    EXPECT_NE(created.find(fake::Arg(WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)),
              std::string::npos);
    EXPECT_EQ(fake::TraceOf("ShowCursor").at(0), "ShowCursor(0)");
    // Leaves only the release calls, so the positions 0 and 1 below are the first things
    // DestroyRenderWindow does.
    fake::Trace().clear();
    DestroyRenderWindow(true);
    ASSERT_GE(fake::Trace().size(), 3u);
    // A null mode with flags 0 returns to the display mode stored in the registry. It comes before
    // the window is released, and the cursor is shown again right after it.
    EXPECT_EQ(fake::Trace()[0], "ChangeDisplaySettingsA(\"null\",0x0)");
    EXPECT_EQ(fake::Trace()[1], "ShowCursor(1)");
}

struct ProcCase {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // The complete list in order, so an empty one means that the message makes no host or GL call,
    // not even DefWindowProcA.
    std::vector<std::string> calls; // the host and GL calls it makes
};

class WindowProcTest : public ProgramTest, public ::testing::WithParamInterface<ProcCase> {};

std::string ProcCaseName(const ::testing::TestParamInfo<ProcCase>& info) {
    // Names are looked up by position, so this list must keep the order and length of the table
    // below; a new row without a name here would read past the end.
    static const char* const names[] = {"Create", "Size",   "Close",   "KeyDown", "KeyUp",
                                        "Timer1", "Timer2", "Destroy", "SysAlt",  "SysF10"};
    return names[info.index];
}

TEST_P(WindowProcTest, AnswersEachMessageAsItsTableSays) {
    const ProcCase& c = GetParam();
    KeyStates[0x41] = c.message == WM_KEYUP; // so a key-up has something to clear
    EXPECT_EQ(DemoWindowProc(nullptr, c.message, c.wParam, c.lParam), 0);
    EXPECT_EQ(fake::CallNames(), c.calls);
}

// WM_CLOSE posts the quit, while WM_DESTROY goes to DefWindowProcA, so destroying the window
// during release does not post another. Timer 1 updates the title; timer 2 is swallowed without a
// call. MAKELPARAM puts the width 640 in the low word and the height 480 in the high word.
INSTANTIATE_TEST_SUITE_P(
    Messages, WindowProcTest,
    ::testing::Values(ProcCase{WM_CREATE, 0, 0, {}},
                      ProcCase{WM_SIZE,
                               SIZE_RESTORED,
                               MAKELPARAM(640, 480),
                               {"glViewport", "glMatrixMode", "glLoadIdentity", "gluPerspective",
                                "glMatrixMode", "glLoadIdentity"}},
                      ProcCase{WM_CLOSE, 0, 0, {"PostQuitMessage"}},
                      ProcCase{WM_KEYDOWN, 0x41, 0, {}}, ProcCase{WM_KEYUP, 0x41, 0, {}},
                      ProcCase{WM_TIMER, 1, 0, {"SetWindowTextA"}}, ProcCase{WM_TIMER, 2, 0, {}},
                      ProcCase{WM_DESTROY, 0, 0, {"DefWindowProcA"}},
                      ProcCase{WM_SYSKEYDOWN, VK_MENU, 0, {"DefWindowProcA"}},
                      ProcCase{WM_SYSKEYDOWN, VK_F10, 0, {"DefWindowProcA"}}),
    ProcCaseName);

TEST_F(ProgramTest, KeyMessagesSetAndClearOnlyTheirFlag) {
    DemoWindowProc(nullptr, WM_KEYDOWN, 0x41, 0);
    EXPECT_TRUE(KeyStates[0x41]);
    // Counting over the whole table shows that no neighbouring entry was touched.
    EXPECT_EQ(std::count(std::begin(KeyStates), std::end(KeyStates), true), 1);
    DemoWindowProc(nullptr, WM_KEYUP, 0x41, 0);
    EXPECT_FALSE(KeyStates[0x41]);
    // System keys and codes past the table change nothing.
    DemoWindowProc(nullptr, WM_SYSKEYDOWN, VK_F10, 0);
    // Cut down to a byte, 300 would be 44 and set that entry, so the count of 0 also rules that
    // out.
    DemoWindowProc(nullptr, WM_KEYDOWN, 300, 0);
    EXPECT_EQ(std::count(std::begin(KeyStates), std::end(KeyStates), true), 0);
}

TEST_F(ProgramTest, MinimisingGivesAZeroByOneViewportAndAspectZero) {
    DemoWindowProc(nullptr, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
    // A height of 0 is raised to 1 before the division for the aspect ratio, which gives 0 / 1 = 0
    // instead of dividing by zero.
    EXPECT_EQ(fake::TraceOf("glViewport").at(0), "glViewport(0,0,0,1)");
    EXPECT_EQ(fake::TraceOf("gluPerspective").at(0), "gluPerspective(45,0,0.1,500)");
}

} // namespace
