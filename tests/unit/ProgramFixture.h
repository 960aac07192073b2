// Every unit test starts from the program's initial state over fresh fakes.
#pragma once

#include "app/DemoState.h"
#include "platform/NVREGCOMB.h"
#include "platform/RenderWindow.h"
#include "renderer/Scene.h"
#include "tests/fakes/Fakes.h"

#include <gtest/gtest.h>

#include <algorithm>

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::Reset();
        AnimationTime = 0;
        ClockSpeed = 1;
        FrameCount = 0;
        ShinyMode = 0;
        LightMode = 0;
        std::fill(std::begin(KeyStates), std::end(KeyStates), false);
        WindowHandle = nullptr;
        DeviceContext = nullptr;
        RenderContext = nullptr;
        ModuleInstance = nullptr;
        BaseTexture = 0;
        BumpTexture = 0;
        MaxGeneralCombiners = 0;
        nv_glCombinerParameteriNV = nullptr;
        nv_glCombinerInputNV = nullptr;
        nv_glCombinerOutputNV = nullptr;
        nv_glFinalCombinerInputNV = nullptr;
    }

    // What CreateRenderWindow resolves once the context is current, without the trace of it.
    static void ResolveCombinersForTest() {
        ReadExtensionEntryPoints();
        LoadCombinerEntryPoints();
        fake::Trace().clear();
    }

    static std::vector<std::string> ErrorTexts() {
        std::vector<std::string> texts;
        for (const auto& box : fake::Boxes())
            if (box.caption == "Error") texts.push_back(box.text);
        return texts;
    }

    static long CountOf(const std::string& name) {
        const auto names = fake::CallNames();
        return std::count(names.begin(), names.end(), name);
    }

    // Index in the trace of the first entry starting with `prefix`, or -1.
    static long IndexOf(const std::string& prefix) {
        const auto& trace = fake::Trace();
        for (std::size_t i = 0; i < trace.size(); ++i)
            if (trace[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
        return -1;
    }
};
