// The test e-mail delivered end to end: message files written here, the e-mail sending program
// started for each, a real SMTP server on 127.0.0.1 receiving them.
#include "capture/options/core/testemail.h"

#include "capture/shell/postrunner/tests/smtptestserver.h"
#include "platform/winmsg/messagewindow.h"
#include "testsupport/polling.h"
#include "testsupport/qtprinters.h"
#include "testsupport/reservedport.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// Both tests hand a composed message to TestEmail::Send, which is given the path of the sending
// program, and then poll, because the outcome arrives later. It can come back three ways: mail at
// the test server, text at the message window, or an entry in the error callback. The first test
// expects three mails and silence on the other two, the second a failure text at the window and no
// error entry.
TEST(TestEmailDelivery, ThreeAdministratorsGetThreeMessages)
{
    const QString mail = testsupport::makeTempFolder(QStringLiteral("mailbox")) + QStringLiteral("/box");   // made by the server
    testsupport::SmtpTestServer server(mail);
    // Stops here with the server's own output; otherwise a server that never started would only
    // show up as a 30 second wait without mail.
    ASSERT_TRUE(server.isReady()) << server.output().toStdString();
    const QString folder = testsupport::makeTempFolder(QStringLiteral("messages"));
    const QList<TestEmail::Admin> admins = {{"Ann Engineer", "ann@example.org"},
                                            {"Bob", "bob@example.org"},
                                            {"Chief", "chief@example.org"}};
    const MailMessage message = TestEmail::Compose(QStringLiteral("Arvo Capture v4"), QStringLiteral("STUDIO-1"),
                                                   QStringLiteral("typed@example.org"));
    platform::MessageWindow window(QStringLiteral("OptionsDeliveryMsgHandler"));
    QStringList reports;
    // Connected before Send, so a report that arrives early is not lost.
    QObject::connect(&window, &platform::MessageWindow::textReceived, [&](const QString& t) { reports << t; });
    QStringList errors;
    TestEmail::Send(message, admins, server.serverText(), window.handle(), folder, QStringLiteral(POSTRUNNER_PATH), &window,
                    [&](const QString& entry) { errors << entry; });
    QList<QByteArray> got;
    // Any report or error also ends the wait, so a failed delivery shows at once and not after the
    // full 30 seconds. The return value is not needed: the checks below tell a timeout (fewer than
    // three messages) from a reported failure.
    testsupport::pollUntil([&] {
        got = server.messages();
        return got.size() >= 3 || !reports.isEmpty() || !errors.isEmpty();
    }, 30000);
    ASSERT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_TRUE(reports.isEmpty()) << reports.join("\n").toStdString();
    // The wait accepts three or more, this line exactly three.
    ASSERT_EQ(got.size(), 3) << server.output().toStdString();
    QStringList to;
    for (const QByteArray& m : got) {
        const QString text = QString::fromLatin1(m);
        EXPECT_TRUE(text.contains(QStringLiteral("From: Your Arvo Capture v4 (STUDIO-1) <typed@example.org>")));
        EXPECT_TRUE(text.contains(QStringLiteral("Subject: Test Email from your Arvo Capture")));
        EXPECT_TRUE(text.contains(QStringLiteral("STUDIO-1")));
        EXPECT_TRUE(text.contains(QStringLiteral("text/plain")));
        // Each message is compared with every administrator and adds the address it matches, so a
        // missing or repeated recipient changes the list.
        for (const auto& a : admins) {
            if (text.contains(QStringLiteral("To: ") + a.name + QStringLiteral(" <") + a.address + QLatin1Char('>')))
                to << a.address;
        }
    }
    // The messages may arrive in any order; sorting makes the comparison independent of it.
    to.sort();
    EXPECT_EQ(to, (QStringList{"ann@example.org", "bob@example.org", "chief@example.org"}));
}

TEST(TestEmailDelivery, AnUnreachableServerIsReportedToTheMessageWindow)
{
    platform::MessageWindow window(QStringLiteral("OptionsTestMsgHandler"));
    ASSERT_TRUE(window.isListening());
    QStringList reports;
    QObject::connect(&window, &platform::MessageWindow::textReceived, [&](const QString& t) { reports << t; });
    const QString folder = testsupport::makeTempFolder(QStringLiteral("messages"));
    const testsupport::ReservedPort refusing;
    const quint16 closed = refusing.number();
    QStringList errors;
    TestEmail::Send(
        TestEmail::Compose(QStringLiteral("Arvo Capture v4"), QStringLiteral("PC"), QStringLiteral("typed@example.org")),
        {{"Ann", "ann@example.org"}}, QStringLiteral("127.0.0.1:%1").arg(closed), window.handle(), folder,
        QStringLiteral(POSTRUNNER_PATH), &window, [&](const QString& entry) { errors << entry; });
    ASSERT_TRUE(testsupport::pollUntil([&] { return !reports.isEmpty() || !errors.isEmpty(); }, 30000))
        << "no report from the sending program";
    // The poll ended with a report or an error, so once errors is known to be empty, reports holds
    // at least one entry and reports[0] below may be read.
    ASSERT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("EMAIL:FAILURE:"))) << reports[0].toStdString();
}

} // namespace
