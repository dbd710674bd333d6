// The shell's platform tests: one QCoreApplication for the whole program, whose event loop
// delivers the D-Bus signals the audio state follows.

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
