// main() of every window test program: sandbox first (offscreen Qt), then a QApplication, then GoogleTest.
#include "testsupport/testsandbox.h"

#include <QApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
