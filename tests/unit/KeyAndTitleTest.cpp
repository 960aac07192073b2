/*
 * Covers the path from key flags to modes and speed, the title text, and the light colour
 * calculation. Key messages set flags in KeyStates, and HandleKeyCommands later turns those flags
 * into changes of ShinyMode, LightMode and ClockSpeed, clearing them as it goes. Its result tells
 * the caller whether to stop, which happens here when the card has too few combiners for the new
 * mode. The colour tests need no fixture, because ComputeLightColor takes all it needs as
 * arguments.
 */
#include "ProgramFixture.h"

#include <cmath>
#include <cstring>

namespace {

// Windows virtual-key codes for letters equal the upper-case ASCII codes, so the character
// literals index KeyStates directly.
constexpr int Space = VK_SPACE, KeyA = 'A', KeyS = 'S', Enter = VK_RETURN;

struct KeyCase {
    const char* name;
    // An inner list stands for one HandleKeyCommands call; an empty one is a frame with no key
    // down.
    std::vector<std::vector<int>> frames; // keys down before each frame's commands
    std::int32_t shiny, light, speed;
};

class KeyCommandTest : public ProgramTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyCommandTest, AppliesOneCommandPerPressedKeyAndConsumesIt) {
    // The fixture leaves this at 0 and no scene is set up here, so without a value Space would
    // have no combiners to work with.
    MaxGeneralCombiners = 8;
    for (const auto& keys : GetParam().frames) {
        for (int key : keys)
            KeyStates[key] = true;
        EXPECT_FALSE(HandleKeyCommands());
        // All four flags are checked, pressed or not, so a command that forgets to clear its flag
        // shows up in the frame where it ran.
        for (int key : {Space, KeyA, KeyS, Enter})
            EXPECT_FALSE(KeyStates[key]) << key;
    }
    EXPECT_EQ(ShinyMode, GetParam().shiny);
    EXPECT_EQ(LightMode, GetParam().light);
    EXPECT_EQ(ClockSpeed, GetParam().speed);
}

