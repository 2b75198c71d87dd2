#pragma once
// A test suite that draws or shows windows: one QGuiApplication on Qt's offscreen platform.

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <QGuiApplication>

namespace kelvane::widget::testing {

struct OffscreenQtTest : ::testing::Test {
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "widget_picture_tests";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) app = std::make_unique<QGuiApplication>(argc, argv);
    }
    // Before the program's static objects go, which Qt still uses while it shuts down.
    static void TearDownTestSuite() { app.reset(); }
    static inline std::unique_ptr<QGuiApplication> app;
};

}  // namespace kelvane::widget::testing
