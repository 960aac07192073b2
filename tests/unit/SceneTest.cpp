/*
 * Checks the scene setup and the exact GL calls of a drawn frame by comparing the fake trace with
 * expected entries. InitScene runs without a window, while the DrawFrame tests first set the time,
 * modes and texture names and then resolve the combiner functions. That last step also empties the
 * trace, so it has to come right before DrawFrame.
 */
#include "ProgramFixture.h"
#include "tests/fakes/TraceFormat.h"

namespace {

using fake::Entry;

TEST_F(ProgramTest, InitSceneSetsTheStateLoadsBothTexturesAndReadsTheStageCount) {
    // Differs from the fixture's 0, so the final value of MaxGeneralCombiners must have come from
    // the query.
    fake::SetMaxGeneralCombiners(2);
    InitScene();
    const std::vector<std::string> state = {
        Entry("glClearColor", 0.0, 0.0, 0.0, 0.0),
        Entry("glShadeModel", GL_FLAT),
        Entry("glClearDepth", 1.0),
        Entry("glEnable", GL_DEPTH_TEST),
        Entry("glDepthFunc", GL_LESS),
        Entry("glHint", GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST)};
    const auto& trace = fake::Trace();
    // Stops the test here if the trace is too short, since taking its first six entries would then
    // run past the end.
    ASSERT_GE(trace.size(), state.size());
    EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 6), state);
    // Neither file exists here: both loads are reported, base first, and the scene goes on.
    std::vector<std::string> missing;
    for (const auto& box : fake::Boxes())
        missing.push_back(box.text);
    EXPECT_EQ(missing, (std::vector<std::string>{"File not found  - base.tga",
                                                 "File not found  - bump.tga"}));
    // The query is the last call of the setup, made even though both textures failed to load;
    // their names stay 0.
    EXPECT_EQ(trace.back(), Entry("glGetIntegerv", GL_MAX_GENERAL_COMBINERS_NV, "out"));
    EXPECT_EQ(MaxGeneralCombiners, 2);
    EXPECT_EQ(BaseTexture, 0u);
    EXPECT_EQ(BumpTexture, 0u);
}

// The calls of one frame, with the combiner setup (tested on its own) left out.
std::vector<std::string> FrameCalls() {
    // The match is case-sensitive: it drops the glCombiner and glFinalCombiner calls but keeps the
    // glEnable and glDisable of GL_REGISTER_COMBINERS_NV, which the expected list contains.
    std::vector<std::string> calls;
    for (const auto& entry : fake::Trace())
        if (entry.find("Combiner") == std::string::npos) calls.push_back(entry);
    return calls;
}

TEST_F(ProgramTest, DrawFrameLightModeZeroSendsOneColourBeforeTheFirstCorner) {
    AnimationTime = 30000; // 300 degrees, 2 units away
    // Two different names, so binding them to the wrong units would show: unit 1 gets the base
    // texture 5 and unit 0 the bump texture 6.
    BaseTexture = 5;
    BumpTexture = 6;
    LightMode = 0;
    ShinyMode = 0;
    // The fixture sets the combiner pointers to null, so they must be resolved before a frame can
    // set up the combiners.
    ResolveCombinersForTest();
    DrawFrame();
    // The bump map repeats three times across the square, the colour map once.
    const auto corner = [](float s0, float t0, float s1, float t1, float x, float y) {
        // glVertex3f takes the coordinates current at that moment, so both units' coordinates must
        // be sent before it.
        return std::vector<std::string>{Entry("glMultiTexCoord2fARB", GL_TEXTURE0_ARB, s0, t0),
                                        Entry("glMultiTexCoord2fARB", GL_TEXTURE1_ARB, s1, t1),
                                        Entry("glVertex3f", x, y, 0.0f)};
    };
    std::vector<std::string> expected = {
        Entry("glClear", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT), Entry("glLoadIdentity"),
        Entry("glShadeModel", GL_SMOOTH), Entry("glRotatef", 300.0f, 0.0f, 0.0f, 1.0f),
        Entry("glTranslatef", 0.0f, 0.0f, -2.0f), Entry("glDepthFunc", GL_LESS),
        Entry("glActiveTextureARB", GL_TEXTURE1_ARB), Entry("glEnable", GL_TEXTURE_2D),
        Entry("glBindTexture", GL_TEXTURE_2D, GLuint(5)),
        Entry("glActiveTextureARB", GL_TEXTURE0_ARB), Entry("glEnable", GL_TEXTURE_2D),
        Entry("glBindTexture", GL_TEXTURE_2D, GLuint(6)),
        Entry("glEnable", GL_REGISTER_COMBINERS_NV), Entry("glBegin", GL_QUADS),
        // cos 300° = 0.5, sin 300° = -0.866: ((-0.477 + 1) / 2, (0.826 + 1) / 2, 0.65)
        Entry("glColor3f", 0.2615f, 0.913094f, 0.65f)};
    for (const auto& c : {corner(0, 0, 0, 0, -2, -2), corner(3, 0, 1, 0, -2, 2),
                          corner(3, 3, 1, 1, 2, 2), corner(0, 3, 0, 1, 2, -2)})
        expected.insert(expected.end(), c.begin(), c.end());
    for (const auto& end : {Entry("glEnd"), Entry("glDisable", GL_REGISTER_COMBINERS_NV),
                            Entry("glDisable", GL_TEXTURE_2D)})
        expected.push_back(end);
    // The whole sequence is compared, so an extra, missing or moved call fails the test, including
    // a second glColor3f.
    EXPECT_EQ(FrameCalls(), expected);
}

TEST_F(ProgramTest, DrawFrameLightModeOneSendsAColourBeforeEveryCorner) {
    // The distance is 0 here and is negated for the translation, which is why the last check
    // expects -0.
    AnimationTime = 0;
    LightMode = 1;
    ResolveCombinersForTest();
    DrawFrame();
    const auto colours = fake::TraceOf("glColor3f");
    // The light is straight along the normal at this time, so the four corners share one colour;
    // the list also fixes the number of calls at four.
    EXPECT_EQ(colours, std::vector<std::string>(4, Entry("glColor3f", 0.5f, 0.5f, 1.0f)));
    // Each colour comes right before its corner's texture coordinates.
    const auto& trace = fake::Trace();
    std::string unitZeroCoordinate = Entry("glMultiTexCoord2fARB", GL_TEXTURE0_ARB);
    unitZeroCoordinate.pop_back(); // the call's name and first argument, without ")"
    // Comparing i + 1 with the size keeps trace[i + 1] in range and also holds for an empty trace,
    // where size() - 1 would wrap.
    for (std::size_t i = 0; i + 1 < trace.size(); ++i) {
        if (trace[i].rfind("glColor3f", 0) == 0) {
            EXPECT_EQ(trace[i + 1].rfind(unitZeroCoordinate, 0), 0u);
        }
    }
    // At t = 0 the square lies at the eye and is not turned.
    EXPECT_EQ(fake::TraceOf("glRotatef,glTranslatef"),
              (std::vector<std::string>{"glRotatef(0,0,0,1)", "glTranslatef(0,0,-0)"}));
}

} // namespace
