// main() of every test program: sandbox first, then a Qt application, then GoogleTest.
#include "testsupport/testsandbox.h"
#include "shared/general/programthreads.h"

#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // The writers and workers the tests left end before the application and the statics they use.
    ProgramThreads::EndUnlessDrained(rc);
    return rc;
}
