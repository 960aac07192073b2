// The extension's entry points as a program sees them: lookup, errors, initial state, queries.
#include "tests/support/CombinerApi.h"
#include "FakeDriver.h"

#include "host/combiners/State.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

namespace {

using combiners::CurrentState;

// Every test here runs against emulation started on a newly reset fake driver, so no state or
// error carries over between tests. The extension's own functions are called through `nv`, the
// wrapped core calls through `combiners::`. Results are checked in the tracked state, in the
// tracked environment and in what the fake driver recorded.
class CombinerApi : public ::testing::Test {
  protected:
    void SetUp() override {
        // The ASSERT matters: when it fails, GoogleTest skips the test body, which would otherwise
        // call through a table that was not loaded.
        ASSERT_TRUE(combiners::Start(fakedriver::Reset()));
        // Loaded only once the emulation runs. A test that restarts it and goes on using the
        // extension functions loads them again.
        nv = nvapi::Load();
    }
    // GoogleTest runs this after a failed SetUp too, and after tests that have already called Stop
    // themselves, so Stop has to be harmless when nothing is running.
    void TearDown() override { combiners::Stop(); }
    nvapi::Api nv{};
};

// The two function lists expand the macro once per name. The set keeps distinct addresses and
// `names` counts the expansions, so two names answered with the same function leave the set
// smaller than the count.
TEST_F(CombinerApi, AnswersExactlyTheExtensionNames) {
    std::set<void*> addresses;
    std::size_t names = 0;
// `#prefix #name` makes two adjacent string literals, which the compiler joins into the full name.
// The return type, parameters and requirement from the list are not needed here.
#define EXPECT_ANSWERED(prefix, ret, name, params, requirement)                                    \
    EXPECT_NE(combiners::GetEntryPoint(#prefix #name), nullptr) << #prefix #name;                  \
    addresses.insert(combiners::GetEntryPoint(#prefix #name));                                     \
    ++names;
    BD_NV_REGISTER_COMBINERS_FUNCTIONS(EXPECT_ANSWERED)
    BD_NV_REGISTER_COMBINERS2_FUNCTIONS(EXPECT_ANSWERED)
#undef EXPECT_ANSWERED
    EXPECT_EQ(addresses.size(), names) << "each name its own function";
    // Near misses must not be answered: the second extension has stage parameters in the fv form
    // only, glEnable is a core function, and glCombinerInput lacks the NV suffix.
    for (const char* name : {"glCombinerStageParameterivNV", "glEnable", "glCombinerInput", ""})
        EXPECT_EQ(combiners::GetEntryPoint(name), nullptr) << name;
    // A null name gets a null answer and must not be read as a string.
    EXPECT_EQ(combiners::GetEntryPoint(nullptr), nullptr);
}

TEST_F(CombinerApi, RefusesADriverWithoutGlsl) {
    // The fixture has already started the emulation, so it is stopped first. Otherwise Running()
    // at the end could report that earlier start instead of the refused one.
    combiners::Stop();
    combiners::DriverTable table = fakedriver::Reset();
    // One missing GLSL function is enough for refusal. The probe and Start are both asked, since
    // they have to agree, and a refused Start must leave nothing running.
    table.UseProgram = nullptr;
    EXPECT_FALSE(combiners::DriverCanEmulate(table));
    EXPECT_FALSE(combiners::Start(table));
    EXPECT_FALSE(combiners::Running());
}

// One row of the tables below: `what` labels a failure, `call` receives the fixture's loaded
// functions, and `expected` is the error left after it. The table of legal calls uses the same
// type with GL_NO_ERROR.
struct ErrorCase {
    const char* what;
    GLenum expected;
    std::function<void(const nvapi::Api&)> call;
};

// TEXTUREi exists for the fake driver's four units only.
const GLenum kTex4 = GL_TEXTURE0_ARB + 4;
// The general stages have consecutive tokens, so C0 + 7 is the last one, GL_COMBINER7_NV. C0 + 8
// and C0 - 1 are the nearest values outside the range.
const GLenum C0 = GL_COMBINER0_NV;
// The mapping for rows that test something else. General stages and the final combiner both accept
// it, so it adds no second error to a row.
const GLenum UI = GL_UNSIGNED_IDENTITY_NV;

// Sets an output of stage 0 with the mux off. The dot products default to off, so a row spells out
// only the arguments its rule is about.
void Out(const nvapi::Api& nv, GLenum portion, GLenum ab, GLenum cd, GLenum sum, GLenum scale,
         GLenum bias, GLboolean abDot = GL_FALSE, GLboolean cdDot = GL_FALSE) {
    nv.CombinerOutputNV(C0, portion, ab, cd, sum, scale, bias, abDot, cdDot, GL_FALSE);
}

// The call between a Begin and its End.
template <typename F> std::function<void(const nvapi::Api&)> Inside(F call) {
    // `call` is captured by value because the returned function runs long after Inside has
    // returned: the table is built before any test starts. The error is looked at only after End,
    // when the emulation's own error can be read.
    return [call](const nvapi::Api& nv) {
        combiners::Begin(GL_QUADS);
        call(nv);
        combiners::End();
    };
}
// Query results are preset to this, so a refused query that writes anything is noticed. Float
// holds 12345 exactly, and as a constant expression it may stand in the braces of a GLfloat array,
// where a run-time int would be a narrowing error.
constexpr GLint kUntouched = 12345;

// Rows mostly hold one fault among otherwise valid arguments, so the expected error points to one
// rule. The stage count must lie in 1 to 8 after rounding: 8.6 becomes 9 and is refused, whereas
// truncation would give 8 and let it through.
const ErrorCase kErrorCases[] = {
    // parameters
    {"ngc 0", GL_INVALID_VALUE,
     [](auto& nv) { nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 0); }},
    {"ngc 9", GL_INVALID_VALUE,
     [](auto& nv) { nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 9); }},
    {"ngc 8.6 rounds to 9", GL_INVALID_VALUE,
     [](auto& nv) { nv.CombinerParameterfNV(GL_NUM_GENERAL_COMBINERS_NV, 8.6f); }},
    {"ngc -1 via iv", GL_INVALID_VALUE,
     [](auto& nv) {
         // The pointer form has to apply the same range check as the scalar forms. A negative
         // count must not turn into a large unsigned one or be stored as it is.
         const GLint v = -1;
         nv.CombinerParameterivNV(GL_NUM_GENERAL_COMBINERS_NV, &v);
     }},
    {"constant colour through the scalar i form", GL_INVALID_ENUM,
     [](auto& nv) { nv.CombinerParameteriNV(GL_CONSTANT_COLOR0_NV, 1); }},
    {"constant colour through the scalar f form", GL_INVALID_ENUM,
     [](auto& nv) { nv.CombinerParameterfNV(GL_CONSTANT_COLOR1_NV, 1.0f); }},
    {"unknown parameter", GL_INVALID_ENUM,
     [](auto& nv) {
         // This token can be queried but not set. Four floats are supplied because the vector form
         // reads four values for a colour, so the array is large enough for whatever the parameter
         // would need.
         const GLfloat v[4] = {1, 1, 1, 1};
         nv.CombinerParameterfvNV(GL_MAX_GENERAL_COMBINERS_NV, v);
     }},
    // general inputs
    {"stage past the last", GL_INVALID_ENUM,
     [](auto& nv) { nv.CombinerInputNV(C0 + 8, GL_RGB, GL_VARIABLE_A_NV, GL_ZERO, UI, GL_RGB); }},
    {"portion BLUE", GL_INVALID_ENUM,
     [](auto& nv) { nv.CombinerInputNV(C0, GL_BLUE, GL_VARIABLE_A_NV, GL_ZERO, UI, GL_BLUE); }},
    {"variable E in a general stage", GL_INVALID_ENUM,
     [](auto& nv) { nv.CombinerInputNV(C0, GL_RGB, GL_VARIABLE_E_NV, GL_ZERO, UI, GL_RGB); }},
    {"input DISCARD", GL_INVALID_ENUM,
     [](auto& nv) { nv.CombinerInputNV(C0, GL_RGB, GL_VARIABLE_A_NV, GL_DISCARD_NV, UI, GL_RGB); }},
    {"input E_TIMES_F in a general stage", GL_INVALID_ENUM,
     [](auto& nv) {
         // The product of E and F is a valid input of the final combiner, as the legal table shows
         // for variable A. General stages therefore need their own list of inputs.
         nv.CombinerInputNV(C0, GL_RGB, GL_VARIABLE_A_NV, GL_E_TIMES_F_NV, UI, GL_RGB);
     }},
    {"texture of a unit that does not exist", GL_INVALID_ENUM,
     [](auto& nv) { nv.CombinerInputNV(C0, GL_RGB, GL_VARIABLE_A_NV, kTex4, UI, GL_RGB); }},
    {"mapping NONE", GL_INVALID_ENUM,
     [](auto& nv) { nv.CombinerInputNV(C0, GL_RGB, GL_VARIABLE_A_NV, GL_ZERO, GL_NONE, GL_RGB); }},
    {"usage RGBA", GL_INVALID_ENUM,
     [](auto& nv) { nv.CombinerInputNV(C0, GL_RGB, GL_VARIABLE_A_NV, GL_ZERO, UI, GL_RGBA); }},
    {"alpha portion reading RGB", GL_INVALID_OPERATION,
     [](auto& nv) { nv.CombinerInputNV(C0, GL_ALPHA, GL_VARIABLE_A_NV, GL_ZERO, UI, GL_RGB); }},
    {"RGB portion reading BLUE", GL_INVALID_OPERATION,
     [](auto& nv) { nv.CombinerInputNV(C0, GL_RGB, GL_VARIABLE_A_NV, GL_ZERO, UI, GL_BLUE); }},
    {"fog alpha in the RGB portion", GL_INVALID_OPERATION,
     [](auto& nv) { nv.CombinerInputNV(C0, GL_RGB, GL_VARIABLE_B_NV, GL_FOG, UI, GL_ALPHA); }},
    {"fog alpha in the alpha portion", GL_INVALID_OPERATION,
     [](auto& nv) { nv.CombinerInputNV(C0, GL_ALPHA, GL_VARIABLE_C_NV, GL_FOG, UI, GL_ALPHA); }},
    // general outputs
    {"writing ZERO", GL_INVALID_ENUM,
     [](auto& nv) { Out(nv, GL_RGB, GL_ZERO, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE); }},
    {"writing FOG", GL_INVALID_ENUM,
     [](auto& nv) { Out(nv, GL_RGB, GL_DISCARD_NV, GL_FOG, GL_DISCARD_NV, GL_NONE, GL_NONE); }},
    {"writing a constant", GL_INVALID_ENUM,
     [](auto& nv) {
         // The three rows on unwritable registers each use a different output: ZERO goes to AB,
         // FOG to CD and the constant to the sum. Leaving out the check on one output fails one of
         // them.
         Out(nv, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV, GL_CONSTANT_COLOR0_NV, GL_NONE, GL_NONE);
     }},
    {"writing a unit that does not exist", GL_INVALID_ENUM,
     [](auto& nv) { Out(nv, GL_RGB, kTex4, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE); }},
    {"a bias as scale", GL_INVALID_ENUM,
     [](auto& nv) {
         // Here and in the next row the token is valid, but for the other argument. Scale and bias
         // must each be checked against their own set of values.
         Out(nv, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV,
             GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, GL_NONE);
     }},
    {"a scale as bias", GL_INVALID_ENUM,
     [](auto& nv) {
         Out(nv, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_SCALE_BY_TWO_NV);
     }},
    {"AB dot product in the alpha portion", GL_INVALID_VALUE,
     [](auto& nv) {
         // Dot products exist in the RGB portion only. The registers, scale and bias are valid
         // here, so the flag alone causes the error.
         Out(nv, GL_ALPHA, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE, GL_TRUE);
     }},
    {"CD dot product in the alpha portion", GL_INVALID_VALUE,
     [](auto& nv) {
         // The flag is 2, not GL_TRUE: any non-zero value counts as true, so a comparison with
         // GL_TRUE would miss this error.
         Out(nv, GL_ALPHA, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE, GL_FALSE,
             2);
     }},
    {"a bad enum outranks the dot product in alpha", GL_INVALID_ENUM,
     [](auto& nv) {
         // Two faults at once: ZERO is not writable (INVALID_ENUM) and alpha has no dot product
         // (INVALID_VALUE). The enum checks must come first, as only the first error is kept.
         Out(nv, GL_ALPHA, GL_ZERO, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE, GL_TRUE);
     }},
    {"scale by one half with the bias", GL_INVALID_OPERATION,
     [](auto& nv) {
         // The same bias is legal together with a scale by two. With one half here, and with four
         // in the next row, the tokens are valid but the combination is not, hence
         // INVALID_OPERATION instead of INVALID_ENUM.
         Out(nv, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_SCALE_BY_ONE_HALF_NV,
             GL_BIAS_BY_NEGATIVE_ONE_HALF_NV);
     }},
    {"scale by four with the bias", GL_INVALID_OPERATION,
     [](auto& nv) {
         Out(nv, GL_ALPHA, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_SCALE_BY_FOUR_NV,
             GL_BIAS_BY_NEGATIVE_ONE_HALF_NV);
     }},
    {"AB and sum to one register", GL_INVALID_OPERATION,
     [](auto& nv) {
         // Two results may not go to the same register. GL_DISCARD_NV is exempt from this, since
         // it names no register: the legal table discards all three outputs at once.
         Out(nv, GL_RGB, GL_SPARE1_NV, GL_DISCARD_NV, GL_SPARE1_NV, GL_NONE, GL_NONE);
     }},
    {"AB and CD to one register", GL_INVALID_OPERATION,
     [](auto& nv) {
         Out(nv, GL_RGB, GL_PRIMARY_COLOR_NV, GL_PRIMARY_COLOR_NV, GL_DISCARD_NV, GL_NONE, GL_NONE);
     }},
    // final combiner
    {"final variable outside A ... G", GL_INVALID_ENUM,
     [](auto& nv) { nv.FinalCombinerInputNV(GL_VARIABLE_G_NV + 1, GL_ZERO, UI, GL_RGB); }},
    {"final input DISCARD", GL_INVALID_ENUM,
     [](auto& nv) { nv.FinalCombinerInputNV(GL_VARIABLE_A_NV, GL_DISCARD_NV, UI, GL_RGB); }},
    {"final signed mapping", GL_INVALID_ENUM,
     [](auto& nv) {
         // The final combiner takes the unsigned mappings only. A mapping that is valid in a
         // general stage is therefore still a bad enum here.
         nv.FinalCombinerInputNV(GL_VARIABLE_B_NV, GL_ZERO, GL_EXPAND_NORMAL_NV, GL_RGB);
     }},
    {"final usage RGBA", GL_INVALID_ENUM,
     [](auto& nv) { nv.FinalCombinerInputNV(GL_VARIABLE_B_NV, GL_ZERO, UI, GL_RGBA); }},
    {"E reading E_TIMES_F", GL_INVALID_OPERATION,
     [](auto& nv) { nv.FinalCombinerInputNV(GL_VARIABLE_E_NV, GL_E_TIMES_F_NV, UI, GL_RGB); }},
    {"G reading the sum", GL_INVALID_OPERATION,
     [](auto& nv) {
         // The usage is BLUE, which G accepts, so the sum as input is the only fault. The next row
         // does the same for A with RGB, while B reads this very register in the initial state.
         nv.FinalCombinerInputNV(GL_VARIABLE_G_NV, GL_SPARE0_PLUS_SECONDARY_COLOR_NV, UI, GL_BLUE);
     }},
    {"A reading the sum", GL_INVALID_OPERATION,
     [](auto& nv) {
         nv.FinalCombinerInputNV(GL_VARIABLE_A_NV, GL_SPARE0_PLUS_SECONDARY_COLOR_NV, UI, GL_RGB);
     }},
    {"G with usage RGB", GL_INVALID_OPERATION,
     [](auto& nv) { nv.FinalCombinerInputNV(GL_VARIABLE_G_NV, GL_SPARE0_NV, UI, GL_RGB); }},
    {"B with usage BLUE", GL_INVALID_OPERATION,
     [](auto& nv) { nv.FinalCombinerInputNV(GL_VARIABLE_B_NV, GL_SPARE0_NV, UI, GL_BLUE); }},
    {"the product's alpha", GL_INVALID_OPERATION,
     [](auto& nv) { nv.FinalCombinerInputNV(GL_VARIABLE_D_NV, GL_E_TIMES_F_NV, UI, GL_ALPHA); }},
    // queries
    {"input query with an output pname", GL_INVALID_ENUM,
     [](auto& nv) {
         // GL_COMBINER_SCALE_NV belongs to the output query and GL_COMBINER_INPUT_NV to the input
         // query. This row and the output query's counterpart make sure neither accepts the
         // other's names.
         GLint v = 0;
         nv.GetCombinerInputParameterivNV(C0, GL_RGB, GL_VARIABLE_A_NV, GL_COMBINER_SCALE_NV, &v);
     }},
    {"input query of variable E", GL_INVALID_ENUM,
     [](auto& nv) {
         GLfloat v = 0;
         nv.GetCombinerInputParameterfvNV(C0, GL_RGB, GL_VARIABLE_E_NV, GL_COMBINER_INPUT_NV, &v);
     }},
    {"output query with an input pname", GL_INVALID_ENUM,
     [](auto& nv) {
         GLint v = 0;
         nv.GetCombinerOutputParameterivNV(C0, GL_ALPHA, GL_COMBINER_INPUT_NV, &v);
     }},
    {"output query of a bad stage", GL_INVALID_ENUM,
     [](auto& nv) {
         GLfloat v = 0;
         // One below the first stage. The rows with C0 + 8 test the upper end, so together they
         // catch a range check that has only one side.
         nv.GetCombinerOutputParameterfvNV(C0 - 1, GL_RGB, GL_COMBINER_SCALE_NV, &v);
     }},
    {"final query of a bad variable", GL_INVALID_ENUM,
     [](auto& nv) {
         GLint v = 0;
         nv.GetFinalCombinerInputParameterivNV(GL_FOG, GL_COMBINER_INPUT_NV, &v);
     }},
    // per-stage constants
    {"stage constant of a stage past the last", GL_INVALID_ENUM,
     [](auto& nv) {
         const GLfloat c[4] = {1, 1, 1, 1};
         nv.CombinerStageParameterfvNV(C0 + 8, GL_CONSTANT_COLOR0_NV, c);
     }},
    {"stage parameter that is no constant", GL_INVALID_ENUM,
     [](auto& nv) {
         // The count is a real parameter of glCombinerParameterfvNV, and 2 would be a legal value
         // for it. If the stage form passed it on, the state would change and the comparison after
         // the call would show it.
         const GLfloat c[4] = {2, 2, 2, 2};
         nv.CombinerStageParameterfvNV(C0, GL_NUM_GENERAL_COMBINERS_NV, c);
     }},
    {"stage parameter query that is no constant", GL_INVALID_ENUM,
     [](auto& nv) {
         GLfloat v[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
         nv.GetCombinerStageParameterfvNV(C0 + 1, GL_COMBINER_INPUT_NV, v);
         // Checked inside the row because the array ends with the lambda, while the loop sees only
         // the error and the state.
         EXPECT_EQ(v[0], static_cast<GLfloat>(kUntouched));
     }},
    // between Begin and End every entry point is refused, valid arguments or not
    {"stage constant inside Begin/End", GL_INVALID_OPERATION, Inside([](auto& nv) {
         const GLfloat c[4] = {1, 0, 0, 1};
         nv.CombinerStageParameterfvNV(C0, GL_CONSTANT_COLOR1_NV, c);
     })},
    {"stage constant query inside Begin/End answers nothing", GL_INVALID_OPERATION,
     Inside([](auto& nv) {
         GLfloat v[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
         nv.GetCombinerStageParameterfvNV(C0, GL_CONSTANT_COLOR0_NV, v);
         EXPECT_EQ(v[0], static_cast<GLfloat>(kUntouched));
     })},
    {"parameter fv inside Begin/End", GL_INVALID_OPERATION, Inside([](auto& nv) {
         const GLfloat c[4] = {1, 0, 0, 1};
         nv.CombinerParameterfvNV(GL_CONSTANT_COLOR0_NV, c);
     })},
    {"parameter f inside Begin/End", GL_INVALID_OPERATION,
     Inside([](auto& nv) { nv.CombinerParameterfNV(GL_NUM_GENERAL_COMBINERS_NV, 2.0f); })},
    {"parameter iv inside Begin/End", GL_INVALID_OPERATION, Inside([](auto& nv) {
         // The clamp starts out true, so 0 would be a real change. If the call were let through,
         // the state comparison would fail as well as the error check.
         const GLint v = 0;
         nv.CombinerParameterivNV(GL_COLOR_SUM_CLAMP_NV, &v);
     })},
    {"parameter i inside Begin/End", GL_INVALID_OPERATION,
     Inside([](auto& nv) { nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2); })},
    {"general input inside Begin/End", GL_INVALID_OPERATION, Inside([](auto& nv) {
         nv.CombinerInputNV(C0, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, UI, GL_RGB);
     })},
    {"general output inside Begin/End", GL_INVALID_OPERATION, Inside([](auto& nv) {
         Out(nv, GL_RGB, GL_SPARE1_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE);
     })},
    {"final input inside Begin/End", GL_INVALID_OPERATION, Inside([](auto& nv) {
         nv.FinalCombinerInputNV(GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, UI, GL_RGB);
     })},
    {"queries inside Begin/End answer nothing", GL_INVALID_OPERATION, Inside([](auto& nv) {
         GLint i[6] = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
         GLfloat f[3] = {kUntouched, kUntouched, kUntouched};
         const GLenum A = GL_VARIABLE_A_NV;
         // Each of the six queries has a slot of its own, so the one that answers can be told from
         // the rest. All six raise the same error but only the first is kept, so the loop's second
         // GetError still finds nothing.
         nv.GetCombinerInputParameterivNV(C0, GL_RGB, A, GL_COMBINER_INPUT_NV, &i[0]);
         nv.GetCombinerInputParameterfvNV(C0, GL_RGB, A, GL_COMBINER_INPUT_NV, &f[0]);
         nv.GetCombinerOutputParameterivNV(C0, GL_RGB, GL_COMBINER_SCALE_NV, &i[1]);
         nv.GetCombinerOutputParameterfvNV(C0, GL_RGB, GL_COMBINER_SCALE_NV, &f[1]);
         nv.GetFinalCombinerInputParameterivNV(A, GL_COMBINER_INPUT_NV, &i[2]);
         nv.GetFinalCombinerInputParameterfvNV(A, GL_COMBINER_INPUT_NV, &f[2]);
         for (int k = 0; k < 3; ++k) {
             EXPECT_EQ(i[k], kUntouched);
             EXPECT_EQ(f[k], static_cast<GLfloat>(kUntouched));
         }
     })},
};

// Since refused calls must leave the state alone, each row meets the initial state and the order
// of the rows does not matter. A row that did change something would be reported by its own
// comparison.
TEST_F(CombinerApi, InvalidCallsRaiseTheirErrorAndChangeNothing) {
    for (const ErrorCase& c : kErrorCases) {
        // A copy, not a reference: a reference to the live state would change with it and compare
        // equal whatever the call did.
        const combiners::CombinerState before = CurrentState();
        c.call(nv);
        // Reading the error clears it. The second read proves that just one was held, and keeps a
        // leftover from being blamed on the next row.
        EXPECT_EQ(combiners::GetError(), c.expected) << c.what;
        EXPECT_EQ(combiners::GetError(), GL_NO_ERROR) << c.what << ": the error is read once";
        EXPECT_TRUE(CurrentState() == before) << c.what;
    }
}

// Calls at the edge of the rules that are legal.
const ErrorCase kLegalCases[] = {
    {"all eight stages", GL_NO_ERROR,
     [](auto& nv) { nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 8); }},
    {"ngc 2.4 rounds to 2", GL_NO_ERROR,
     [](auto& nv) { nv.CombinerParameterfNV(GL_NUM_GENERAL_COMBINERS_NV, 2.4f); }},
    {"colour-sum clamp through the float form", GL_NO_ERROR,
     [](auto& nv) { nv.CombinerParameterfNV(GL_COLOR_SUM_CLAMP_NV, 0.0f); }},
    {"scale by two with the bias", GL_NO_ERROR,
     [](auto& nv) {
         // The accepted partner of the two refused scale and bias pairs in the error table.
         // Registers, portion and bias are the same kind of arguments, so only the scale decides.
         Out(nv, GL_RGB, GL_SPARE1_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_SCALE_BY_TWO_NV,
             GL_BIAS_BY_NEGATIVE_ONE_HALF_NV);
     }},
    {"the sum of two dot products", GL_NO_ERROR,
     [](auto& nv) {
         // Both dot products are allowed because this is the RGB portion. AB and CD are discarded
         // and only the sum is written, so no two outputs share a register.
         Out(nv, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE1_NV, GL_NONE, GL_NONE, GL_TRUE,
             GL_TRUE);
     }},
    {"every output discarded", GL_NO_ERROR,
     [](auto& nv) {
         // This differs from the initial state, in which the sum goes to SPARE0, so the call shows
         // up as a change. Earlier rows have set only the RGB outputs of this stage.
         Out(nv, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE);
     }},
    {"the last existing unit", GL_NO_ERROR,
     [](auto& nv) { nv.CombinerInputNV(C0, GL_ALPHA, GL_VARIABLE_D_NV, kTex4 - 1, UI, GL_BLUE); }},
    {"fog blue in the alpha portion", GL_NO_ERROR,
     [](auto& nv) { nv.CombinerInputNV(C0, GL_ALPHA, GL_VARIABLE_A_NV, GL_FOG, UI, GL_BLUE); }},
    {"A reading the product", GL_NO_ERROR,
     [](auto& nv) { nv.FinalCombinerInputNV(GL_VARIABLE_A_NV, GL_E_TIMES_F_NV, UI, GL_RGB); }},
    {"G reading blue", GL_NO_ERROR,
     [](auto& nv) { nv.FinalCombinerInputNV(GL_VARIABLE_G_NV, GL_TEXTURE1_ARB, UI, GL_BLUE); }},
    {"final reading the fog factor", GL_NO_ERROR,
     [](auto& nv) { nv.FinalCombinerInputNV(GL_VARIABLE_D_NV, GL_FOG, UI, GL_ALPHA); }},
    {"the last stage's constant", GL_NO_ERROR,
     [](auto& nv) {
         // The constants start at zero, so the single 0.5 is what makes the change visible. The
         // call is accepted although per-stage constants have not been enabled.
         const GLfloat c[4] = {0, 0.5f, 0, 0};
         nv.CombinerStageParameterfvNV(GL_COMBINER7_NV, GL_CONSTANT_COLOR1_NV, c);
     }},
};

// Here the changes add up from row to row, and each row must alter what the ones before it left.
// The count goes 1, 8, 2, for example; a new row that repeats a value already set would fail.
TEST_F(CombinerApi, LegalEdgeCallsTakeEffect) {
    for (const ErrorCase& c : kLegalCases) {
        const combiners::CombinerState before = CurrentState();
        c.call(nv);
        EXPECT_EQ(combiners::GetError(), GL_NO_ERROR) << c.what;
        EXPECT_FALSE(CurrentState() == before) << c.what;
    }
}

// Between Begin and End the wrapped core calls are the driver's to refuse: nothing is tracked,
// and the emulation's own error waits until End.
TEST_F(CombinerApi, CoreCallsInsideBeginEndGoToTheDriverUntracked) {
    combiners::Begin(GL_QUADS);
    // Refused because a Begin is open. Its error is held back until End, so the GetError inside
    // the pair must not return it.
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2);
    // Outside Begin and End this token is kept from the driver. Inside, it is forwarded like
    // GL_FOG and recorded nowhere, which the two checks after End confirm.
    combiners::Enable(GL_REGISTER_COMBINERS_NV);
    combiners::Enable(GL_FOG);
    fakedriver::Get().pendingErrors = {GL_INVALID_OPERATION}; // what a driver says here
    EXPECT_EQ(combiners::GetError(), GL_INVALID_OPERATION);   // the driver's
    combiners::End();
    EXPECT_EQ(fakedriver::Get().forwardedEnables,
              (std::vector<GLenum>{GL_REGISTER_COMBINERS_NV, GL_FOG}));
    EXPECT_EQ(combiners::IsEnabled(GL_REGISTER_COMBINERS_NV), GL_FALSE);
    EXPECT_FALSE(combiners::CurrentEnvironment().fog);
    EXPECT_EQ(combiners::GetError(), GL_INVALID_OPERATION); // the emulation's, after End
    EXPECT_EQ(combiners::GetError(), GL_NO_ERROR);
    combiners::Begin(0x0042); // not a primitive: the driver refuses it, so no Begin is open
    // With no Begin open the call takes effect: the count goes from 1 to 2 without an error. Had
    // the bad mode been counted, this would be refused as the earlier call was.
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2);
    EXPECT_EQ(combiners::GetError(), GL_NO_ERROR);
    EXPECT_EQ(CurrentState().numGeneralCombiners, 2);
}

TEST_F(CombinerApi, FirstErrorSticksAndComesBeforeTheDriversOwn) {
    // The driver's error is pending before the emulation raises one, yet it is read second. The
    // emulation keeps a single error, the first, and hands on the driver's only when it has none
    // of its own.
    fakedriver::Get().pendingErrors = {GL_OUT_OF_MEMORY};
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 0); // INVALID_VALUE
    nv.CombinerParameteriNV(GL_CONSTANT_COLOR0_NV, 0);       // INVALID_ENUM, dropped
    EXPECT_EQ(combiners::GetError(), GL_INVALID_VALUE);
    EXPECT_EQ(combiners::GetError(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(combiners::GetError(), GL_NO_ERROR);
}

// The extension's initial state, written out from its tables.
struct InputRow {
    // The fields are in the order variable, input, usage, mapping. The entry points take the
    // mapping before the usage, so rows cannot be copied from calls unchanged.
    GLenum variable, input, usage, mapping;
};

TEST_F(CombinerApi, StartsInTheExtensionsInitialState) {
    // These four inputs pass the primary colour through. B is zero inverted, 1 - 0 = 1, so A * B +
    // C * D is primary * 1 + 0 * 0, which the initial outputs write to SPARE0. The table holds for
    // all eight stages and both portions.
    const InputRow general[] = {
        {GL_VARIABLE_A_NV, GL_PRIMARY_COLOR_NV, GL_RGB, GL_UNSIGNED_IDENTITY_NV},
        {GL_VARIABLE_B_NV, GL_ZERO, GL_RGB, GL_UNSIGNED_INVERT_NV},
        {GL_VARIABLE_C_NV, GL_ZERO, GL_RGB, GL_UNSIGNED_IDENTITY_NV},
        {GL_VARIABLE_D_NV, GL_ZERO, GL_RGB, GL_UNSIGNED_IDENTITY_NV},
    };
    for (GLenum stage = GL_COMBINER0_NV; stage <= GL_COMBINER7_NV; ++stage)
        for (GLenum portion : {GL_RGB, GL_ALPHA}) {
            for (const InputRow& row : general) {
                // Preset to -1, which none of the expected tokens equals, so a query that writes
                // nothing fails the comparison.
                GLint input = -1, usage = -1;
                GLfloat mapping = -1;
                nv.GetCombinerInputParameterivNV(stage, portion, row.variable, GL_COMBINER_INPUT_NV,
                                                 &input);
                nv.GetCombinerInputParameterivNV(stage, portion, row.variable,
                                                 GL_COMBINER_COMPONENT_USAGE_NV, &usage);
                // The mapping is read through the float form so that both forms are covered. Enum
                // tokens are small enough for a float to hold them exactly, so they can be
                // compared with ==.
                nv.GetCombinerInputParameterfvNV(stage, portion, row.variable,
                                                 GL_COMBINER_MAPPING_NV, &mapping);
                EXPECT_EQ(input, static_cast<GLint>(row.input));
                // The expected usage follows the portion being queried. The usage column of
                // `general` gives the RGB case and is not read here.
                EXPECT_EQ(usage, static_cast<GLint>(portion == GL_RGB ? GL_RGB : GL_ALPHA));
                EXPECT_EQ(mapping, static_cast<GLfloat>(row.mapping));
            }
            // At the start a stage writes its plain sum to SPARE0 and nothing else. Several of
            // these values are zero (GL_NONE, GL_FALSE), so the results are preset to -1 rather
            // than 0.
            const std::pair<GLenum, GLint> outputs[] = {
                {GL_COMBINER_AB_OUTPUT_NV, GL_DISCARD_NV},
                {GL_COMBINER_CD_OUTPUT_NV, GL_DISCARD_NV},
                {GL_COMBINER_SUM_OUTPUT_NV, GL_SPARE0_NV},
                {GL_COMBINER_SCALE_NV, GL_NONE},
                {GL_COMBINER_BIAS_NV, GL_NONE},
                {GL_COMBINER_AB_DOT_PRODUCT_NV, GL_FALSE},
                {GL_COMBINER_CD_DOT_PRODUCT_NV, GL_FALSE},
                {GL_COMBINER_MUX_SUM_NV, GL_FALSE},
            };
            for (const auto& [pname, value] : outputs) {
                GLint v = -1;
                GLfloat f = -1;
                nv.GetCombinerOutputParameterivNV(stage, portion, pname, &v);
                nv.GetCombinerOutputParameterfvNV(stage, portion, pname, &f);
                EXPECT_EQ(v, value) << std::hex << stage << " " << pname;
                EXPECT_EQ(f, static_cast<GLfloat>(value));
            }
        }
    // The final combiner gives A * B + (1 - A) * C + D, so the initial state is ordinary fog over
    // the sum of SPARE0 and the secondary colour. With a fog factor of 0.25 the result is 0.25 *
    // sum + 0.75 * fog colour. G takes the alpha from SPARE0.
    const InputRow final[] = {
        {GL_VARIABLE_A_NV, GL_FOG, GL_ALPHA, GL_UNSIGNED_IDENTITY_NV},
        {GL_VARIABLE_B_NV, GL_SPARE0_PLUS_SECONDARY_COLOR_NV, GL_RGB, GL_UNSIGNED_IDENTITY_NV},
        {GL_VARIABLE_C_NV, GL_FOG, GL_RGB, GL_UNSIGNED_IDENTITY_NV},
        {GL_VARIABLE_D_NV, GL_ZERO, GL_RGB, GL_UNSIGNED_IDENTITY_NV},
        {GL_VARIABLE_E_NV, GL_ZERO, GL_RGB, GL_UNSIGNED_IDENTITY_NV},
        {GL_VARIABLE_F_NV, GL_ZERO, GL_RGB, GL_UNSIGNED_IDENTITY_NV},
        {GL_VARIABLE_G_NV, GL_SPARE0_NV, GL_ALPHA, GL_UNSIGNED_IDENTITY_NV},
    };
    for (const InputRow& row : final) {
        GLint input = -1, usage = -1, mapping = -1;
        GLfloat f = -1;
        nv.GetFinalCombinerInputParameterivNV(row.variable, GL_COMBINER_INPUT_NV, &input);
        nv.GetFinalCombinerInputParameterivNV(row.variable, GL_COMBINER_COMPONENT_USAGE_NV, &usage);
        nv.GetFinalCombinerInputParameterivNV(row.variable, GL_COMBINER_MAPPING_NV, &mapping);
        nv.GetFinalCombinerInputParameterfvNV(row.variable, GL_COMBINER_INPUT_NV, &f);
        EXPECT_EQ(input, static_cast<GLint>(row.input)) << std::hex << row.variable;
        EXPECT_EQ(usage, static_cast<GLint>(row.usage)) << std::hex << row.variable;
        EXPECT_EQ(mapping, static_cast<GLint>(row.mapping)) << std::hex << row.variable;
        EXPECT_EQ(f, static_cast<GLfloat>(row.input));
    }

    GLint i = -1;
    combiners::GetIntegerv(GL_MAX_GENERAL_COMBINERS_NV, &i);
    EXPECT_EQ(i, 8);
    combiners::GetIntegerv(GL_NUM_GENERAL_COMBINERS_NV, &i);
    EXPECT_EQ(i, 1);
    // The preset 9 is neither GL_TRUE nor GL_FALSE. The second query then starts from the GL_TRUE
    // of the first, so a GL_FALSE has to have been written.
    GLboolean b[4] = {9, 9, 9, 9};
    combiners::GetBooleanv(GL_COLOR_SUM_CLAMP_NV, b);
    EXPECT_EQ(b[0], GL_TRUE);
    combiners::GetBooleanv(GL_REGISTER_COMBINERS_NV, b);
    EXPECT_EQ(b[0], GL_FALSE);
    EXPECT_EQ(combiners::IsEnabled(GL_REGISTER_COMBINERS_NV), GL_FALSE);
    for (GLenum c : {GL_CONSTANT_COLOR0_NV, GL_CONSTANT_COLOR1_NV}) {
        GLfloat f[4] = {9, 9, 9, 9};
        combiners::GetFloatv(c, f);
        for (GLfloat v : f)
            EXPECT_EQ(v, 0.0f);
    }
    EXPECT_EQ(combiners::GetError(), GL_NO_ERROR);
}

TEST_F(CombinerApi, QueriesAnswerWhatWasSet) {
    combiners::Enable(GL_REGISTER_COMBINERS_NV);
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 3);
    nv.CombinerParameteriNV(GL_COLOR_SUM_CLAMP_NV, GL_FALSE);
    const GLfloat c0[4] = {0.25f, 1.5f, -2.0f, 0.75f}; // clamped to [0, 1]
    nv.CombinerParameterfvNV(GL_CONSTANT_COLOR0_NV, c0);
    // Integer colours map linearly, with the largest int as 1. So 0x7fffffff gives 1, 0x3fffffff
    // about 0.5, and -0x7fffffff about -1, which is clamped to 0.
    const GLint c1[4] = {0x7fffffff, 0, -0x7fffffff, 0x3fffffff};
    nv.CombinerParameterivNV(GL_CONSTANT_COLOR1_NV, c1);
    // Each value set here differs from its initial one, so a query that still answers the defaults
    // fails on every row of the table below. The CD flag is 7 and must read back as GL_TRUE.
    nv.CombinerOutputNV(GL_COMBINER2_NV, GL_RGB, GL_TEXTURE1_ARB, GL_SPARE1_NV, GL_DISCARD_NV,
                        GL_SCALE_BY_TWO_NV, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, GL_TRUE, 7, GL_TRUE);
    ASSERT_EQ(combiners::GetError(), GL_NO_ERROR);

    GLint i = 0;
    combiners::GetIntegerv(GL_NUM_GENERAL_COMBINERS_NV, &i);
    EXPECT_EQ(i, 3);
    GLfloat f = 1;
    combiners::GetFloatv(GL_COLOR_SUM_CLAMP_NV, &f);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(combiners::IsEnabled(GL_REGISTER_COMBINERS_NV), GL_TRUE);
    GLfloat rgba[4];
    combiners::GetFloatv(GL_CONSTANT_COLOR0_NV, rgba);
    EXPECT_FLOAT_EQ(rgba[0], 0.25f);
    EXPECT_FLOAT_EQ(rgba[1], 1.0f);
    EXPECT_FLOAT_EQ(rgba[2], 0.0f);
    EXPECT_FLOAT_EQ(rgba[3], 0.75f);
    combiners::GetFloatv(GL_CONSTANT_COLOR1_NV, rgba);
    EXPECT_FLOAT_EQ(rgba[0], 1.0f);
    // A tolerance, because GL's signed conversion (2c + 1) / (2^32 - 1) turns an integer 0 into
    // about 2.3e-10 rather than exactly 0.
    EXPECT_NEAR(rgba[1], 0.0f, 1e-9);
    EXPECT_FLOAT_EQ(rgba[2], 0.0f);
    EXPECT_NEAR(rgba[3], 0.5f, 1e-6);
    GLint irgba[4];
    combiners::GetIntegerv(GL_CONSTANT_COLOR0_NV, irgba);
    // Integer queries of a colour scale it back, 1.0 becoming the largest int. The 1.5 that was
    // set reads as 0x7fffffff, which also shows that the clamped value is the one stored.
    EXPECT_EQ(irgba[1], 0x7fffffff);
    EXPECT_EQ(irgba[2], 0);
    GLboolean brgba[4];
    combiners::GetBooleanv(GL_CONSTANT_COLOR0_NV, brgba);
    // Boolean queries turn any non-zero component into GL_TRUE, so 0.25 is true. The -2 was
    // clamped to 0 and is false.
    EXPECT_EQ(brgba[0], GL_TRUE);
    EXPECT_EQ(brgba[2], GL_FALSE);

    const std::pair<GLenum, GLint> outputs[] = {
        {GL_COMBINER_AB_OUTPUT_NV, GL_TEXTURE1_ARB},
        {GL_COMBINER_CD_OUTPUT_NV, GL_SPARE1_NV},
        {GL_COMBINER_SUM_OUTPUT_NV, GL_DISCARD_NV},
        {GL_COMBINER_SCALE_NV, GL_SCALE_BY_TWO_NV},
        {GL_COMBINER_BIAS_NV, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV},
        {GL_COMBINER_AB_DOT_PRODUCT_NV, GL_TRUE},
        {GL_COMBINER_CD_DOT_PRODUCT_NV, GL_TRUE}, // any non-zero boolean is true
        {GL_COMBINER_MUX_SUM_NV, GL_TRUE},
    };
    for (const auto& [pname, value] : outputs) {
        GLint v = -1;
        nv.GetCombinerOutputParameterivNV(GL_COMBINER2_NV, GL_RGB, pname, &v);
        EXPECT_EQ(v, value) << std::hex << pname;
    }
    combiners::Disable(GL_REGISTER_COMBINERS_NV);
    EXPECT_EQ(combiners::IsEnabled(GL_REGISTER_COMBINERS_NV), GL_FALSE);
}

TEST_F(CombinerApi, OwnTokensNeverReachTheDriverOtherCapsDo) {
    // Six calls follow and three reach the driver, in the order they were made. The two extension
    // switches are answered by the emulation itself, so the driver never sees a token it may not
    // know.
    combiners::Enable(GL_REGISTER_COMBINERS_NV);
    combiners::Disable(GL_REGISTER_COMBINERS_NV);
    combiners::Enable(GL_PER_STAGE_CONSTANTS_NV);
    combiners::Enable(GL_FOG);
    combiners::Enable(GL_DEPTH_TEST);
    combiners::Disable(GL_TEXTURE_2D);
    EXPECT_EQ(fakedriver::Get().forwardedEnables,
              (std::vector<GLenum>{GL_FOG, GL_DEPTH_TEST, GL_TEXTURE_2D}));
    EXPECT_EQ(combiners::IsEnabled(GL_FOG), GL_TRUE); // the driver's answer
    EXPECT_EQ(combiners::IsEnabled(GL_PER_STAGE_CONSTANTS_NV), GL_TRUE);
    EXPECT_EQ(combiners::GetError(), GL_NO_ERROR);
}

TEST_F(CombinerApi, PerStageConstantsAreEachStagesOwnClampedAndStartOff) {
    for (GLenum stage = GL_COMBINER0_NV; stage <= GL_COMBINER7_NV; ++stage)
        for (GLenum c : {GL_CONSTANT_COLOR0_NV, GL_CONSTANT_COLOR1_NV}) {
            GLfloat v[4] = {9, 9, 9, 9};
            nv.GetCombinerStageParameterfvNV(stage, c, v);
            // One sum checks four components: stored constants lie in [0, 1], so nothing can
            // cancel out and a zero sum means four zeros. Untouched presets would add up to 36.
            EXPECT_EQ(v[0] + v[1] + v[2] + v[3], 0.0f) << std::hex << stage << " " << c;
        }
    GLboolean on = GL_TRUE;
    combiners::GetBooleanv(GL_PER_STAGE_CONSTANTS_NV, &on);
    EXPECT_EQ(on, GL_FALSE);

    const GLfloat set[4] = {0.25f, 1.5f, -1.0f, 0.75f};
    nv.CombinerStageParameterfvNV(GL_COMBINER3_NV, GL_CONSTANT_COLOR1_NV, set);
    combiners::Enable(GL_PER_STAGE_CONSTANTS_NV);
    // 1.5 is cut to 1 and -1 raised to 0. The values 0.25 and 0.75 are exact in binary, so the
    // comparison needs no tolerance.
    const GLfloat want[4] = {0.25f, 1.0f, 0.0f, 0.75f};
    GLfloat got[4];
    nv.GetCombinerStageParameterfvNV(GL_COMBINER3_NV, GL_CONSTANT_COLOR1_NV, got);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(got[i], want[i]) << i;
    // the other constants, and the final combiner's, are untouched
    nv.GetCombinerStageParameterfvNV(GL_COMBINER3_NV, GL_CONSTANT_COLOR0_NV, got);
    // Component 1 is the one to look at, because the constant just set has 1.0 there. If it leaked
    // into the other colour, another stage or the general constant, this component would not be 0.
    EXPECT_EQ(got[1], 0.0f);
    nv.GetCombinerStageParameterfvNV(GL_COMBINER2_NV, GL_CONSTANT_COLOR1_NV, got);
    EXPECT_EQ(got[1], 0.0f);
    combiners::GetFloatv(GL_CONSTANT_COLOR1_NV, got);
    EXPECT_EQ(got[1], 0.0f);
    combiners::GetBooleanv(GL_PER_STAGE_CONSTANTS_NV, &on);
    EXPECT_EQ(on, GL_TRUE);
    combiners::Disable(GL_PER_STAGE_CONSTANTS_NV);
    EXPECT_EQ(combiners::IsEnabled(GL_PER_STAGE_CONSTANTS_NV), GL_FALSE);
    EXPECT_EQ(combiners::GetError(), GL_NO_ERROR);
}

// A unit's register reads the first of its enabled targets in GL's order.
TEST_F(CombinerApi, EachUnitReadsItsEnabledTargetOfHighestPrecedence) {
    // `enabled` lists the targets switched on for the unit, and `reads` is the one its register
    // must sample, 0 when none is on.
    struct Row {
        std::vector<GLenum> enabled;
        GLenum reads;
    };
    // From lowest to highest the order is 1D, 2D, rectangle, 3D, cube map. Each pair sets
    // neighbours in that order against each other, and the last row leaves a gap between them.
    const Row rows[] = {
        {{}, 0},
        {{GL_TEXTURE_1D}, GL_TEXTURE_1D},
        {{GL_TEXTURE_1D, GL_TEXTURE_2D}, GL_TEXTURE_2D},
        {{GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE}, GL_TEXTURE_RECTANGLE},
        {{GL_TEXTURE_RECTANGLE, GL_TEXTURE_3D}, GL_TEXTURE_3D},
        {{GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP}, GL_TEXTURE_CUBE_MAP},
        {{GL_TEXTURE_CUBE_MAP, GL_TEXTURE_1D, GL_TEXTURE_2D}, GL_TEXTURE_CUBE_MAP},
    };
    for (const Row& row : rows) {
        combiners::ActiveTextureARB(GL_TEXTURE2_ARB);
        // Enables stay on from one row to the next, so all targets are cleared first. Otherwise a
        // cube map from an earlier row would win.
        for (GLenum target : combiners::kTextureTargets)
            combiners::Disable(target);
        for (GLenum target : row.enabled)
            combiners::Enable(target);
        // Another unit is made active before asking, so the answer has to come from unit 2's own
        // record and not from whichever unit is active. Unit 1, never enabled, must still read 0.
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
        const combiners::Environment& env = combiners::CurrentEnvironment();
        EXPECT_EQ(combiners::UnitTarget(env, 2), row.reads) << std::hex << row.reads;
        EXPECT_EQ(combiners::UnitTarget(env, 1), 0u);
    }
    // through the core name of the active unit too
    combiners::ActiveTexture(GL_TEXTURE3_ARB);
    combiners::Enable(GL_TEXTURE_3D);
    EXPECT_EQ(combiners::UnitTarget(combiners::CurrentEnvironment(), 3), GL_TEXTURE_3D);
}

// A target is tracked where the context has it (its core version or an extension): elsewhere
// its enable is the driver's to refuse.
TEST_F(CombinerApi, TracksATargetOnlyWhereTheContextHasIt) {
    struct Row {
        const char* version;
        const char* extensions;
        GLenum target;
        bool tracked;
    };
    // Cube maps come with version 1.3, 3D textures with 1.2 and rectangles with 3.1, or earlier
    // through an extension. The cube_map_array row begins with the name of the wanted extension,
    // so the list must be matched by whole names and not by substring.
    const Row rows[] = {
        {"1.1 Mesa", "", GL_TEXTURE_CUBE_MAP, false},
        {"1.1 Mesa", "GL_EXT_x GL_ARB_texture_cube_map", GL_TEXTURE_CUBE_MAP, true},
        {"1.1 Mesa", "GL_ARB_texture_cube_map_array", GL_TEXTURE_CUBE_MAP, false},
        {"1.3 Mesa", "", GL_TEXTURE_CUBE_MAP, true},
        {"1.1 Mesa", "", GL_TEXTURE_3D, false},
        {"1.1 Mesa", "GL_EXT_texture3D", GL_TEXTURE_3D, true},
        {"1.2 Mesa", "", GL_TEXTURE_3D, true},
        {"3.0 Mesa", "", GL_TEXTURE_RECTANGLE, false},
        {"3.0 Mesa", "GL_NV_texture_rectangle", GL_TEXTURE_RECTANGLE, true},
        {"3.1 Mesa", "", GL_TEXTURE_RECTANGLE, true},
        {"1.1 Mesa", "", GL_TEXTURE_1D, true},
        {"OpenGL ES 3.0 Mesa", "", GL_TEXTURE_RECTANGLE, true}, // the ES layer's
    };
    for (const Row& row : rows) {
        combiners::Stop();
        const combiners::DriverTable table = fakedriver::Reset();
        // Version and extensions have to be in place before Start, whose result depends on them.
        fakedriver::Get().version = row.version;
        fakedriver::Get().extensions = row.extensions;
        ASSERT_TRUE(combiners::Start(table));
        combiners::Enable(row.target);
        // The driver is told of the enable in either case; only the tracking depends on the
        // context. An untracked target leaves the unit reading 0.
        EXPECT_EQ(fakedriver::Get().forwardedEnables, std::vector<GLenum>{row.target});
        EXPECT_EQ(combiners::UnitTarget(combiners::CurrentEnvironment(), 0),
                  row.tracked ? row.target : 0)
            << row.version << " / " << row.extensions;
    }
}

// Between a Begin the context takes and its End a combiner call is refused; a mode it does not
// take starts nothing.
TEST_F(CombinerApi, BeginCountsEveryModeTheContextTakes) {
    struct Context {
        const char* version;
        const char* extensions;
        bool adjacency;
    };
    // Adjacency modes need version 3.2 or one of the two geometry shader extensions. The ES row
    // has the number 3.2 as well but expects none, so the number alone does not decide.
    const Context contexts[] = {
        {"4.6 (Compatibility Profile) Mesa", "", true},
        {"3.2 (Compatibility Profile) Mesa", "", true},
        {"3.1 Mesa", "", false},
        {"2.1 Mesa", "GL_ARB_geometry_shader4", true},
        {"2.1 Mesa", "GL_EXT_geometry_shader4", true},
        {"OpenGL ES 3.2 Mesa", "", false}, // the ES layer draws GL 1.1's modes
    };
    for (const Context& context : contexts) {
        combiners::Stop();
        const combiners::DriverTable table = fakedriver::Reset();
        fakedriver::Get().version = context.version;
        fakedriver::Get().extensions = context.extensions;
        ASSERT_TRUE(combiners::Start(table));
        nv = nvapi::Load();
        for (GLenum mode : {GL_POINTS, GL_LINES, GL_LINE_LOOP, GL_LINE_STRIP, GL_TRIANGLES,
                            GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS, GL_QUAD_STRIP, GL_POLYGON,
                            GL_LINES_ADJACENCY, GL_LINE_STRIP_ADJACENCY, GL_TRIANGLES_ADJACENCY,
                            GL_TRIANGLE_STRIP_ADJACENCY, GL_PATCHES, 0x0042u}) {
            // The primitive tokens are consecutive: 0 to 9 for GL_POINTS to GL_POLYGON and 10 to
            // 13 for the adjacency modes. GL_PATCHES, 14, and 0x0042 lie outside both ranges and
            // are expected to start nothing in any of these contexts.
            const bool starts =
                mode <= GL_POLYGON || (context.adjacency && mode >= GL_LINES_ADJACENCY &&
                                       mode <= GL_TRIANGLE_STRIP_ADJACENCY);
            combiners::Begin(mode);
            // The probe for an open Begin: if there is one, the call is refused and the count
            // stays 1, otherwise it becomes 3. The End that follows must add no error of its own
            // when no Begin was open.
            nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 3);
            combiners::End();
            EXPECT_EQ(combiners::GetError(), starts ? GL_INVALID_OPERATION : GL_NO_ERROR)
                << context.version << " " << context.extensions << " mode " << mode;
            EXPECT_EQ(CurrentState().numGeneralCombiners, starts ? 1 : 3);
            // Puts the count back for the next mode. A 3 left over would fail the next mode that
            // does start, which expects 1.
            nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 1);
        }
    }
}

