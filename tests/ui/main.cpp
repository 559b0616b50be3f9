/*
 * Runs the GoogleTest suite under one QApplication, which reads the platform variable when
 * constructed, so that is set first.
 */
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Window tests run headless unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Zorvane");
    return RUN_ALL_TESTS();
}
