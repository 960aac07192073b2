/*
 * Checks the animation clock alone and then the whole main loop, both over the fakes. The clock
 * table scripts tick counts and compares the time and last tick left behind. The loop tests pass a
 * hook to RunWith, which the fake queue calls at an empty peek: if the hook queues nothing a frame
 * follows, otherwise the message is handled first. The trace, counters and message boxes left
 * after RunMainLoop returns show how many frames ran and how the loop stopped.
 */
#include "ProgramFixture.h"

#include <cstdint>

namespace {

struct ClockCase {
    const char* name;
    std::int32_t start;
    std::int32_t speed;
    std::uint32_t lastTick;
    // A row that leaves the range 0 to 60000 lists two values, because the clock is read again
    // after the wrap and that second reading becomes the last tick.
    std::vector<DWORD> ticks; // GetTickCount results in order
    std::int32_t expectedTime;
    std::uint32_t expectedLastTick;
};

class ClockTest : public ProgramTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockTest, AdvancesAndWraps) {
    const ClockCase& c = GetParam();
    AnimationTime = c.start;
    ClockSpeed = c.speed;
    // A local copy, because AdvanceAnimationClock writes the new tick back through its argument.
    std::uint32_t lastTick = c.lastTick;
    fake::ScriptTicks(c.ticks);
    AdvanceAnimationClock(lastTick);
    EXPECT_EQ(AnimationTime, c.expectedTime);
    EXPECT_EQ(lastTick, c.expectedLastTick);
}