TEST_F(CombinerApi, TracksTextureEnablesPerActiveUnitAndFog) {
    // Unit 2 is enabled first, then unit 0 is switched on and off again. The Disable must clear
    // only the active unit, so unit 2 stays on.
    combiners::ActiveTextureARB(GL_TEXTURE2_ARB);
    combiners::Enable(GL_TEXTURE_2D);
    combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
    combiners::Enable(GL_TEXTURE_2D);
    combiners::Disable(GL_TEXTURE_2D);
    combiners::Enable(GL_FOG);
    const combiners::Environment& env = combiners::CurrentEnvironment();
    EXPECT_EQ(env.textureUnits, 4);
    EXPECT_FALSE(env.texture2D[0]);
    EXPECT_FALSE(env.texture2D[1]);
    EXPECT_TRUE(env.texture2D[2]);
    EXPECT_TRUE(env.fog);
    // A unit beyond the emulated ones is the driver's business alone.
    combiners::ActiveTextureARB(GL_TEXTURE0_ARB + 6);
    combiners::Enable(GL_TEXTURE_2D);
    EXPECT_FALSE(env.texture2D[0]);
}

TEST_F(CombinerApi, StartReadsTheDriversEnables) {
    combiners::Stop();
    combiners::DriverTable table = fakedriver::Reset();
    fakedriver::Get().textureUnits = 32; // more than the combiners can name
    // These calls go to the driver's own table, before the emulation runs. Start therefore cannot
    // have seen them and has to ask the driver for the enables of each unit.
    table.ActiveTextureARB(GL_TEXTURE3_ARB);
    table.Enable(GL_TEXTURE_CUBE_MAP);
    // Unit 1 is left active on purpose. Start has to select other units to read their enables, and
    // the last check relies on it returning to this one.
    table.ActiveTextureARB(GL_TEXTURE1_ARB);
    table.Enable(GL_TEXTURE_2D);
    table.Enable(GL_FOG);
    ASSERT_TRUE(combiners::Start(table));
    const combiners::Environment& env = combiners::CurrentEnvironment();
    EXPECT_EQ(env.textureUnits, 8);
    EXPECT_FALSE(env.texture2D[0]);
    EXPECT_TRUE(env.texture2D[1]);
    EXPECT_TRUE(env.textureCubeMap[3]);
    // Enables are read per unit: the cube map belongs to unit 3 and must not show on unit 1, which
    // was selected after it.
    EXPECT_FALSE(env.textureCubeMap[1]);
    EXPECT_TRUE(env.fog);
    // the active unit is restored and tracked
    combiners::Disable(GL_TEXTURE_2D);
    EXPECT_FALSE(env.texture2D[1]);
}