// Speed starts at 1, so three A presses go 0, -1, -2, and A with S in one frame gives 1 - 1 + 1 =
// 1. Space counts 1, 2, 3 and then returns to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyCommandTest,
    ::testing::Values(KeyCase{"NothingPressed", {{}}, 0, 0, 1},
                      KeyCase{
                          "SpaceCyclesBackToZero", {{Space}, {Space}, {Space}, {Space}}, 0, 0, 1},
                      KeyCase{"SpaceThrice", {{Space}, {Space}, {Space}}, 3, 0, 1},
                      KeyCase{"ThreeAGiveMinusTwo", {{KeyA}, {KeyA}, {KeyA}}, 0, 0, -2},
                      KeyCase{"AAndSInOneFrameCancel", {{KeyA, KeyS}}, 0, 0, 1},
                      KeyCase{"SpaceAndEnterTogether", {{Space, Enter}}, 1, 1, 1},
                      KeyCase{"EnterToggles", {{Enter}, {Enter}, {Enter}}, 0, 1, 1},
                      KeyCase{"SpeedUpTwice", {{KeyS}, {KeyS}}, 0, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramTest, HeldKeyActsOncePerFrameOnlyWhileRepeatsArrive) {
    MaxGeneralCombiners = 8;
    KeyStates[KeyS] = true; // one key-down, then no auto-repeat yet
    // This call consumes the flag, so the second one finds nothing to do and the speed goes from 1
    // to 2, not 3.
    HandleKeyCommands();
    HandleKeyCommands();
    EXPECT_EQ(ClockSpeed, 2);
}

TEST_F(ProgramTest, PressAndReleaseBetweenFramesDoesNothing) {
    MaxGeneralCombiners = 8;
    DemoWindowProc(nullptr, WM_KEYDOWN, Space, 0);
    DemoWindowProc(nullptr, WM_KEYUP, Space, 0);
    HandleKeyCommands();
    EXPECT_EQ(ShinyMode, 0);
}

TEST_F(ProgramTest, OneCombinerCardRefusesTheFirstShinyMode) {
    // A real creation is needed first, so that the refusal has a window to destroy.
    ASSERT_TRUE(CreateRenderWindow(800, 600, false, 32));
    MaxGeneralCombiners = 1; // after the scene read the fake card's 8
    // Drops the calls made during creation, so the order check below sees only the refusal.
    fake::Trace().clear();
    fake::Boxes().clear();
    KeyStates[Space] = true;
    KeyStates[Enter] = true;
    EXPECT_TRUE(HandleKeyCommands());
    // The mode is advanced before the limit is checked and is not put back on refusal.
    EXPECT_EQ(ShinyMode, 1);
    // Later steps did not run: the flags stay, the light mode is unchanged.
    EXPECT_TRUE(KeyStates[Space]);
    EXPECT_EQ(LightMode, 0);
    ASSERT_EQ(fake::Boxes().size(), 1u);
    EXPECT_EQ(fake::Boxes()[0].caption, "Error");
    EXPECT_EQ(fake::Boxes()[0].type, MB_OK | MB_ICONERROR);
    EXPECT_LT(IndexOf("DestroyWindow"), IndexOf("MessageBoxA"));
}

TEST(FrameRateTitleText, BothFormsExactly) {
    EXPECT_EQ(FrameRateTitle(0, 0), "[FPS:0]   Bump Mapping demonstrator");
    // The number is printed as given; doubling the frame count is left to the timer handler. The
    // suffix is dropped for mode 0.
    EXPECT_EQ(FrameRateTitle(122, 2), "[FPS:122]   Bump Mapping demonstrator - Shiny mode #2");
    EXPECT_EQ(FrameRateTitle(1000000, 3),
              "[FPS:1000000]   Bump Mapping demonstrator - Shiny mode #3");
}

TEST_F(ProgramTest, TitleUpdateDoublesTheCountShowsTheModeAndResets) {
    ASSERT_TRUE(CreateRenderWindow(800, 600, false, 32));
    struct {
        std::int32_t frames, mode;
        const char* title;
    } cases[] = {{61, 2, "[FPS:122]   Bump Mapping demonstrator - Shiny mode #2"},
                 {0, 0, "[FPS:0]   Bump Mapping demonstrator"},
                 {1, 0, "[FPS:2]   Bump Mapping demonstrator"},
                 {4000, 3, "[FPS:8000]   Bump Mapping demonstrator - Shiny mode #3"}};
    for (const auto& c : cases) {
        FrameCount = c.frames;
        ShinyMode = c.mode;
        // The message goes straight to the procedure, without queue or loop. For 61 frames the
        // title shows 122, and the count starts again from 0.
        DemoWindowProc(WindowHandle, WM_TIMER, FpsTimerId, 0);
        EXPECT_EQ(fake::WindowTitle(WindowHandle), c.title);
        EXPECT_EQ(FrameCount, 0);
    }
}

// Expected colours that stand on their own: the light straight along the normal at t = 0 in
// light mode 1, angles worked out by hand in light mode 0 (t / 100 degrees: 0, 90, 180 and 240),
// and light-mode-1 values for each corner's divisors worked out once outside the program, to six
// places.
TEST(LightColour, ValuesWorkedOutBeforehand) {
    // In light mode 0 red is 0.5 - 0.477 * cos and green 0.5 - 0.477 * sin of the angle. At t =
    // 60000 the angle is 600, that is 240 degrees; its cosine of -0.5 gives red 0.7385.
    struct {
        int corner;
        std::int32_t t;
        int mode;
        double r, g, b;
    } cases[] = {
        {1, 0, 0, 0.023, 0.5, 0.65},
        {1, 9000, 0, 0.5, 0.023, 0.65},
        {1, 18000, 0, 0.977, 0.5, 0.65},
        {1, 60000, 0, 0.7385, 0.5 + 0.477 * 1.7320508075688772 / 2, 0.65},
        {1, 0, 1, 0.5, 0.5, 1.0},
        {2, 0, 1, 0.5, 0.5, 1.0},
        {3, 0, 1, 0.5, 0.5, 1.0},
        {4, 0, 1, 0.5, 0.5, 1.0},
        {1, 6000, 1, 0.426042, 0.973724, 0.641831},
        {2, 6000, 1, 0.405872, 0.700953, 0.948060},
        {3, 6000, 1, 0.528794, 0.564417, 0.994996},
        {4, 6000, 1, 0.366916, 0.457492, 0.980085},
        {1, 60000, 1, 0.502899, 0.631155, 0.982483},
        {2, 60000, 1, 0.338165, 0.030341, 0.556832},
        {3, 60000, 1, 0.259322, 0.931423, 0.577126},
        {4, 60000, 1, 0.652215, 0.492393, 0.976206},
    };
    for (const auto& c : cases) {
        const LightColor colour = ComputeLightColor(c.corner, c.t, c.mode);
        EXPECT_NEAR(colour.r, c.r, 1e-6) << c.corner << " " << c.t << " " << c.mode;
        EXPECT_NEAR(colour.g, c.g, 1e-6) << c.corner << " " << c.t << " " << c.mode;
        // 0.65 reaches glColor3f as a float: equal to within its rounding.
        EXPECT_NEAR(colour.b, c.b, 1e-6) << c.corner << " " << c.t << " " << c.mode;
    }
    // The light-mode-0 blue is the single-precision 0.65.
    const float blue = static_cast<float>(ComputeLightColor(1, 1234, 0).b);
    // Comparing the bits checks the exact float, which the 1e-6 tolerance above cannot; memcpy
    // reads them without breaking the aliasing rules.
    std::uint32_t bits;
    std::memcpy(&bits, &blue, sizeof bits);
    EXPECT_EQ(bits, 0x3F266666u);
}

TEST(LightColour, EncodesUnitVectorsAndModeOneStaysInTheUpperHemisphere) {
    for (std::int32_t t = 0; t <= 60000; t += 997) {
        for (int corner = 1; corner <= 4; ++corner) {
            const LightColor c = ComputeLightColor(corner, t, 1);
            // Undoes the packing of a vector from -1..1 into a colour from 0..1: (0.5, 0.5, 1)
            // becomes (0, 0, 1), straight along the normal.
            const double x = 2 * c.r - 1, y = 2 * c.g - 1, z = 2 * c.b - 1;
            EXPECT_NEAR(x * x + y * y + z * z, 1.0, 1e-9);
            EXPECT_GE(z, 0.0);
        }
        // Mode 0 too, to within the rounded 0.954 and 0.65.
        const LightColor m0 = ComputeLightColor(1, t, 0);
        const double x = 2 * m0.r - 1, y = 2 * m0.g - 1, z = 2 * m0.b - 1;
        // The rounded constants give a squared length of 0.954² + 0.3² = 1.000116, so the length
        // is about 1.00006: inside 1e-4, but far outside the 1e-9 used for mode 1.
        EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0, 1e-4);
    }
}

} // namespace
