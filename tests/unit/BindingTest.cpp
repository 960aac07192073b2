/*
 * Checks the loading, resolving and unloading of the OpenGL and GLU entry points against a fake
 * system that records calls in a trace. Each test starts with the libraries already loaded, and
 * the extension pointers stay null until ResolveCombinersForTest runs. The pointers are globals,
 * so a test counts the non-null ones in a function list and compares that with zero or the list's
 * length.
 */
#include "ProgramFixture.h"

namespace {

// How many of a list's binding pointers are set.
#define COUNT_SET(prefix, ret, name, params, requirement) +(bd_##prefix##name != nullptr)
// Each entry adds one term after the caller's leading 0, so three entries give 0 +1 +1 +1 = 3.
#define COUNT(prefix, ret, name, params, requirement) +1

TEST_F(ProgramTest, LibrariesLoadOnceAndResolveTheCoreAndGLU) {
    // every GL 1.1 and GLU entry point from its library; extensions wait for a context
    EXPECT_EQ(0 BD_GL_CORE_FUNCTIONS(COUNT_SET), 0 BD_GL_CORE_FUNCTIONS(COUNT));
    EXPECT_EQ(0 BD_GLU_FUNCTIONS(COUNT_SET), 0 BD_GLU_FUNCTIONS(COUNT));
    EXPECT_EQ(0 BD_ARB_MULTITEXTURE_FUNCTIONS(COUNT_SET), 0);
    EXPECT_NE(bd_wglGetProcAddress, nullptr);
    EXPECT_TRUE(LoadOpenGLLibraries());
    EXPECT_EQ(CountOf("LoadLibraryA"), 0); // already loaded: nothing happens
}

TEST_F(ProgramTest, AMissingLibraryFreesTheOtherAndLeavesEveryEntryPointNull) {
    UnloadOpenGLLibraries();
    // Unloading records its own FreeLibrary calls, which would otherwise come ahead of the
    // expected sequence.
    fake::Trace().clear();
    fake::FailCall("LoadLibraryA:GLU32.DLL");
    EXPECT_FALSE(LoadOpenGLLibraries());
    EXPECT_EQ(
        fake::TraceOf("LoadLibraryA,FreeLibrary"),
        (std::vector<std::string>{"LoadLibraryA(\"OpenGL32.DLL\")", "LoadLibraryA(\"GLU32.DLL\")",
                                  "FreeLibrary(\"OpenGL32.DLL\")"}));
    EXPECT_EQ(0 BD_BINDING_FUNCTIONS(COUNT_SET), 0);
    EXPECT_EQ(bd_wglGetProcAddress, nullptr);
}

TEST_F(ProgramTest, UnloadingFreesBothAndForgetsEveryEntryPoint) {
    ResolveCombinersForTest();
    // Without a full set here, the zero count after unloading would prove nothing.
    ASSERT_EQ(0 BD_BINDING_FUNCTIONS(COUNT_SET), 0 BD_BINDING_FUNCTIONS(COUNT));
    UnloadOpenGLLibraries();
    EXPECT_EQ(CountOf("FreeLibrary"), 2);
    EXPECT_EQ(0 BD_BINDING_FUNCTIONS(COUNT_SET), 0);
    EXPECT_EQ(bd_wglGetProcAddress, nullptr);
}

TEST_F(ProgramTest, DriverCombinersAreUsedAsTheyAre) {
    ResolveCombinersForTest();
    EXPECT_FALSE(CombinersEmulated());
    glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2);
    EXPECT_EQ(fake::Trace().back(), "glCombinerParameteriNV(0x854e,2)");
}

TEST_F(ProgramTest, NoCombinersAndNoGLSLLeaveTheExtensionAbsent) {
    // Must come before resolving, which is when the pointer is looked up.
    fake::HideProc("glCombinerParameteriNV");
    ResolveCombinersForTest();
    EXPECT_FALSE(CombinersEmulated()); // the fake driver offers no GLSL
    EXPECT_EQ(nv_glCombinerParameteriNV, nullptr);
}

} // namespace
