#include "ProgramFixture.h"

namespace {

TEST_F(ProgramTest, InitSceneSetsTheStateLoadsBothTexturesAndReadsTheStageCount) {
    fake::SetMaxGeneralCombiners(2);
    InitScene();
    const std::vector<std::string> state = {"glClearColor(0,0,0,0)", "glShadeModel(0x1d00)",
                                            "glClearDepth(1)",       "glEnable(0xb71)",
                                            "glDepthFunc(0x201)",    "glHint(0xc50,0x1102)"};
    const auto& trace = fake::Trace();
    ASSERT_GE(trace.size(), state.size());
    EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 6), state);
    // Neither file exists here: both loads are reported, base first, and the scene goes on.
    std::vector<std::string> missing;
    for (const auto& box : fake::Boxes())
        missing.push_back(box.text);
    EXPECT_EQ(missing, (std::vector<std::string>{"File not found  - base.tga",
                                                 "File not found  - bump.tga"}));
    EXPECT_EQ(trace.back(), "glGetIntegerv(0x854d,\"out\")");
    EXPECT_EQ(MaxGeneralCombiners, 2);
    EXPECT_EQ(BaseTexture, 0u);
    EXPECT_EQ(BumpTexture, 0u);
}

// The calls of one frame, with the combiner setup (tested on its own) left out.
std::vector<std::string> FrameCalls() {
    std::vector<std::string> calls;
    for (const auto& entry : fake::Trace())
        if (entry.find("Combiner") == std::string::npos) calls.push_back(entry);
    return calls;
}

TEST_F(ProgramTest, DrawFrameLightModeZeroSendsOneColourBeforeTheFirstCorner) {
    AnimationTime = 30000; // 300 degrees, 2 units away
    BaseTexture = 5;
    BumpTexture = 6;
    LightMode = 0;
    ShinyMode = 0;
    ResolveCombinersForTest();
    DrawFrame();
    const std::vector<std::string> expected = {
        "glClear(0x4100)", "glLoadIdentity()", "glShadeModel(0x1d01)", "glRotatef(300,0,0,1)",
        "glTranslatef(0,0,-2)", "glDepthFunc(0x201)", "glActiveTextureARB(0x84c1)",
        "glEnable(0xde1)", "glBindTexture(0xde1,0x5)", "glActiveTextureARB(0x84c0)",
        "glEnable(0xde1)", "glBindTexture(0xde1,0x6)", "glEnable(0x8522)", "glBegin(0x7)",
        // cos 300° = 0.5, sin 300° = -0.866: ((-0.477 + 1) / 2, (0.826 + 1) / 2, 0.65)
        "glColor3f(0.2615,0.913094,0.65)", "glMultiTexCoord2fARB(0x84c0,0,0)",
        "glMultiTexCoord2fARB(0x84c1,0,0)", "glVertex3f(-2,-2,0)",
        "glMultiTexCoord2fARB(0x84c0,3,0)", "glMultiTexCoord2fARB(0x84c1,1,0)",
        "glVertex3f(-2,2,0)", "glMultiTexCoord2fARB(0x84c0,3,3)",
        "glMultiTexCoord2fARB(0x84c1,1,1)", "glVertex3f(2,2,0)", "glMultiTexCoord2fARB(0x84c0,0,3)",
        "glMultiTexCoord2fARB(0x84c1,0,1)", "glVertex3f(2,-2,0)", "glEnd()", "glDisable(0x8522)",
        "glDisable(0xde1)"};
    EXPECT_EQ(FrameCalls(), expected);
}

TEST_F(ProgramTest, DrawFrameLightModeOneSendsAColourBeforeEveryCorner) {
    AnimationTime = 0;
    LightMode = 1;
    ResolveCombinersForTest();
    DrawFrame();
    const auto colours = fake::TraceOf("glColor3f");
    EXPECT_EQ(colours, std::vector<std::string>(4, "glColor3f(0.5,0.5,1)"));
    // Each colour comes right before its corner's texture coordinates.
    const auto& trace = fake::Trace();
    for (std::size_t i = 0; i + 1 < trace.size(); ++i) {
        if (trace[i].rfind("glColor3f", 0) == 0) {
            EXPECT_EQ(trace[i + 1].rfind("glMultiTexCoord2fARB(0x84c0", 0), 0u);
        }
    }
    // At t = 0 the square lies at the eye and is not turned.
    EXPECT_EQ(fake::TraceOf("glRotatef,glTranslatef"),
              (std::vector<std::string>{"glRotatef(0,0,0,1)", "glTranslatef(0,0,-0)"}));
}

} // namespace
