// The DLS access log window offscreen: the day's entries, new ones at the end, the close box hides.
#include "capture/shell/dls/windows/frmzirlog.h"

#include "capture/shell/dls/ziraccesslog.h"
#include "platform/clock/clock.h"
#include "testsupport/polling.h"
#include "testsupport/screenshots.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using platform::Clock;

// Runs a real log and its window together on a simulated UTC clock, so stamps and the day file's
// name are fixed. Entries written through the log reach the window by textChanged within the same
// call and can be compared at once; only the read of the day file has to be polled for.
TEST(FrmZIRLogTest, ShowsTheDaysEntriesAndTheCloseBoxOnlyHides)
{
    const QTimeZone zone = Clock::timeZone();
    Clock::setTimeZone(QTimeZone::utc());
    Clock::setSimulated(QDateTime(QDate(2025, 4, 1), QTime(9, 0, 0), QTimeZone::utc()));
    const QString folder = testsupport::makeTempFolder(QStringLiteral("zirwin"));
    {
        // Must be on disk before the window is built, since its constructor triggers the log's
        // only read of the file; the inner block closes it in time. The name is the simulated
        // day's.
        QFile earlier(folder + QStringLiteral("/2025-04-01.log"));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("08:00:00   Cleared DLS Text for service News\r\n\r\n");
    }
    {
        ZirAccessLog log(folder);
        // Declared after the log, so it is destroyed first and its reference to the log stays
        // valid.
        frmZIRLog window(log);
        window.show();
        EXPECT_EQ(window.windowTitle(), QStringLiteral("ZIR Transaction Log"));
        // 4000 by 1600 twips at 15 to the pixel are 266.67 by 106.67, cut to whole pixels.
        EXPECT_EQ(window.minimumSize(), QSize(266, 106));
        // The day's earlier entries, once read off the event loop.
        EXPECT_TRUE(testsupport::pollUntil(
            [&] { return window.txtLog()->toPlainText() == QStringLiteral("08:00:00   Cleared DLS Text for service News\n"); }, 60000))
            << window.txtLog()->toPlainText().toStdString();
        log.WriteSetDLS(QStringLiteral("News"), QStringLiteral("Top of the hour, with commas, kept"));
        // The entry from the file brings its empty line along; a newly written one is shown with a
        // single line end, which the window drops.
        EXPECT_EQ(window.txtLog()->toPlainText(),
                  QStringLiteral("08:00:00   Cleared DLS Text for service News\n\n"
                                 "09:00:00   Set DLS Text for service News set to: Top of the hour, with commas, kept"));
        EXPECT_EQ(window.txtLog()->textCursor().position(), window.txtLog()->toPlainText().size());
        testsupport::saveScreenshot(&window, QStringLiteral("frmZIRLog"), QStringLiteral("entries"));
        // The ignored close event makes close() return false; the window is hidden by closeEvent
        // itself.
        EXPECT_FALSE(window.close());
        EXPECT_TRUE(window.isHidden());
        window.show();
        EXPECT_TRUE(window.txtLog()->toPlainText().endsWith(QStringLiteral("kept")));
        window.setUnloading(true);
        EXPECT_TRUE(window.close());
    }
    // The real clock returns only after the log is gone, as its destructor may still stamp a
    // summary.
    Clock::setSystem();
    Clock::setTimeZone(zone);
}

// Entries past the shown text's limit: the window shows the log's text as it is after each, the
// cut start included, with the caret and the view at the newest entry.
TEST(FrmZIRLogTest, KeepsShowingTheLogsTextWhenItsStartIsCut)
{
    const QTimeZone zone = Clock::timeZone();
    Clock::setTimeZone(QTimeZone::utc());
    Clock::setSimulated(QDateTime(QDate(2025, 4, 1), QTime(9, 0, 0), QTimeZone::utc()));
    {
        ZirAccessLog log(testsupport::makeTempFolder(QStringLiteral("zircut")));
        frmZIRLog window(log);
        window.show();
        const auto expected = [&log] {
            QString text = log.Text();
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            if (text.endsWith(QLatin1Char('\n')))
                text.chop(1);
            return text;
        };
        bool cut = false;
        for (int i = 0; i < 600 && !cut; ++i) {
            const qsizetype before = log.Text().size();
            log.WriteSetDLS(QStringLiteral("News"), QStringLiteral("Song number %1 by a band").arg(i));
            // A write otherwise only lengthens the text, so a shorter one means the start was cut.
            // Entries here take 74 to 76 characters: 422 of them make 31962, and the next one
            // makes 32038, beyond kMaxChars, leaving 22000. The bound of 600 is therefore ample.
            cut = log.Text().size() < before;
            ASSERT_EQ(window.txtLog()->toPlainText(), expected()) << "entry " << i;
        }
        EXPECT_TRUE(cut) << "the text never reached its limit";
        // One more entry shows that appending still works on the shortened text.
        log.WriteSetDLS(QStringLiteral("News"), QStringLiteral("after the cut"));
        EXPECT_EQ(window.txtLog()->toPlainText(), expected());
        EXPECT_TRUE(window.txtLog()->toPlainText().endsWith(QStringLiteral("after the cut")));
        EXPECT_EQ(window.txtLog()->textCursor().position(), window.txtLog()->toPlainText().size());
        window.setUnloading(true);
        window.close();
    }
    Clock::setSystem();
    Clock::setTimeZone(zone);
}

}  // namespace
