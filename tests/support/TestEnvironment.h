// The Xvfb and the context that a test program's GL tests share, made before its first test and
// ended after its last:
//
//     const auto* const Registered =
//         ::testing::AddGlobalTestEnvironment(new glharness::Environment(width, height));
//
// Tests reach them as glharness::Server and glharness::Ctx and check both in their SetUp.
#pragma once

#include "tests/support/GlHarness.h"

#include <gtest/gtest.h>

namespace glharness {

inline XServer* Server = nullptr;
inline Context* Ctx = nullptr; // stays null when no Xvfb could be started

class Environment : public ::testing::Environment {
  public:
    Environment(int width, int height) : width_(width), height_(height) {}
    void SetUp() override {
        Server = new XServer();
        if (Server->Running()) Ctx = new Context(width_, height_);
    }
    void TearDown() override {
        delete Ctx;
        delete Server;
        Ctx = nullptr;
        Server = nullptr;
    }

  private:
    int width_, height_;
};

} // namespace glharness
