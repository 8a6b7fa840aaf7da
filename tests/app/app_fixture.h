#pragma once
// Shared by the application tests: the plug-in loaded from its module once per process (as the
// command loads it), an empty scene per test, and a scratch folder.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include "app_error.h"
#include "grow_command.h"
#include "interface.h"
#include "ivy_driver.h"
#include "ivy_materials.h"
#include "plugin_host.h"

// The message of the AppError that f throws, or "(no error)".
inline std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const AppError& e) {
        return e.what();
    }
    return "(no error)";
}

inline FPInterface* ivyInterface() {
    static PluginLoader* loader = new PluginLoader();
    static FPInterface* ivy = loadIvyPlugin(*loader, TENDRILLA_BINARY_DIR "/plugins");
    return ivy;
}

// One plant at the foot of the built-in wall's front, grown on one core from a fixed seed, its
// nodes dressed in the ivy's materials (the scene must hold the wall, or the built-in one is made).
inline void growOnePlant(int iterations) {
    GrowOptions o;
    o.seeds = {Point3(-130.0f, -17.0f, 1.0f)};
    o.iterations = iterations;
    o.randomSeed = 1;
    o.assignments = {"useMultiCore=false"};
    runGrow(o, IvyDriver(ivyInterface()));
    dressIvyNodes();
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetCOREInterface()->ResetScene();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::path(TENDRILLA_BINARY_DIR) / "e2e" / "app_tests" / info->test_suite_name() / info->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name)) << text;
        return path(name);
    }
    std::filesystem::path dir;
};
