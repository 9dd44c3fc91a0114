// E-mail notifications end to end: message files handed to the sending program, delivered to a
// real SMTP server on 127.0.0.1, failures in the error list or reported to the message window.
#include "capture/engine/cemailsettings.h"
#include "capture/shell/housekeeping/emailnotifier.h"
#include "capture/shell/housekeeping/housekeeping.h"
#include "capture/shell/housekeeping/localvolumes.h"
#include "capture/shell/housekeeping/tests/testhost.h"
#include "capture/shell/postrunner/tests/smtptestserver.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/systeminformation.h"
#include "platform/winmsg/messagewindow.h"
#include "shared/general/capturefolders.h"
#include "testsupport/polling.h"
#include "testsupport/qtprinters.h"
#include "testsupport/reservedport.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>

namespace {

using housekeepingtest::TestHost;

// Deleted before and after each test of the fixture, so that settings kept there by one test do
// not reach the next.
const QString kEmailKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\EmailAlertSettings");

// The message files now in the folder: one still waiting for the sending program, or one that
// nobody has removed. The tests use an empty list as proof that nothing was written or that
// everything was cleared away.
QStringList messageFiles()
{
    return QDir(CaptureFolders::MessageFolder()).entryList({QStringLiteral("*.eml")}, QDir::Files);
}

// The files are deleted by another process, some time after the server has the message, so their
// going has to be waited for (up to 20 s) rather than looked at once.
bool waitForNoMessageFiles()
{
    return testsupport::pollUntil([] { return messageFiles().isEmpty(); }, 20000);
}

// Failures can come out in two places, and the fixture collects both: m_host.errors holds what the
// notifier itself enters, such as a program that does not start, and m_reports holds the texts
// that arrive at m_window from a sending program that did run. A test of a good delivery expects
// both to be empty.
class EmailNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::RegistryStore::instance().deleteKey(kEmailKey);
        // A file left over from an earlier run would make the later checks for an empty folder
        // fail.
        for (const QString& name : messageFiles())
            QFile::remove(QDir(CaptureFolders::MessageFolder()).filePath(name));
        m_folder = testsupport::makeTempFolder(QStringLiteral("email"));
        // The notifier passes this handle on the command line as /hwnd:, which is how the sending
        // program's report finds m_window.
        m_host.handle = QString::number(m_window.handle());
        QObject::connect(&m_window, &platform::MessageWindow::textReceived, [this](const QString& text) { m_reports << text; });
    }
    void TearDown() override { platform::RegistryStore::instance().deleteKey(kEmailKey); }

    // Sets up a notifier that can send, with two of its three administrators enabled. A test that
    // wants another program path or other settings has to change them after this call, which would
    // otherwise overwrite the path, the server and the sender.
    void configure(EmailNotifier& notifier, const QString& server)
    {
        notifier.setSenderPath(QStringLiteral(POSTRUNNER_PATH));
        CEmailSettings& settings = notifier.EmailSettings();
        settings.Server = server;
        settings.FromAddress = QStringLiteral("logger@example.org");
        settings.AddAdminAddress(QStringLiteral("Ann Engineer"), QStringLiteral("ann@example.org"));
        settings.AddAdminAddress(QStringLiteral("Bob Off"), QStringLiteral("bob@example.org"));
        settings.AddAdminAddress(QStringLiteral("Carol Chief"), QStringLiteral("carol@example.org"));
        // Administrators are numbered from 1, so 2 is Bob: mail without a given address goes to
        // Ann and Carol.
        settings.setAdminEnabled(2, false);
    }

    TestHost m_host;
    platform::MessageWindow m_window{QStringLiteral("HousekeepingTestMessages")};
    QStringList m_reports;
    QString m_folder;
};

