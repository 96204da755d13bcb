// Test entry point for the layers that need a window toolkit: one QApplication and one
// application object for the whole test program, on the offscreen platform unless the
// environment says otherwise.
#include "toolkit/Application.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    lantern::TApplication application;
    application.Initialize();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