// Every draw call draws with the program for the state at that draw; compiled into a list, with
// the state where the list runs.
TEST_F(CombinerApi, EveryDrawCallTakesTheProgramOfTheStateAtThatDraw) {
    const GLuint index = 0;
    const GLint first = 0;
    const GLsizei count = 1;
    const void* indices[] = {&index};
    const GLint base = 0;
    struct Draw {
        const char* name;
        std::function<void()> call;
    };
    const Draw draws[] = {
        {"DrawArrays", [] { combiners::DrawArrays(GL_TRIANGLES, 0, 3); }},
        {"DrawElements",
         [&] { combiners::DrawElements(GL_TRIANGLES, 1, GL_UNSIGNED_INT, &index); }},
        {"DrawRangeElements",
         [&] { combiners::DrawRangeElements(GL_TRIANGLES, 0, 0, 1, GL_UNSIGNED_INT, &index); }},
        {"MultiDrawArrays", [&] { combiners::MultiDrawArrays(GL_TRIANGLES, &first, &count, 1); }},
        {"MultiDrawElements",
         [&] { combiners::MultiDrawElements(GL_TRIANGLES, &count, GL_UNSIGNED_INT, indices, 1); }},
        {"EvalMesh1", [] { combiners::EvalMesh1(0x1B01 /* GL_LINE */, 0, 4); }},
        {"EvalMesh2", [] { combiners::EvalMesh2(0x1B02 /* GL_FILL */, 0, 4, 0, 4); }},
        {"DrawArraysInstanced", [] { combiners::DrawArraysInstanced(GL_TRIANGLES, 0, 3, 2); }},
        {"DrawElementsInstanced",
         [&] { combiners::DrawElementsInstanced(GL_TRIANGLES, 1, GL_UNSIGNED_INT, &index, 2); }},
        {"DrawElementsBaseVertex",
         [&] { combiners::DrawElementsBaseVertex(GL_TRIANGLES, 1, GL_UNSIGNED_INT, &index, 1); }},
        {"DrawRangeElementsBaseVertex",
         [&] {
             combiners::DrawRangeElementsBaseVertex(GL_TRIANGLES, 0, 0, 1, GL_UNSIGNED_INT, &index,
                                                    1);
         }},
        {"DrawElementsInstancedBaseVertex",
         [&] {
             combiners::DrawElementsInstancedBaseVertex(GL_TRIANGLES, 1, GL_UNSIGNED_INT, &index, 2,
                                                        1);
         }},
        {"MultiDrawElementsBaseVertex",
         [&] {
             combiners::MultiDrawElementsBaseVertex(GL_TRIANGLES, &count, GL_UNSIGNED_INT, indices,
                                                    1, &base);
         }},
        {"DrawArraysInstancedBaseInstance",
         [] { combiners::DrawArraysInstancedBaseInstance(GL_TRIANGLES, 0, 3, 2, 1); }},
        {"DrawElementsInstancedBaseInstance",
         [&] {
             combiners::DrawElementsInstancedBaseInstance(GL_TRIANGLES, 1, GL_UNSIGNED_INT, &index,
                                                          2, 1);
         }},
        {"DrawElementsInstancedBaseVertexBaseInstance",
         [&] {
             combiners::DrawElementsInstancedBaseVertexBaseInstance(
                 GL_TRIANGLES, 1, GL_UNSIGNED_INT, &index, 2, 1, 1);
         }},
        {"Rectf", [] { combiners::Rectf(0, 0, 1, 1); }},
        {"DrawPixels",
         [] {
             const GLubyte pixel[4] = {};
             combiners::DrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
         }},
        {"CopyPixels", [] { combiners::CopyPixels(0, 0, 1, 1, 0x1800 /* GL_COLOR */); }},
        {"Rectiv",
         [] {
             const GLint corners[] = {0, 0, 1, 1};
             combiners::Rectiv(corners, corners + 2);
         }},
    };
    combiners::Enable(GL_REGISTER_COMBINERS_NV);
    auto drawnStages = [] { return combiners::LastDrawn().key.numStages; };
    GLint stages = 1;
    auto next = [](GLint s) { return s % combiners::kMaxGeneralCombiners + 1; };
    for (const Draw& d : draws) {
        SCOPED_TRACE(d.name);
        stages = next(stages);
        nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, stages);
        d.call();
        EXPECT_TRUE(combiners::LastDrawn().combiners);
        EXPECT_EQ(drawnStages(), stages);

        nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, next(stages));
        combiners::NewList(1, GL_COMPILE);
        d.call();
        combiners::EndList();
        EXPECT_EQ(drawnStages(), stages) << "compiling drew";
        nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, next(next(stages)));
        combiners::CallList(1);
        EXPECT_EQ(drawnStages(), next(next(stages))) << "listed";
    }
    // Without the combiners the fixed function draws.
    combiners::Disable(GL_REGISTER_COMBINERS_NV);
    combiners::DrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_FALSE(combiners::LastDrawn().combiners);
    EXPECT_EQ(fakedriver::Get().useProgram.back(), 0u);
    EXPECT_EQ(fakedriver::Get().draws, 3u) << "drawn, compiled, drawn";
}

