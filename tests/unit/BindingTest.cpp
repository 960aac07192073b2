#include "ProgramFixture.h"

namespace {

TEST_F(ProgramTest, LibrariesLoadOnceAndResolveTheCoreAndGLU) {
    EXPECT_NE(bd_glClear, nullptr);
    EXPECT_NE(bd_gluBuild2DMipmaps, nullptr);
    EXPECT_NE(bd_wglGetProcAddress, nullptr);
    EXPECT_EQ(bd_glActiveTextureARB, nullptr); // extensions wait for a context
    EXPECT_TRUE(LoadOpenGLLibraries());
    EXPECT_EQ(CountOf("LoadLibraryA"), 0); // already loaded: nothing happens
}

TEST_F(ProgramTest, AMissingLibraryFreesTheOtherAndLeavesEveryEntryPointNull) {
    UnloadOpenGLLibraries();
    fake::Trace().clear();
    fake::FailCall("LoadLibraryA:GLU32.DLL");
    EXPECT_FALSE(LoadOpenGLLibraries());
    EXPECT_EQ(
        fake::TraceOf("LoadLibraryA,FreeLibrary"),
        (std::vector<std::string>{"LoadLibraryA(\"OpenGL32.DLL\")", "LoadLibraryA(\"GLU32.DLL\")",
                                  "FreeLibrary(\"OpenGL32.DLL\")"}));
    EXPECT_EQ(bd_glClear, nullptr);
    EXPECT_EQ(bd_wglGetProcAddress, nullptr);
}

TEST_F(ProgramTest, UnloadingFreesBothAndForgetsEveryEntryPoint) {
    ResolveCombinersForTest();
    ASSERT_NE(bd_glActiveTextureARB, nullptr);
    UnloadOpenGLLibraries();
    EXPECT_EQ(CountOf("FreeLibrary"), 2);
    EXPECT_EQ(bd_glClear, nullptr);
    EXPECT_EQ(bd_glActiveTextureARB, nullptr);
    EXPECT_EQ(bd_wglGetProcAddress, nullptr);
}

TEST_F(ProgramTest, DriverCombinersAreUsedAsTheyAre) {
    ResolveCombinersForTest();
    EXPECT_FALSE(CombinersEmulated());
    glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2);
    EXPECT_EQ(fake::Trace().back(), "glCombinerParameteriNV(0x854e,2)");
}

TEST_F(ProgramTest, NoCombinersAndNoGLSLLeaveTheExtensionAbsent) {
    fake::HideProc("glCombinerParameteriNV");
    ResolveCombinersForTest();
    EXPECT_FALSE(CombinersEmulated()); // the fake driver offers no GLSL
    EXPECT_EQ(nv_glCombinerParameteriNV, nullptr);
}

} // namespace
