// The error list and the message endpoint "HarvestorMsgHandler".
#include "shared/general/settingskeys.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/messagehandler.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/winmsg/messagewindow.h"
#include "testsupport/polling.h"
#include "testsupport/otheruser.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// Tests the error list and the message handler that writes into it. Most tests pass text straight
// to CopyDataReceived, which may change the active log, add an error entry or have no effect. A
// handler built with true also listens at its endpoint; those tests send real messages and poll
// for the result. The handler is given a pointer to the list, so each test declares the list first
// and it outlives the handler. The client error flag is followed through Save and Load in the
// registry.
TEST(ErrorList, EntriesAreTimeStampedAndCut)
{
    ErrorList list;
    list.SetError(QStringLiteral("first"));
    EXPECT_TRUE(list.text().endsWith(QStringLiteral(" first\r\n\r\n")));
    EXPECT_EQ(list.text(), ErrorList::entryFor(QStringLiteral("first")));
    EXPECT_TRUE(list.ClientErrorSet());

    // Exactly 20000 characters stay; 20001 leave the last 10000.
    ErrorList exact;
    // The length of an entry with an empty message is what stamp and line ends add. Subtracting it
    // makes the whole entry hit the limit exactly: entryLen plus 20000 - entryLen letters gives
    // 20000.
    const int entryLen = ErrorList::entryFor(QString()).size();
    exact.SetError(QString(20000 - entryLen, QLatin1Char('a')));
    EXPECT_EQ(exact.text().size(), 20000);
    ErrorList over;
    over.SetError(QString(20001 - entryLen, QLatin1Char('b')));
    // One character too many cuts the list to half the limit, not back to 20000, so the next
    // entries do not each force another cut. The check on the ending shows that the oldest text
    // goes.
    EXPECT_EQ(over.text().size(), 10000);
    EXPECT_TRUE(over.text().endsWith(QStringLiteral("b\r\n\r\n")));

    // A 1 MB message keeps the list bounded.
    ErrorList big;
    big.SetError(QString(1 << 20, QLatin1Char('x')));
    EXPECT_EQ(big.text().size(), 10000);
}

TEST(ErrorList, ClientErrorSurvivesRestartsAndClearRestoresTheHeartbeat)
{
    // Written directly to the registry, as if an earlier run had saved the flag.
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, "ClientError", 1);
    ErrorList list;
    list.Load();
    EXPECT_TRUE(list.ClientErrorSet());
    // The value 2 is not zero, yet it must read as no error. Load also has to replace the true
    // left by the previous Load.
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, "ClientError", 2);
    list.Load();
    EXPECT_FALSE(list.ClientErrorSet());

    int restored = 0, stopped = 0;
    list.restoreHeartbeat = [&] { ++restored; };
    list.stopHeartbeat = [&] { ++stopped; };
    // Stopping the heartbeat is opt-in: this error comes before the option is set and must not
    // call the callback.
    list.SetError("x");
    EXPECT_EQ(stopped, 0);
    list.setStopHeartBeatOnError(true);
    list.SetError("y");
    EXPECT_EQ(stopped, 1);
    list.Save();
    // The default is the opposite of the expected value, here 0 against 1 and below 1 against 0,
    // so a value that was never written fails the check.
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, "ClientError", 0), 1);
    list.ClearClientError();
    EXPECT_EQ(restored, 1);
    EXPECT_TRUE(list.text().isEmpty());
    EXPECT_FALSE(list.ClientErrorSet());
    list.Save();
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, "ClientError", 1), 0);
}

// One message with the active log before and after it. The error entry is given without its time
// stamp, which entryFor adds.
struct MessageCase {
    const char* text;
    qint32 activeBefore;
    qint32 activeAfter;
    const char* errorEntry;   // nullptr: none
};

