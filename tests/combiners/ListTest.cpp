// Display lists of the combiner calls, against the fake driver: what a list takes and when it
// runs, errors at execution, nesting, glCallLists, and the driver's lists the emulation cuts a
// list into (and hides).
#include "tests/support/CombinerApi.h"
#include "FakeDriver.h"

#include "host/combiners/State.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using combiners::CurrentState;

class CombinerLists : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(combiners::Start(fakedriver::Reset()));
        nv = nvapi::Load();
    }
    void TearDown() override { combiners::Stop(); }

    // A list whose one call sets the number of general stages.
    void StagesList(GLuint list, GLint stages, GLenum mode = GL_COMPILE) {
        combiners::NewList(list, mode);
        nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, stages);
        combiners::EndList();
    }
    GLint Stages() const { return CurrentState().numGeneralCombiners; }
    const std::vector<std::string>& DriverCalls() const { return fakedriver::Get().listCalls; }
    long DriverCallsOf(const std::string& call) const {
        return std::count(DriverCalls().begin(), DriverCalls().end(), call);
    }
    // The name of the second list the driver was told to make: the first list's next part.
    GLuint PartOpened() const {
        int seen = 0;
        for (const std::string& call : DriverCalls())
            if (call.rfind("NewList ", 0) == 0 && ++seen == 2)
                return static_cast<GLuint>(std::stoul(call.substr(8)));
        ADD_FAILURE() << "no second list";
        return 0;
    }

    nvapi::Api nv{};
};

TEST_F(CombinerLists, CompiledCallsRunWhereverTheListIsCalled) {
    combiners::NewList(1, GL_COMPILE);
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 3);
    const GLfloat c[4] = {0.5f, 0.25f, 1.0f, 0.0f};
    nv.CombinerStageParameterfvNV(GL_COMBINER2_NV, GL_CONSTANT_COLOR1_NV, c);
    combiners::Enable(GL_REGISTER_COMBINERS_NV);
    combiners::Enable(GL_PER_STAGE_CONSTANTS_NV);
    combiners::ActiveTextureARB(GL_TEXTURE2_ARB);
    combiners::Enable(GL_TEXTURE_CUBE_MAP);
    combiners::EndList();
    const combiners::CombinerState compiled = CurrentState();
    EXPECT_TRUE(compiled == combiners::InitialState()) << "compiling changed the state";
    EXPECT_EQ(combiners::IsEnabled(GL_REGISTER_COMBINERS_NV), GL_FALSE);
    EXPECT_FALSE(combiners::CurrentEnvironment().textureCubeMap[2]);

    for (int run = 0; run < 2; ++run) {
        nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 1);
        combiners::CallList(1);
        EXPECT_EQ(Stages(), 3) << run;
        EXPECT_EQ(CurrentState().stageConstantColor[2][1][0], 0.5f);
        EXPECT_TRUE(CurrentState().perStageConstants);
        EXPECT_EQ(combiners::IsEnabled(GL_REGISTER_COMBINERS_NV), GL_TRUE);
        // the list's glActiveTexture reached the driver's list; its unit is tracked
        EXPECT_TRUE(combiners::CurrentEnvironment().textureCubeMap[2]);
    }
    EXPECT_EQ(combiners::GetError(), GL_NO_ERROR);
}

TEST_F(CombinerLists, ErrorsAreRaisedWhenTheListRunsNotWhenItIsCompiled) {
    combiners::NewList(1, GL_COMPILE);
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 0); // INVALID_VALUE
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2);
    combiners::EndList();
    EXPECT_EQ(combiners::GetError(), GL_NO_ERROR);
    combiners::CallList(1);
    EXPECT_EQ(combiners::GetError(), GL_INVALID_VALUE);
    EXPECT_EQ(Stages(), 2); // the bad call changed nothing; the good one ran
    combiners::CallList(1);
    EXPECT_EQ(combiners::GetError(), GL_INVALID_VALUE);
}

TEST_F(CombinerLists, CompileAndExecuteRunsAtOnceAndAgainWhenCalled) {
    StagesList(1, 4, GL_COMPILE_AND_EXECUTE);
    EXPECT_EQ(Stages(), 4);
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 1);
    combiners::CallList(1);
    EXPECT_EQ(Stages(), 4);
}