// The setup drawn with is copied again only where the environment differs at the draw: a target
// switched off and on again between two draws changes nothing (programs do that every frame).
TEST_F(CombinerApi, TheDrawnSetupChangesOnlyWithADifferentEnvironmentAtTheDraw) {
    const combiners::DrawnSetup& d = combiners::LastDrawn();
    combiners::Enable(GL_REGISTER_COMBINERS_NV);
    combiners::Enable(GL_TEXTURE_2D);
    combiners::DrawArrays(GL_TRIANGLES, 0, 3);
    const unsigned serial = d.serial;
    combiners::Disable(GL_TEXTURE_2D);
    combiners::Enable(GL_TEXTURE_2D);
    combiners::DrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(d.serial, serial);
    combiners::Disable(GL_TEXTURE_2D);
    combiners::DrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(d.serial, serial + 1);
    EXPECT_FALSE(d.env.texture2D[0]);
}

// glPushAttrib/glPopAttrib, also compiled: the combiner state goes with GL_TEXTURE_BIT, the
// enables with GL_TEXTURE_BIT and GL_ENABLE_BIT, the fog enable with GL_ENABLE_BIT and
// GL_FOG_BIT; anything else leaves it alone.
TEST_F(CombinerApi, PopAttribRestoresWhatItsGroupsHold) {
    struct Row {
        GLbitfield mask;
        bool state, enables, fog;
    };
    const Row rows[] = {
        {GL_TEXTURE_BIT, true, true, false},
        {GL_ENABLE_BIT, false, true, true},
        {GL_FOG_BIT, false, false, true},
        {GL_COLOR_BUFFER_BIT, false, false, false},
        {GL_TEXTURE_BIT | GL_ENABLE_BIT, true, true, true},
    };
    for (bool compiled : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << std::hex << row.mask << (compiled ? " listed" : ""));
            nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2);
            combiners::Enable(GL_REGISTER_COMBINERS_NV);
            combiners::Disable(GL_TEXTURE_2D);
            combiners::Disable(GL_FOG);
            if (compiled) {
                combiners::NewList(1, GL_COMPILE);
                combiners::PushAttrib(row.mask);
                combiners::EndList();
                combiners::CallList(1);
            } else {
                combiners::PushAttrib(row.mask);
            }
            nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 5);
            combiners::Disable(GL_REGISTER_COMBINERS_NV);
            combiners::Enable(GL_TEXTURE_2D);
            combiners::Enable(GL_FOG);
            combiners::PopAttrib();
            EXPECT_EQ(CurrentState().numGeneralCombiners, row.state ? 2 : 5);
            EXPECT_EQ(combiners::IsEnabled(GL_REGISTER_COMBINERS_NV),
                      row.enables ? GL_TRUE : GL_FALSE);
            EXPECT_EQ(combiners::CurrentEnvironment().texture2D[0], !row.enables);
            EXPECT_EQ(combiners::CurrentEnvironment().fog, !row.fog);
        }
    }
    // A pop with nothing pushed is the driver's underflow and changes nothing of ours.
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 3);
    combiners::PopAttrib();
    EXPECT_EQ(CurrentState().numGeneralCombiners, 3);
}

} // namespace