TEST(MessageHandler, MessageTable)
{
    // ACTIVE takes the leading number after it and falls back to 0 when there is none, so
    // "ACTIVEx" turns 7 into 0. A number too large for 32 bits leaves 7 standing. IDLE must match
    // exactly, hence "IDLE " changes nothing. EMAIL messages are split at colons and only the
    // third part is reported: "EMAIL:FAILURE:first:second" yields "first", and "EMAIL:FAILURE" has
    // no third part and adds no entry.
    const MessageCase cases[] = {
        {"ACTIVE3", 0, 3, nullptr},
        {"ACTIVE 3", 0, 3, nullptr},
        {"ACTIVE3x", 0, 3, nullptr},
        {"ACTIVE", 7, 0, nullptr},
        {"ACTIVEx", 7, 0, nullptr},
        {"ACTIVE2.5", 0, 2, nullptr},
        {"ACTIVE99999999999", 7, 7, nullptr},   // beyond 32 bits: not handled
        {"active3", 0, 0, nullptr},
        {"IDLE", 5, 0, nullptr},
        {"IDLE ", 5, 5, nullptr},
        {"idle", 5, 5, nullptr},
        {"FileArchiveError:/logs/a/20260101/0900/090000A.wav", 0, 0,
         "The Log Processor experienced an error during the file archiving process (/logs/a/20260101/0900/090000A.wav)"},
        {"FileArchiveError:", 0, 0, "The Log Processor experienced an error during the file archiving process ()"},
        {"PrepareListError:disk gone", 0, 0, "The Log Processor experienced an error while preparing lists: disk gone"},
        {"EMAIL:FAILURE:connection refused", 0, 0, "Unable to send email notification: connection refused"},
        {"EMAIL:FAILURE:", 0, 0, "Unable to send email notification: "},
        {"EMAIL:FAILURE:first:second", 0, 0, "Unable to send email notification: first"},
        {"EMAIL:SUCCESS:x", 0, 0, nullptr},
        {"EMAIL:FAILURE", 0, 0, nullptr},
        {"EMAILX:FAILURE:y", 0, 0, "Unable to send email notification: y"},
        {"SHUTDOWN", 0, 0, nullptr},
        {"", 0, 0, nullptr},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A new list for each row, as entries accumulate and the comparison is with the whole
        // text.
        ErrorList errors;
        MessageHandler handler(&errors, false);
        // The starting value is set by a message too, and rows that start at 0 need none because a
        // new handler begins there.
        if (c.activeBefore)
            handler.CopyDataReceived(QStringLiteral("ACTIVE%1").arg(c.activeBefore));
        handler.CopyDataReceived(QString::fromLatin1(c.text));
        EXPECT_EQ(handler.ActiveLog(), c.activeAfter);
        if (c.errorEntry)
            EXPECT_EQ(errors.text(), ErrorList::entryFor(QString::fromLatin1(c.errorEntry)));
        else
            EXPECT_TRUE(errors.text().isEmpty());
    }
}

TEST(MessageHandler, ResponseAndSplash)
{
    ErrorList errors;
    MessageHandler handler(&errors, false);
    handler.CopyDataReceived(QStringLiteral("RESPONSE2026-03-01 10:20:30"));
    EXPECT_TRUE(handler.LogProcResponded());
    EXPECT_EQ(handler.LogProcLastActive(), QDateTime(QDate(2026, 3, 1), QTime(10, 20, 30)));

    // A time that cannot be read still counts as an answer; only the last active time stays
    // invalid. Callers must check it before use.
    MessageHandler bad(&errors, false);
    bad.CopyDataReceived(QStringLiteral("RESPONSEnot a time"));
    EXPECT_TRUE(bad.LogProcResponded());
    EXPECT_FALSE(bad.LogProcLastActive().isValid());

    bool splash = true;
    MessageHandler early(&errors, false);
    // The lambda reads the local variable by reference, so changing it below ends the splash phase
    // without setting the callback again.
    early.splashLoaded = [&] { return splash; };
    early.CopyDataReceived(QStringLiteral("ACTIVE4"));
    early.CopyDataReceived(QStringLiteral("EMAIL:FAILURE:x"));
    EXPECT_EQ(early.ActiveLog(), 0);
    EXPECT_TRUE(errors.text().isEmpty());
    splash = false;
    // Sent a second time because the first one had no effect while the splash was loaded.
    early.CopyDataReceived(QStringLiteral("ACTIVE4"));
    EXPECT_EQ(early.ActiveLog(), 4);
}