TEST_F(CombinerLists, QueriesAreNeverCompiled) {
    combiners::NewList(1, GL_COMPILE);
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 5);
    GLint stages = 0, index = 0, mode = 0;
    combiners::GetIntegerv(GL_NUM_GENERAL_COMBINERS_NV, &stages);
    combiners::GetIntegerv(GL_LIST_INDEX, &index);
    combiners::GetIntegerv(GL_LIST_MODE, &mode);
    GLint input = 0;
    nv.GetCombinerInputParameterivNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV,
                                     GL_COMBINER_INPUT_NV, &input);
    combiners::EndList();
    EXPECT_EQ(stages, 1); // answered at once, before the list ever ran
    EXPECT_EQ(index, 1);  // the program's list, whatever the driver's part is called
    EXPECT_EQ(mode, static_cast<GLint>(GL_COMPILE));
    EXPECT_EQ(input, static_cast<GLint>(GL_PRIMARY_COLOR_NV));
    input = 0;
    combiners::CallList(1);
    EXPECT_EQ(input, 0);
    EXPECT_EQ(Stages(), 5);
}

TEST_F(CombinerLists, ANestedListRunsWhatItsListHoldsWhenItIsCalled) {
    combiners::NewList(2, GL_COMPILE);
    combiners::CallList(1); // not yet a list
    combiners::EndList();
    StagesList(1, 3);
    combiners::CallList(2);
    EXPECT_EQ(Stages(), 3);
    StagesList(1, 6); // replaced: list 2 calls it by name
    combiners::CallList(2);
    EXPECT_EQ(Stages(), 6);
    combiners::DeleteLists(1, 1);
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2);
    combiners::CallList(2);
    EXPECT_EQ(Stages(), 2);
}

TEST_F(CombinerLists, CallListsTakesEveryTypeOfNameFromTheListBase) {
    StagesList(11, 2);
    StagesList(12, 3);
    combiners::ListBase(10);
    const GLubyte bytes[] = {1, 2};
    const GLshort shorts[] = {2, 1};
    const GLint ints[] = {1, 2};
    const GLfloat floats[] = {2.0f, 1.0f};
    const GLubyte twoBytes[] = {0, 1, 0, 2};
    const GLubyte fourBytes[] = {0, 0, 0, 2, 0, 0, 0, 1};
    const GLbyte negative[] = {3, 1}; // base 9: lists 12 and 10
    struct Row {
        GLenum type;
        const void* names;
        GLint stages; // the second list's
    };
    const Row rows[] = {
        {GL_UNSIGNED_BYTE, bytes, 3}, {GL_SHORT, shorts, 2},     {GL_INT, ints, 3},
        {GL_FLOAT, floats, 2},        {GL_2_BYTES, twoBytes, 3}, {GL_4_BYTES, fourBytes, 2},
    };
    for (const Row& row : rows) {
        nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 1);
        combiners::CallLists(2, row.type, row.names);
        EXPECT_EQ(Stages(), row.stages) << std::hex << row.type;
    }
    combiners::ListBase(9);
    StagesList(10, 7);
    combiners::CallLists(2, GL_BYTE, negative);
    EXPECT_EQ(Stages(), 7);
    EXPECT_EQ(combiners::GetError(), GL_NO_ERROR);
    combiners::CallLists(2, GL_RGB, bytes);
    EXPECT_EQ(combiners::GetError(), GL_INVALID_ENUM);
    combiners::CallLists(-1, GL_UNSIGNED_BYTE, bytes);
    EXPECT_EQ(combiners::GetError(), GL_INVALID_VALUE);
    // compiled, the names are copied and the base is the one where the list runs
    GLubyte changing[] = {1};
    combiners::NewList(20, GL_COMPILE);
    combiners::CallLists(1, GL_UNSIGNED_BYTE, changing);
    combiners::EndList();
    changing[0] = 3;
    combiners::ListBase(11);
    combiners::CallList(20);
    EXPECT_EQ(Stages(), 3);
}

// The names that are the driver's alone reach its glCallLists as the program gave them, in runs
// between the lists of ours (list 0 among them, which the driver skips and glCallList refuses).
TEST_F(CombinerLists, CallListsHandsTheDriversNamesOnInRunsAroundOurs) {
    StagesList(11, 2);
    fakedriver::Get().listCalls.clear();
    const GLuint names[] = {0, 5, 11, 6, 7, 8};
    combiners::CallLists(6, GL_UNSIGNED_INT, names);
    EXPECT_EQ(DriverCalls(),
              (std::vector<std::string>{"CallLists 2", "CallList 11", "CallLists 3"}));
    EXPECT_EQ(Stages(), 2);
    EXPECT_EQ(combiners::GetError(), GL_NO_ERROR);
}

// Contexts made sharing lists see each other's, combiner calls included; a list deleted in one
// is gone in the other. A context of its own sees none of them.
TEST_F(CombinerLists, ContextsSharingListsSeeEachOthersLists) {
    combiners::Context* first = combiners::CurrentContext();
    combiners::Context* sharing = combiners::CreateContext(fakedriver::Reset(), first);
    combiners::Context* alone = combiners::CreateContext(fakedriver::Reset(), nullptr);
    ASSERT_TRUE(sharing && alone);
    StagesList(3, 4);
    combiners::MakeCurrent(alone);
    combiners::CallList(3);
    EXPECT_EQ(Stages(), 1);
    combiners::MakeCurrent(sharing);
    combiners::CallList(3);
    EXPECT_EQ(Stages(), 4);
    combiners::DeleteLists(3, 1);
    combiners::MakeCurrent(first);
    combiners::CallList(3);
    EXPECT_EQ(Stages(), 1);
    combiners::DestroyContext(sharing, false);
    combiners::DestroyContext(alone, false);
}

