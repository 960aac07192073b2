// A combiner setup made through the state's setters, each call checked to be accepted: what the
// tests of the CPU model and of the notation build their cases with.
#pragma once

#include "host/combiners/State.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace combiners {

struct SetupBuilder {
    static constexpr int kUnits = 4;

    CombinerState state = InitialState();
    Environment env = InitialEnvironment(kUnits);

    void Input(GLenum stage, GLenum portion, GLenum var, GLenum reg, GLenum map, GLenum usage) {
        ASSERT_EQ(SetGeneralInput(state, kUnits, stage, portion, var, reg, map, usage),
                  GL_NO_ERROR);
    }
    void Output(GLenum stage, GLenum portion, GLenum ab, GLenum cd, GLenum sum,
                GLenum scale = GL_NONE, GLenum bias = GL_NONE, bool abDot = false,
                bool mux = false) {
        ASSERT_EQ(SetGeneralOutput(state, kUnits, stage, portion, ab, cd, sum, scale, bias, abDot,
                                   false, mux),
                  GL_NO_ERROR);
    }
    void Final(GLenum var, GLenum reg, GLenum usage = GL_RGB,
               GLenum map = GL_UNSIGNED_IDENTITY_NV) {
        ASSERT_EQ(SetFinalInput(state, kUnits, var, reg, map, usage), GL_NO_ERROR);
    }
    void Stages(GLint n) {
        ASSERT_EQ(SetParameteri(state, GL_NUM_GENERAL_COMBINERS_NV, &n, false), GL_NO_ERROR);
    }
    void Constant(GLenum which, std::initializer_list<GLfloat> rgba) {
        ASSERT_EQ(SetParameterf(state, which, rgba.begin(), true), GL_NO_ERROR);
    }
};

} // namespace combiners