TEST(MessageHandler, FolderChooserRule)
{
    using F = MessageHandler::ChooserForm;
    // Equal numbers lock the chooser, and so does the flag when the numbers differ. For Idle the
    // result is either an unlock or, with the flag set, no value at all, which is not the same as
    // false.
    EXPECT_EQ(MessageHandler::ChooserLocked(F::Active, false, 5, 5), std::optional<bool>(true));
    EXPECT_EQ(MessageHandler::ChooserLocked(F::Active, false, 2, 5), std::optional<bool>(false));
    EXPECT_EQ(MessageHandler::ChooserLocked(F::Active, true, 2, 5), std::optional<bool>(true));
    EXPECT_EQ(MessageHandler::ChooserLocked(F::Idle, true, 2, 0), std::nullopt);
    EXPECT_EQ(MessageHandler::ChooserLocked(F::Idle, false, 2, 0), std::optional<bool>(false));

    ErrorList errors;
    MessageHandler handler(&errors, false);
    std::vector<std::pair<F, qint32>> rules;
    QObject::connect(&handler, &MessageHandler::folderChooserRule, [&](F f, qint32 a) { rules.push_back({f, a}); });
    handler.CopyDataReceived("ACTIVE2");
    handler.CopyDataReceived("ACTIVE5");
    handler.CopyDataReceived("IDLE");
    // Each message announces a rule, also when the active log moves from 2 to 5 with no IDLE
    // between them.
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[1], std::make_pair(F::Active, qint32(5)));
    EXPECT_EQ(rules[2], std::make_pair(F::Idle, qint32(0)));
}

TEST(MessageHandler, ArrivesThroughTheEndpoint)
{
    ErrorList errors;
    MessageHandler handler(&errors, true);
    ASSERT_TRUE(handler.isListening());
    EXPECT_NE(handler.handle(), 0);
    ASSERT_TRUE(platform::sendCopyDataText(QStringLiteral("HarvestorMsgHandler"), QStringLiteral("ACTIVE3")));
    // Polled because the test does not assume that a message has been handled by the time the send
    // returns.
    ASSERT_TRUE(testsupport::pollUntil([&] { return handler.ActiveLog() == 3; }));
    // The handle written as a decimal number addresses the same endpoint as its name does.
    ASSERT_TRUE(platform::sendCopyDataText(QString::number(handler.handle()), QStringLiteral("EMAIL:FAILURE:by handle")));
    ASSERT_TRUE(testsupport::pollUntil([&] { return !errors.text().isEmpty(); }));
    EXPECT_EQ(errors.text(), ErrorList::entryFor(QStringLiteral("Unable to send email notification: by handle")));
    // A message of about 1 MB is taken and handled without harm.
    const QString big = QStringLiteral("EMAIL:FAILURE:") + QString(1000000, QLatin1Char('z'));
    ASSERT_TRUE(platform::sendCopyDataText(QStringLiteral("HarvestorMsgHandler"), big, 10000));
    // The list already holds an entry, so being non-empty would prove nothing. Its size reaches
    // kKeepChars only once the big message has been added and cut.
    ASSERT_TRUE(testsupport::pollUntil([&] { return errors.text().size() == ErrorList::kKeepChars; }));
}

}  // namespace

namespace {

#ifdef WINMSG_HELPER
TEST(MessageHandler, AnotherUsersSenderIsRefused)
{
    if (!testsupport::canRunAsNobody())
        GTEST_SKIP() << "cannot run a program as another user here";
    ErrorList errors;
    MessageHandler handler(&errors, true);
    ASSERT_TRUE(handler.isListening());
    const auto rc = testsupport::runAsNobody(QStringLiteral(WINMSG_HELPER),
                                             {QStringLiteral("send"), QStringLiteral("HarvestorMsgHandler"), QStringLiteral("ACTIVE9")});
    // Separates a helper that could not be run from one that ran and reported failure through its
    // exit code.
    ASSERT_TRUE(rc.has_value());
    EXPECT_NE(*rc, 0);   // not delivered
    // Our own sender still gets through afterwards.
    ASSERT_TRUE(platform::sendCopyDataText(QStringLiteral("HarvestorMsgHandler"), QStringLiteral("ACTIVE4")));
    // Waits for any active log, not for 4. Had the other user's 9 come through first, the wait
    // would end on it and the next check would fail.
    ASSERT_TRUE(testsupport::pollUntil([&] { return handler.ActiveLog() != 0; }));
    EXPECT_EQ(handler.ActiveLog(), 4);
}
#endif

}  // namespace