TEST_F(CombinerLists, ADrawInAListTakesItsProgramWhereTheListRuns) {
    combiners::Enable(GL_REGISTER_COMBINERS_NV);
    combiners::NewList(1, GL_COMPILE);
    combiners::Begin(GL_QUADS);
    combiners::End();
    combiners::EndList();
    EXPECT_EQ(combiners::ProgramsCompiled(), 0u);
    // The driver's list ended before the Begin and another, of a name of the emulation's,
    // took the Begin.
    const GLuint part = PartOpened();
    EXPECT_NE(part, 1u);
    EXPECT_EQ(DriverCalls(), (std::vector<std::string>{
                                 "NewList 1 COMPILE", "EndList",
                                 "NewList " + std::to_string(part) + " COMPILE", "EndList"}));

    combiners::CallList(1);
    EXPECT_EQ(combiners::ProgramsCompiled(), 1u);
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2);
    combiners::CallList(1);
    EXPECT_EQ(combiners::ProgramsCompiled(), 2u); // the state as it is when the list runs
    const std::vector<std::string> run(DriverCalls().end() - 2, DriverCalls().end());
    EXPECT_EQ(run, (std::vector<std::string>{"CallList 1", "CallList " + std::to_string(part)}));
    // a combiner call the list makes between its Begin and End is refused when it runs
    combiners::NewList(3, GL_COMPILE);
    combiners::Begin(GL_TRIANGLES);
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 4);
    combiners::End();
    combiners::EndList();
    EXPECT_EQ(combiners::GetError(), GL_NO_ERROR);
    combiners::CallList(3);
    EXPECT_EQ(combiners::GetError(), GL_INVALID_OPERATION);
    EXPECT_EQ(Stages(), 2);
}

TEST_F(CombinerLists, TheDriversPartsAreNoListsOfTheProgramsAndOutliveOthersDeletion) {
    combiners::NewList(2, GL_COMPILE);
    combiners::CallList(5);
    combiners::EndList();
    const GLuint part = PartOpened();
    EXPECT_EQ(combiners::IsList(2), GL_TRUE);
    EXPECT_EQ(combiners::IsList(part), GL_FALSE);
    combiners::CallList(part); // no list of the program's: nothing runs
    EXPECT_EQ(DriverCallsOf("CallList " + std::to_string(part)), 0);

    // Deleting every list from 3 on spares list 2's part.
    const GLsizei range = 0x7FFFFFFF;
    combiners::DeleteLists(3, range);
    EXPECT_EQ(DriverCallsOf("DeleteLists 3 " + std::to_string(part - 3)), 1);
    EXPECT_EQ(DriverCallsOf("DeleteLists " + std::to_string(part + 1) + " " +
                            std::to_string(3u + range - part - 1)),
              1);
    combiners::CallList(2);
    EXPECT_EQ(DriverCallsOf("CallList " + std::to_string(part)), 1);
    // Deleting list 2 deletes its part with it.
    combiners::DeleteLists(2, 1);
    EXPECT_EQ(DriverCallsOf("DeleteLists " + std::to_string(part) + " 1"), 1);
    EXPECT_EQ(DriverCallsOf("DeleteLists 2 1"), 1);
}

TEST_F(CombinerLists, AListCallingItselfStopsAtTheDriversNestingLimit) {
    combiners::Stop();
    const combiners::DriverTable table = fakedriver::Reset();
    fakedriver::Get().maxListNesting = 5;
    ASSERT_TRUE(combiners::Start(table));
    combiners::NewList(1, GL_COMPILE);
    combiners::CallList(1);
    combiners::EndList();
    combiners::CallList(1);
    EXPECT_EQ(DriverCallsOf("CallList 1"), 5);
}

TEST_F(CombinerLists, AListTheEmulationNeverSawIsTheDriversAlone) {
    combiners::CallList(77); // made without glNewList (a font's, say)
    EXPECT_EQ(DriverCalls(), std::vector<std::string>{"CallList 77"});
    combiners::NewList(4, GL_COMPILE); // nothing of the emulation's in it
    combiners::EndList();
    combiners::CallList(4);
    EXPECT_EQ(DriverCalls().back(), "CallList 4");
    EXPECT_EQ(DriverCallsOf("NewList 4 COMPILE"), 1);
    EXPECT_EQ(DriverCalls().size(), 4u) << "no part of the emulation's";
}

} // namespace
