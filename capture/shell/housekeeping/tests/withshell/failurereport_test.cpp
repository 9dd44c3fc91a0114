// A send that fails reaches the operator: the sending program reports to the capture program's
// message endpoint, which puts the failure into the error list.
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/messagehandler.h"
#include "capture/shell/housekeeping/emailnotifier.h"
#include "capture/shell/housekeeping/tests/testhost.h"
#include "capture/shell/postrunner/tests/smtptestserver.h"
#include "testsupport/polling.h"
#include "testsupport/qtprinters.h"
#include "testsupport/reservedport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

TEST(EmailFailureReport, UnreachableServerEndsInTheErrorList)
{
    ErrorList errors;
    MessageHandler handler(&errors);
    ASSERT_TRUE(handler.isListening());
    housekeepingtest::TestHost host;
    host.handle = QString::number(handler.handle());
    EmailNotifier notifier(host);
    notifier.setSenderPath(QStringLiteral(POSTRUNNER_PATH));
    const testsupport::ReservedPort refusing;
    const quint16 port = refusing.number();
    notifier.EmailSettings().Server = QStringLiteral("127.0.0.1:%1").arg(port);
    notifier.EmailSettings().FromAddress = QStringLiteral("logger@example.org");
    notifier.NotifyAdmin(QStringLiteral("Low Disk Space Warning"), QStringLiteral("x"), QStringLiteral("ann@example.org"));

    const QString expected = QStringLiteral("Unable to send email notification: ");
    testsupport::pollUntil([&] { return errors.text().contains(expected); }, 30000);
    const QString text = errors.text();
    const qsizetype at = text.indexOf(expected);
    ASSERT_GE(at, 0) << text.toStdString();
    // The whole failure text arrives, server and port included.
    const QString shown = text.mid(at + expected.size()).section(QStringLiteral("\r\n"), 0, 0);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("(127.0.0.1 port %1)").arg(port))) << shown.toStdString();
    EXPECT_TRUE(host.errors.isEmpty());
}

}  // namespace