// With an empty address the notice goes to the enabled administrators, one message each, so two
// messages are expected and none for Bob.
TEST_F(EmailNotifierTest, EnabledAdministratorsEachGetTheirMessage)
{
    testsupport::SmtpTestServer server(m_folder + QStringLiteral("/mail"));
    ASSERT_TRUE(server.isReady()) << server.output().toStdString();
    EmailNotifier notifier(m_host);
    configure(notifier, server.serverText());
    // Holds a tag, a line break tag and a CR LF, so that the HTML part and the plain part made for
    // the same body must differ.
    const QString body = QStringLiteral("Log <b>1</b> is silent.<br />\r\nSince 10:00");
    notifier.NotifyAdmin(QStringLiteral("Silence Alarm"), body, QString());

    const QList<QByteArray> got = server.waitForMessages(2);
    ASSERT_EQ(got.size(), 2);
    const QString from = QStringLiteral("Your Arvo Capture v4 (") + SystemInformation::ComputerName() +
                         QStringLiteral(") <logger@example.org>");
    QStringList to;
    for (const QByteArray& message : got) {
        EXPECT_EQ(testsupport::mailHeader(message, "From"), from);
        EXPECT_EQ(testsupport::mailHeader(message, "Subject"), QStringLiteral("Silence Alarm"));
        to << testsupport::mailHeader(message, "To");
        QString html = EmailNotifier::HtmlBody(SystemInformation::ComputerName(), body);
        // The received part is compared with bare line feeds, while the template and the body use
        // CR LF.
        html.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        EXPECT_EQ(testsupport::mailPartText(message, "text/html"), html);
        const QString plain = testsupport::mailPartText(message, "text/plain");
        // In the plain part the tags are gone, and "<br />\r\n" has become one line break, not
        // two.
        EXPECT_TRUE(plain.contains(QStringLiteral("Log 1 is silent.\nSince 10:00"))) << plain.toStdString();
        EXPECT_TRUE(plain.contains(QStringLiteral("Server Name: ") + SystemInformation::ComputerName()));
    }
    // The messages may arrive in either order, so the recipients are sorted before they are
    // compared.
    to.sort();
    EXPECT_EQ(to, (QStringList{"Ann Engineer <ann@example.org>", "Carol Chief <carol@example.org>"}));
    EXPECT_TRUE(waitForNoMessageFiles());   // each sent file is deleted by the sending program
    EXPECT_TRUE(m_host.errors.isEmpty());
    EXPECT_TRUE(m_reports.isEmpty());
}

