// main() of the window tests that run on a desktop of their own (Xvfb with openbox, 1024 x 768, the
// small station's screen, or two larger screens side by side): the desktop first, then the sandbox (which then draws on it), then a
// QApplication and GoogleTest. The application ends before the desktop does. The run's dots per
// inch (ARVO_TEST_FONT_DPI) are the desktop's own setting, as on a station: the window manager's
// title bars and the program's windows scale by it (Qt's scaling of a 144-dpi desktop by 1.5), not
// only the program's fonts as the offscreen runs' larger fonts do.
#include "testsupport/owndesktop.h"
#include "testsupport/testsandbox.h"
#include "shared/general/programthreads.h"

#include <QApplication>
#include <QSize>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    qunsetenv("QT_FONT_DPI");
    qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
    // ARVO_TEST_SCREENS=2: two screens side by side, as a station with a second monitor, of 1280 x
    // 1024 each, or of the size ARVO_TEST_SCREEN_SIZE gives ("1024x768": two small monitors).
    const bool twoScreens = qEnvironmentVariableIntValue("ARVO_TEST_SCREENS") == 2;
    QSize size = twoScreens ? QSize(1280, 1024) : QSize(1024, 768);
    if (const QString asked = qEnvironmentVariable("ARVO_TEST_SCREEN_SIZE"); asked.contains(QLatin1Char('x')))
        size = QSize(asked.section(QLatin1Char('x'), 0, 0).toInt(), asked.section(QLatin1Char('x'), 1, 1).toInt());
    testsupport::OwnDesktop desktop(size.width(), size.height(), testsupport::fontDpi(), twoScreens ? 2 : 1);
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
