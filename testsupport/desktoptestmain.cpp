// main() of the window tests that run on a desktop of their own (Xvfb with openbox, 1024 x 768, the
// small station's screen): the desktop first, then the sandbox (which then draws on it), then a
// QApplication and GoogleTest. The application ends before the desktop does.
#include "testsupport/owndesktop.h"
#include "testsupport/testsandbox.h"

#include <QApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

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
    }
    return rc;
}