// A given address takes the place of the administrators: Ann and Carol are enabled here too, but
// the message is for the night address.
TEST_F(EmailNotifierTest, AGivenAddressGetsTheOnlyMessage)
{
    testsupport::SmtpTestServer server(m_folder + QStringLiteral("/mail"));
    ASSERT_TRUE(server.isReady()) << server.output().toStdString();
    EmailNotifier notifier(m_host);
    configure(notifier, server.serverText());
    // A subject built from a log's name keeps its words on one line.
    notifier.NotifyAdmin(QStringLiteral("Silence on\r\nLog 2"), QStringLiteral("x"), QStringLiteral("night@example.org"));
    const QList<QByteArray> got = server.waitForMessages(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(testsupport::mailHeader(got.first(), "To"), QStringLiteral("night@example.org"));
    // The CR LF inside the subject has become a single blank; left as it was, it would end the
    // header line early.
    EXPECT_EQ(testsupport::mailHeader(got.first(), "Subject"), QStringLiteral("Silence on Log 2"));
    EXPECT_TRUE(got.first().contains("X-RcptTo: night@example.org\n"));
    EXPECT_TRUE(waitForNoMessageFiles());
}

// Each call lacks just one thing it needs: first the sender, then a recipient, then the server. A
// notifier that is not fully set up stays silent: it enters no error and writes no file.
TEST_F(EmailNotifierTest, NothingWithoutServerSenderOrRecipients)
{
    EmailNotifier notifier(m_host);
    notifier.setSenderPath(QStringLiteral(POSTRUNNER_PATH));
    CEmailSettings& settings = notifier.EmailSettings();
    settings.Server = QStringLiteral("127.0.0.1:1");
    notifier.NotifyAdmin(QStringLiteral("s"), QStringLiteral("b"), QStringLiteral("a@example.org"));   // no sender
    settings.FromAddress = QStringLiteral("f@example.org");
    notifier.NotifyAdmin(QStringLiteral("s"), QStringLiteral("b"), QString());   // no administrators
    settings.Server.clear();
    notifier.NotifyAdmin(QStringLiteral("s"), QStringLiteral("b"), QStringLiteral("a@example.org"));   // no server
    // Lets work already handed out finish first, so that an empty folder means nothing was written
    // rather than not written yet.
    housekeepingtest::settle();
    EXPECT_TRUE(m_host.errors.isEmpty());
    EXPECT_TRUE(messageFiles().isEmpty());
}

// Here the sending program starts well and fails only when it connects. The notifier has nothing
// to enter in the error list, and the failure comes back later as a text to the window.
TEST_F(EmailNotifierTest, UnreachableServerIsReportedToTheMessageWindow)
{
    EmailNotifier notifier(m_host);
    const testsupport::ReservedPort refusing;
    const quint16 port = refusing.number();
    configure(notifier, QStringLiteral("127.0.0.1:%1").arg(port));
    notifier.NotifyAdmin(QStringLiteral("s"), QStringLiteral("b"), QStringLiteral("a@example.org"));
    testsupport::pollUntil([&] { return !m_reports.isEmpty(); }, 30000);
    ASSERT_EQ(m_reports.size(), 1);
    const QStringList fields = m_reports.first().split(QLatin1Char(':'));
    ASSERT_EQ(fields.size(), 3) << m_reports.first().toStdString();
    EXPECT_EQ(fields[0], QStringLiteral("EMAIL"));
    EXPECT_EQ(fields[1], QStringLiteral("FAILURE"));
    EXPECT_TRUE(fields[2].endsWith(QStringLiteral("(127.0.0.1 port %1)").arg(port))) << fields[2].toStdString();
    EXPECT_TRUE(m_host.errors.isEmpty());
}

// Both paths exist, so a mere test for existence would let them through; they fail at different
// moments but must give the same kind of entry and leave no file.
TEST_F(EmailNotifierTest, SendingProgramThatCannotStart)
{
    // Not executable, and a folder in the program's place.
    const QString plain = m_folder + QStringLiteral("/plain/postrunner");
    QDir().mkpath(QFileInfo(plain).absolutePath());
    QFile file(plain);
    // QFile creates the file without execute permission, so it is there but cannot be run.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    const QString folder = m_folder + QStringLiteral("/folder/postrunner");
    QDir().mkpath(folder);
    for (const QString& program : {plain, folder}) {
        SCOPED_TRACE(program.toStdString());
        // The host is shared by both rounds: with the first round's entry still in the list, the
        // wait below would end at once.
        m_host.errors.clear();
        EmailNotifier notifier(m_host);
        configure(notifier, QStringLiteral("mail.example.org"));
        // Has to follow configure, which sets the path of the real program.
        notifier.setSenderPath(program);
        notifier.NotifyAdmin(QStringLiteral("s"), QStringLiteral("b"), QStringLiteral("a@example.org"));
        // The file is written by a worker, and a plain file passes the look at the program's path:
        // its start is answered later.
        ASSERT_TRUE(testsupport::pollUntil([&] { return !m_host.errors.isEmpty(); }, 30000));
        housekeepingtest::settle();   // the file of a program that did not start is removed by a worker
        ASSERT_EQ(m_host.errors.size(), 1);
        EXPECT_TRUE(m_host.errors.first().startsWith(QStringLiteral("Unable to send notification email to a@example.org (")));
        // The entry's second line is the command that was tried, beginning with the program's
        // path.
        EXPECT_TRUE(m_host.errors.first().contains(QStringLiteral(")\r\n") + program + QStringLiteral(" /server:")));
        EXPECT_TRUE(messageFiles().isEmpty());
    }
}

// The error is entered for each recipient, not once for the notice, so the two enabled
// administrators give two entries.
TEST_F(EmailNotifierTest, MissingSendingProgramGivesOneEntryPerRecipientAndNoFile)
{
    EmailNotifier notifier(m_host);
    configure(notifier, QStringLiteral("mail.example.org"));
    // The blank in the folder's name checks that the path is shown whole in the entry.
    const QString missing = m_folder + QStringLiteral("/Email Stub/postrunner");
    notifier.setSenderPath(missing);
    notifier.NotifyAdmin(QStringLiteral("s"), QStringLiteral("b"), QString());
    housekeepingtest::settle();
    ASSERT_EQ(m_host.errors.size(), 2);
    // Captures the recipient, the program's path and the message file; %1 is filled with the
    // window's handle, so the entry must also show the right /hwnd: value.
    const QRegularExpression entry(QStringLiteral(
        "^Unable to send notification email to (.+) \\(File not found\\)\r\n(.+) /server:mail\\.example\\.org /hwnd:%1 "
        "/file:(.+\\.eml)$").arg(m_host.handle));
    QStringList recipients;
    for (const QString& error : m_host.errors) {
        const QRegularExpressionMatch m = entry.match(error);
        ASSERT_TRUE(m.hasMatch()) << error.toStdString();
        recipients << m.captured(1);
        EXPECT_EQ(m.captured(2), missing);
        // The entry still names the message file, but the file itself must be gone, as no program
        // will ever delete it.
        EXPECT_FALSE(QFile::exists(m.captured(3)));
    }
    EXPECT_EQ(recipients, (QStringList{"Ann Engineer <ann@example.org>", "Carol Chief <carol@example.org>"}));
    EXPECT_TRUE(messageFiles().isEmpty());
}

// One recipient's failure must not end the loop over the others, and a message that cannot be
// composed must not be sent in part.
TEST_F(EmailNotifierTest, ComposingFailuresAreCaughtPerRecipient)
{
    testsupport::SmtpTestServer server(m_folder + QStringLiteral("/mail"));
    ASSERT_TRUE(server.isReady()) << server.output().toStdString();
    EmailNotifier notifier(m_host);
    configure(notifier, server.serverText());
    // A display name with a line break would add a header of its own: that message is refused,
    // the next administrator still gets his.
    notifier.EmailSettings().setAdminDisplayName(1, QStringLiteral("Ann\r\nBcc: evil@example.org"));
    notifier.NotifyAdmin(QStringLiteral("s"), QStringLiteral("b"), QString());
    housekeepingtest::settle();
    // One entry for Ann and none for Carol; the entry shows the name as it was set, line break
    // included.
    ASSERT_EQ(m_host.errors.size(), 1);
    EXPECT_TRUE(m_host.errors.first().startsWith(QStringLiteral("Unable to send notification email to Ann\r\nBcc")));
    const QList<QByteArray> got = server.waitForMessages(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(testsupport::mailHeader(got.first(), "To"), QStringLiteral("Carol Chief <carol@example.org>"));
    EXPECT_FALSE(got.first().contains("evil"));
    EXPECT_TRUE(waitForNoMessageFiles());

    // A server name with a blank never reaches the sending program's command line.
    m_host.errors.clear();
    // Put on the command line as it stands, this name would read as the server "mail" followed by
    // further arguments, among them a second /file: option.
    notifier.EmailSettings().Server = QStringLiteral("mail host /file:/etc/passwd");
    notifier.NotifyAdmin(QStringLiteral("s"), QStringLiteral("b"), QStringLiteral("a@example.org"));
    housekeepingtest::settle();
    ASSERT_EQ(m_host.errors.size(), 1);
    EXPECT_TRUE(m_host.errors.first().contains(QStringLiteral("(The mail server name holds blanks or control characters)")));
    EXPECT_TRUE(messageFiles().isEmpty());
}

// Only the computer name is escaped: "Studio <A&B>" becomes "Studio &lt;A&amp;B&gt;", while
// "<i>x</i>" stays markup. A caller that puts names into the body has to escape them itself.
TEST(EmailBody, TemplateAndEscapedComputerName)
{
    EXPECT_EQ(EmailNotifier::HtmlBody(QStringLiteral("Studio <A&B>"), QStringLiteral("<i>x</i>")),
              QStringLiteral("<strong>Server Name:</strong> Studio &lt;A&amp;B&gt;<br />\r\n<br />\r\n<i>x</i><br /><br />\r\n"
                             "<hr />\r\nThis Email has been automatically generated by Arvo Capture from Brindle Ltd.<br />\r\n"
                             "<br />\r\nYou are receiving this Email because your address has been entered into the "
                             "configuration of the Arvo Capture PC. Please contact your System Administrator / Chief "
                             "Engineer if you no longer require these notifications."));
}

TEST(EmailBody, SenderLivesInTheSharedProgramFolder)
{
    // The build puts the sending program where the capture program looks for it.
    if (qEnvironmentVariableIsSet("ARVO_COMMON_FILES"))
        GTEST_SKIP() << "ARVO_COMMON_FILES points elsewhere";
    // Canonical paths are compared, so the two may be spelled differently or lead through links,
    // as long as they end at the same file.
    EXPECT_EQ(QFileInfo(EmailNotifier::DefaultSenderPath()).canonicalFilePath(),
              QFileInfo(QStringLiteral(POSTRUNNER_PATH)).canonicalFilePath());
}

}  // namespace

namespace {

// The disk space watch's notices travel the whole road: message file, sending program, server.
TEST_F(EmailNotifierTest, LowDiskSpaceNoticesArriveByMail)
{
    testsupport::SmtpTestServer server(m_folder + QStringLiteral("/mail"));
    ASSERT_TRUE(server.isReady()) << server.output().toStdString();
    // Simulated time has to be in place before the watches are armed, so that the minute below
    // passes without a real wait.
    housekeepingtest::startClock(QDate(2026, 3, 10), QTime(9, 0, 0));
    const QString logFolder = QFileInfo(testsupport::makeTempFolder(QStringLiteral("lowdisk"))).canonicalFilePath();
    m_host.addLog(true, logFolder + QStringLiteral("/Logger1"));
    m_host.settings.LogDiskSpaceWarnLevel = std::numeric_limits<qint16>::max();   // GB: far above any disk
    m_host.settings.SysDiskSpaceWarnLevel = 0;
    // With this level and the warning level both above any real free space, a single check gives
    // both the warning and the stop.
    m_host.settings.DiskSpaceShutdownLevel = std::numeric_limits<qint32>::max(); // MB
    Housekeeping housekeeping(m_host);
    configure(housekeeping.Email(), server.serverText());
    housekeeping.ArmWatches();
    housekeepingtest::advance(60000);

    const QList<QByteArray> got = server.waitForMessages(4);   // two notices, two administrators each
    // Put back before the first assertion after the wait: a failed ASSERT leaves the test at once,
    // and the fixture's TearDown does not restore the clock.
    platform::Clock::setSystem();
    ASSERT_EQ(got.size(), 4);
    QStringList subjects;
    for (const QByteArray& message : got)
        subjects << testsupport::mailHeader(message, "Subject");
    // Arrival order is not fixed, so the four subjects are sorted: two of each notice, one for
    // each enabled administrator.
    subjects.sort();
    EXPECT_EQ(subjects, (QStringList{"Logs have been STOPPED", "Logs have been STOPPED", "Low Disk Space Warning",
                                     "Low Disk Space Warning"}));
    const QString drive = LocalVolumes::DriveOf(logFolder, LocalVolumes::Mounted());
    // Both notices must name the drive, escaped for HTML, inside the span that indents it.
    for (const QByteArray& message : got)
        EXPECT_TRUE(testsupport::mailPartText(message, "text/html").contains(QStringLiteral("left:20px;\">") + drive.toHtmlEscaped() +
                                                             QStringLiteral("</span>")));
    // Only one check has run in the simulated minute, so log 1 was stopped once.
    EXPECT_EQ(m_host.stops, QList<int>{1});
    EXPECT_TRUE(waitForNoMessageFiles());
}

}  // namespace