// In PastTheEnd, 59990 + 11 = 60001 exceeds 60000, so the time becomes 0 rather than 1. In
// TickCountWrap, 0x10 - 0xFFFFFFF0 is 32 in unsigned arithmetic, so 10 becomes 42. In
// ProductWrapsNegative, 2 * 2^30 is 2^31, which reads as negative in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockTest,
    ::testing::Values(
        ClockCase{"RealMilliseconds", 100, 1, 1000, {1016}, 116, 1016},
        ClockCase{"ExactlyTheEndIsKept", 59990, 1, 1000, {1010}, 60000, 1010},
        ClockCase{"PastTheEndWrapsToExactlyZero", 59990, 1, 1000, {1011, 1013}, 0, 1013},
        ClockCase{"BelowZeroWrapsToTheEnd", 5, -1, 1000, {1010, 1012}, 60000, 1012},
        ClockCase{"SpeedZeroStandsStillButTicksAdvance", 777, 0, 1000, {5000}, 777, 5000},
        ClockCase{"SpeedFiveTwentyMilliseconds", 0, 5, 1000, {1020}, 100, 1020},
        ClockCase{"TickCountWrapIsHarmless", 10, 1, 0xFFFFFFF0u, {0x10}, 42, 0x10},
        ClockCase{"BackwardsTwiceRealSpeed", 1000, -2, 0, {100}, 800, 100},
        // 50000 ms at speed 100000 wraps the 32-bit product: 705032704 > 60000.
        ClockCase{"ProductWrapsInThirtyTwoBits", 0, 100000, 0, {50000, 50001}, 0, 50001},
        // A product that wraps negative runs into the lower bound instead.
        ClockCase{"ProductWrapsNegative", 0, 1 << 30, 0, {2, 3}, 60000, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs RunMainLoop with `hook` called at each empty queue (n = 1, 2, ...).
int RunWith(std::function<void(int)> hook) {
    // The hook has to be in place before the loop starts, since the loop returns only after
    // something the hook queued has ended it, or when creation fails.
    fake::OnEmptyQueue(std::move(hook));
    return RunMainLoop();
}

TEST_F(ProgramTest, QuitWaitingInTheQueueEndsTheLoopWithoutAnotherFrame) {
    const int result = RunWith([](int n) {
        if (n == 3) fake::QueueMessage(fake::LastWindow(), WM_CLOSE);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(CountOf("SwapBuffers"), 2); // the third empty peek found the close instead
    EXPECT_EQ(CountOf("DestroyWindow"), 1);
    EXPECT_EQ(CountOf("PostQuitMessage"), 1);
    EXPECT_EQ(FrameCount, 2);
}

TEST_F(ProgramTest, EscapeEndsAfterOneMorePresentedFrame) {
    RunWith([](int n) {
        if (n == 2) fake::QueueMessage(fake::LastWindow(), WM_KEYDOWN, VK_ESCAPE);
    });
    // Frames at empty peeks 1, 2 (after the key-down was handled) and then the stop.
    EXPECT_EQ(CountOf("SwapBuffers"), 2);
    EXPECT_EQ(CountOf("DestroyWindow"), 1);
    const long swap = IndexOf("SwapBuffers");
    EXPECT_GT(swap, IndexOf("glEnd"));
}

TEST_F(ProgramTest, EscapePressedAndReleasedBetweenFramesDoesNothing) {
    RunWith([](int n) {
        // Both messages are handled before the next frame, so the flag is set and cleared before
        // the loop looks at it.
        if (n == 1) {
            fake::QueueMessage(fake::LastWindow(), WM_KEYDOWN, VK_ESCAPE);
            fake::QueueMessage(fake::LastWindow(), WM_KEYUP, VK_ESCAPE);
        }
        if (n == 4) fake::QueueMessage(fake::LastWindow(), WM_CLOSE);
    });
    EXPECT_EQ(CountOf("SwapBuffers"), 2); // peeks 2 and 3; Escape never stopped the loop
}

TEST_F(ProgramTest, EachFrameCountsClocksDrawsAndPresentsInThatOrder) {
    fake::ScriptTicks({1000, 1040, 1080});
    RunWith([](int n) {
        if (n == 3) fake::QueueMessage(fake::LastWindow(), WM_CLOSE);
    });
    // The first tick, 1000, is the baseline; the two frames then add 40 each at speed 1.
    EXPECT_EQ(AnimationTime, 80);
    EXPECT_EQ(FrameCount, 2);
    // Per frame: tick, clear ... end, swap.
    const long tick = IndexOf("GetTickCount");
    // The bracket keeps the prefix from matching glClearColor or glClearDepth, which the scene
    // setup calls earlier.
    const long clear = IndexOf("glClear(");
    const long swap = IndexOf("SwapBuffers");
    EXPECT_LT(tick, clear);
    EXPECT_LT(clear, swap);
}

TEST_F(ProgramTest, FailedCreationReturnsZeroWithoutALoopOrASecondRelease) {
    // Creation cleans up after itself when it fails, so a second UnregisterClassA would mean the
    // loop had released again.
    fake::FailCall("GetDC");
    EXPECT_EQ(RunWith([](int) { FAIL() << "the loop must not run"; }), 0);
    EXPECT_EQ(CountOf("PeekMessageA"), 0);
    EXPECT_EQ(CountOf("UnregisterClassA"), 1);
}

TEST_F(ProgramTest, SingleCombinerCardRefusesShinyModesAfterDestroyingTheWindow) {
    // Set before the run, because the scene setup reads this limit during creation.
    fake::SetMaxGeneralCombiners(1);
    RunWith([](int n) {
        if (n == 2) fake::QueueMessage(fake::LastWindow(), WM_KEYDOWN, VK_SPACE);
        if (n > 5) FAIL() << "the loop must have ended";
    });
    EXPECT_EQ(CountOf("DestroyWindow"), 1);
    EXPECT_EQ(CountOf("UnregisterClassA"), 1);
    EXPECT_EQ(CountOf("SwapBuffers"), 2); // mode 0 kept working until the key
    const auto errors = ErrorTexts();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Sorry, but your video card suppors only one combiner at once. Shiny "
                         "effects need two. (like on GeForce2)");
    EXPECT_GT(IndexOf("MessageBoxA(0,\"Sorry, but your video card suppors"),
              IndexOf("UnregisterClassA"));
}

TEST_F(ProgramTest, TimerTicksReachTheTitleFromTheLoop) {
    RunWith([](int n) {
        // Two frames have been counted by now, and the timer handler doubles the count, hence
        // FPS:4.
        if (n == 3) fake::QueueMessage(fake::LastWindow(), WM_TIMER, FpsTimerId);
        if (n == 4) fake::QueueMessage(fake::LastWindow(), WM_CLOSE);
    });
    EXPECT_EQ(fake::WindowTitle(fake::LastWindow()), "[FPS:4]   Bump Mapping demonstrator");
}

} // namespace
