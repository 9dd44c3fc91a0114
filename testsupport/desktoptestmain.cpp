// main() of the window tests that run on a desktop of their own (Xvfb with openbox, 1024 x 768, the
// small station's screen): the desktop first, then the sandbox (which then draws on it), then a
// QApplication and GoogleTest. The application ends before the desktop does.
#include "testsupport/owndesktop.h"
#include "testsupport/testsandbox.h"
#include "shared/general/programthreads.h"

#include <QApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    testsupport::OwnDesktop desktop(1024, 768);
    if (!desktop.running()) {
        std::fprintf(stderr, "no desktop for the window tests: %s\n", qPrintable(desktop.problem()));
        return 1;
    }
    qputenv("ARVO_TEST_DISPLAY", "1");
    qputenv("QT_QPA_PLATFORM", "xcb");
    int rc = 1;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleMock(&argc, argv);
        rc = RUN_ALL_TESTS();
        // The writers and workers the tests left end before the application and the statics they use.
        if (!ProgramThreads::Drain()) {
            desktop.stop();
            std::fflush(nullptr);
            std::_Exit(rc);
        }
    }
    return rc;
}
