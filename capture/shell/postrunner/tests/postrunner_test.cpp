// The e-mail sending program: its command line, the server and envelope it reads, and real
// deliveries to an SMTP server on 127.0.0.1 with failures reported to a message window.
#include "capture/shell/postrunner/mailenvelope.h"
#include "capture/shell/postrunner/postrunner.h"
#include "capture/shell/postrunner/postrunnercommandline.h"
#include "capture/shell/postrunner/smtpserveraddress.h"
#include "capture/shell/postrunner/tests/smtptestserver.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/winmsg/messagewindow.h"
#include "testsupport/polling.h"
#include "testsupport/qtprinters.h"
#include "testsupport/reservedport.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// ---------------------------------------------------------------- command line

struct CommandLineCase {
    QStringList arguments;
    QString server;
    // Also empty for "/hwnd:abc": the value that made the line invalid is not handed out.
    QString hwnd;
    QString file;
    // Expected isValid(). The other fields are compared for invalid lines too, so a row states
    // what was still read beside the error.
    bool valid;
};

// Runs Read over a table of command lines. The rows differ in how the line is cut into arguments,
// in the case of the switches and in what is missing, because the result must not depend on the
// cutting.
TEST(PostrunnerCommandLine, Forms)
{
    const QList<CommandLineCase> cases{
        // one argument per switch, the path holding blanks
        {{"/server:mail.example.org", "/hwnd:1234", "/file:/data/Arvo Capture/msg 1.eml"},
         "mail.example.org", "1234", "/data/Arvo Capture/msg 1.eml", true},
        // the whole line in one argument
        {{"/server:mail.example.org:587 /hwnd:99 /file:/tmp/a b  c.eml"}, "mail.example.org:587", "99", "/tmp/a b  c.eml", true},
        // the path split at its blanks
        {{"/server:m", "/hwnd:5", "/file:/tmp/a", "b.eml"}, "m", "5", "/tmp/a b.eml", true},
        // switches in another case; a "/hwnd:" inside the path is part of the path
        {{"/SERVER:m", "/HWND:7", "/FILE:/x /hwnd:3.eml"}, "m", "7", "/x /hwnd:3.eml", true},
        // no message window: still sent, nothing to report to
        {{"/server:m", "/file:/x.eml"}, "m", "", "/x.eml", true},
        // a server name with a blank is read whole (and refused later by the server check)
        {{"/server:mail host", "/hwnd:5", "/file:/x.eml"}, "mail host", "5", "/x.eml", true},
        {{"/hwnd:5", "/file:/x.eml"}, "", "5", "/x.eml", false},
        {{"/server:m", "/hwnd:5"}, "m", "5", "", false},
        {{"/server:m", "/hwnd:5", "/file:"}, "m", "5", "", false},
        {{"/server:m", "/hwnd:abc", "/file:/x.eml"}, "m", "", "/x.eml", false},
        {{"/server:m", "/hwnd:", "/file:/x.eml"}, "m", "", "/x.eml", true},
        {{}, "", "", "", false},
        // the debug switches are no part of the values
        {{"/DEBUGFULL", "/server:m", "/debug", "/hwnd:5", "/file:/x.eml"}, "m", "5", "/x.eml", true},
    };
    for (const CommandLineCase& c : cases) {
        // Names the row in a failure message; the checks below are EXPECTs, so the remaining rows
        // still run after a mismatch.
        SCOPED_TRACE(c.arguments.join(QStringLiteral(" | ")).toStdString());
        const PostrunnerCommandLine line = PostrunnerCommandLine::Read(c.arguments);
        EXPECT_EQ(line.isValid(), c.valid) << line.error().toStdString();
        EXPECT_EQ(line.server(), c.server);
        EXPECT_EQ(line.hwnd(), c.hwnd);
        EXPECT_EQ(line.file(), c.file);
    }
    // "/DEBUG" stands behind "/file:" here and so belongs to the path "/x /DEBUG.eml"; the level
    // stays 0.
    EXPECT_EQ(PostrunnerCommandLine::Read({"/server:m", "/file:/x /DEBUG.eml"}).debugLevel(), 0);
    EXPECT_EQ(PostrunnerCommandLine::Read({"/debug", "/server:m", "/file:/x"}).debugLevel(), 5);
    // With both switches given, the higher level counts, and they are found inside a single joined
    // argument as well.
    EXPECT_EQ(PostrunnerCommandLine::Read({"/DEBUG /DEBUGFULL /server:m /file:/x"}).debugLevel(), 10);
}

// ---------------------------------------------------------------- server address

struct ServerCase {
    QString text;
    // When false, host, port and url of the row are not compared; their empty values are only
    // fillers.
    bool valid;
    QString host;
    int port;
    QByteArray url;
};

// Covers the accepted forms first, then the refused ones. The refused rows include characters with
// a meaning of their own in a URL ("@", "/", "?"), a line break that would start a new SMTP
// command, and ports on both sides of the range: 0 and 65536.
TEST(SmtpServerAddress, ParseTable)
{
    const QList<ServerCase> cases{
        {"mail.example.org", true, "mail.example.org", 25, "smtp://mail.example.org:25"},
        {"mail.example.org:587", true, "mail.example.org", 587, "smtp://mail.example.org:587"},
        {"127.0.0.1:2525", true, "127.0.0.1", 2525, "smtp://127.0.0.1:2525"},
        {"[::1]:2525", true, "::1", 2525, "smtp://[::1]:2525"},
        {"[::1]", true, "::1", 25, "smtp://[::1]:25"},
        {"fe80::1", true, "fe80::1", 25, "smtp://[fe80::1]:25"},
        {"mail_relay", true, "mail_relay", 25, "smtp://mail_relay:25"},
        {"mail.example.org:465", true, "mail.example.org", 465, "smtps://mail.example.org:465"},
        {"", false, "", 0, ""},
        {"mail host", false, "", 0, ""},
        {"mail\thost", false, "", 0, ""},
        {"mail\r\nRCPT TO:<x@y>", false, "", 0, ""},
        {"mail:0", false, "", 0, ""},
        {"mail:65536", false, "", 0, ""},
        {"mail:25x", false, "", 0, ""},
        {"mail:", false, "", 0, ""},
        {"user@mail", false, "", 0, ""},
        {"mail/path", false, "", 0, ""},
        {"mail?x=1", false, "", 0, ""},
        {"smtps://mail", false, "", 0, ""},
        {"-mail", false, "", 0, ""},
        {"[::1", false, "", 0, ""},
        {"[::1]x", false, "", 0, ""},
        {"[mail]:25", false, "", 0, ""},
    };
    for (const ServerCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const SmtpServerAddress address = SmtpServerAddress::Parse(c.text);
        // An ASSERT, because the values below mean nothing when validity is already wrong. It ends
        // the whole test, so rows after the first such mismatch are not tried.
        ASSERT_EQ(address.isValid(), c.valid) << address.error().toStdString();
        if (!c.valid)
            continue;
        EXPECT_EQ(address.host(), c.host);
        EXPECT_EQ(address.port(), c.port);
        // Shows the scheme and the brackets: port 465 gives "smtps", other ports "smtp", and
        // "fe80::1" comes out as "[fe80::1]" with the default port 25.
        EXPECT_EQ(address.url(), c.url);
    }
}

// ---------------------------------------------------------------- envelope

TEST(MailEnvelope, AddressesFromHeaderValues)
{
    // Pairs of a header value and the addresses expected from it. Commas and semicolons both
    // separate, but a comma inside quotes does not, and angle brackets inside a quoted name are
    // not taken for the address. A value of nothing but separators gives an empty list rather than
    // empty entries.
    const QList<QPair<QString, QStringList>> cases{
        {"Ann <ann@example.org>", {"ann@example.org"}},
        {"ann@example.org", {"ann@example.org"}},
        {"\"Smith, Ann\" <ann@example.org>, bob@example.org", {"ann@example.org", "bob@example.org"}},
        {"a@x; b@x ;c@x", {"a@x", "b@x", "c@x"}},
        {"\"Odd <name>\" <real@example.org>", {"real@example.org"}},
        {"  ,  ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        EXPECT_EQ(MailEnvelope::Addresses(c.first), c.second);
    }
}

TEST(MailEnvelope, EncodedWordsAreDecoded)
{
    // Name and address sit together in one base64 word, so the angle brackets become visible only
    // after decoding.
    EXPECT_EQ(MailEnvelope::DecodeWords(QStringLiteral("=?UTF-8?B?") +
                                        QString::fromLatin1(QStringLiteral("Jürgen <j@example.org>").toUtf8().toBase64()) +
                                        QStringLiteral("?=")),
              QStringLiteral("Jürgen <j@example.org>"));
    // In the Q form "=FC" is the byte for "ü" in ISO-8859-1 and "_" stands for a blank; the text
    // behind the word is kept as it is.
    EXPECT_EQ(MailEnvelope::DecodeWords(QStringLiteral("=?ISO-8859-1?Q?J=FCrgen_K?= <j@x>")), QStringLiteral("Jürgen K <j@x>"));
    // The blank between two neighbouring encoded words only separates them and is dropped, so "a"
    // and "b" join to "ab".
    EXPECT_EQ(MailEnvelope::DecodeWords(QStringLiteral("=?UTF-8?Q?a?= =?UTF-8?Q?b?=")), QStringLiteral("ab"));
    EXPECT_EQ(MailEnvelope::DecodeWords(QStringLiteral("plain <p@x>")), QStringLiteral("plain <p@x>"));
}

TEST(MailEnvelope, ReadsFromAndRecipients)
{
    // The address is part of the encoded text, so the sender is found only if the header is
    // decoded before it is searched for addresses.
    const QByteArray name = QStringLiteral("Your Arvo Capture v4 (Stüdio 2) <logger@example.org>").toUtf8().toBase64();
    // Several rules in one message: "To:" goes on in a line that starts with a tab, ann is named
    // in both "To:" and "Cc:", and the lines after the empty line look like headers but belong to
    // the body.
    const QByteArray message = "From: =?UTF-8?B?" + name + "?=\r\n"
                               "To: Ann <ann@example.org>,\r\n"
                               "\tBob <bob@example.org>\r\n"
                               "Cc: ann@example.org, carol@example.org\r\n"
                               "Subject: x\r\n\r\n"
                               "From: body@example.org\r\nTo: nobody@example.org\r\n";
    const MailEnvelope envelope = MailEnvelope::Read(message);
    ASSERT_TRUE(envelope.isValid()) << envelope.error().toStdString();
    // Also proves that the "From:" in the body did not replace the one in the header.
    EXPECT_EQ(envelope.sender(), QStringLiteral("logger@example.org"));
    // Ann appears once although two headers name her, and the order is that of first appearance,
    // "To:" before "Cc:".
    EXPECT_EQ(envelope.recipients(),
              (QStringList{"ann@example.org", "bob@example.org", "carol@example.org"}));
}

// The form the message writer gives a name outside ASCII: an encoded name beside a plain address.
TEST(MailEnvelope, ReadsEncodedNamesBesidePlainAddresses)
{
    const QByteArray zoe = QStringLiteral("Zoë Engineer").toUtf8().toBase64();
    // Only the name is encoded here and the address follows in plain text, unlike the test above,
    // where one encoded word holds both.
    const QByteArray message = "From: =?UTF-8?B?" + QStringLiteral("Your Arvo Capture v4 (Stüdio)").toUtf8().toBase64() +
                               "?= <logger@example.org>\r\n"
                               "To: =?UTF-8?B?" + zoe + "?= <zoe@example.org>, Bob <bob@example.org>\r\n"
                               "Subject: x\r\n\r\nbody\r\n";
    const MailEnvelope envelope = MailEnvelope::Read(message);
    ASSERT_TRUE(envelope.isValid()) << envelope.error().toStdString();
    EXPECT_EQ(envelope.sender(), QStringLiteral("logger@example.org"));
    EXPECT_EQ(envelope.recipients(), (QStringList{"zoe@example.org", "bob@example.org"}));
}

TEST(MailEnvelope, RefusesWhatCannotBeSent)
{
    // Pairs of a message and the exact error. The empty message lacks sender and recipient alike
    // and gets the sender's error, which fixes the order of the two checks. In "\x01@x" the "@"
    // ends the hex escape; a letter from a to f in that place would be read as part of the number.
    const QList<QPair<QByteArray, QString>> cases{
        {"To: a@x\r\n\r\nbody", "The message has no sender"},
        {"From: f@x\r\nSubject: s\r\n\r\nbody", "The message has no recipient"},
        {"From: f@x\r\nTo: \r\n\r\n", "The message has no recipient"},
        {"From: f@x\r\nTo: <a b@x>\r\n\r\n", "A recipient's address is not valid"},
        {"From: <f\x01@x>\r\nTo: a@x\r\n\r\n", "The sender's address is not valid"},
        {"", "The message has no sender"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        const MailEnvelope envelope = MailEnvelope::Read(c.first);
        EXPECT_FALSE(envelope.isValid());
        EXPECT_EQ(envelope.error(), c.second);
    }
}

TEST(SmtpSender, ReportTextHasNoColonsOrControls)
{
    // The colon, the carriage return and the line feed each turn into a blank; the runs of blanks
    // this leaves are then collapsed to one.
    EXPECT_EQ(SmtpSender::ReportText(QStringLiteral("Failed to connect: refused\r\n(127.0.0.1 port 2)")),
              QStringLiteral("Failed to connect refused (127.0.0.1 port 2)"));
    // 1000 characters without a blank, so collapsing changes nothing and the cap alone gives the
    // 400.
    EXPECT_EQ(SmtpSender::ReportText(QString(1000, QLatin1Char('x'))).size(), 400);
}

// ---------------------------------------------------------------- the program

QByteArray makeMessage(const QByteArray& from, const QByteArray& to, const QByteArray& subject, const QByteArray& body)
{
    // The values go into the headers as given, without encoding or folding, so a caller has to
    // pass text that is already fit for a header. The empty line before the body ends the headers.
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"us-ascii\"\r\n\r\n" + body;
}

// Creates the folders on the way and returns the path, so a call can stand where a file name is
// needed. The file is closed when the function returns, so the program started afterwards finds
// the whole content.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

struct RunResult {
    // Stays -1 when the program crashed or did not end in time.
    int exitCode = -1;
    QStringList reports;   // what reached the message window
    QString stderrText;
};

// Runs the program with "/hwnd:" naming a message window of this test, and collects what it reports.
RunResult runPostrunner(const QString& server, const QString& file, bool giveHwnd = true,
                        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                        const QStringList& leading = {})
{
    // Has to exist before the program starts, since its handle goes onto the command line, and has
    // to last until the reports have been collected.
    platform::MessageWindow window(QStringLiteral("PostrunnerTestEndpoint"));
    RunResult result;
    QObject::connect(&window, &platform::MessageWindow::textReceived, [&](const QString& text) { result.reports << text; });
    // Extra switches come first and "/file:" last: whatever follows "/file:" is read as part of
    // the path, so a switch appended later would be lost in it.
    QStringList arguments = leading;
    arguments << QStringLiteral("/server:") + server;
    if (giveHwnd)
        arguments << QStringLiteral("/hwnd:") + QString::number(window.handle());
    arguments << QStringLiteral("/file:") + file;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(POSTRUNNER_PATH), arguments);
    // QProcess learns of the end of its child through the event loop, and the reports come in the
    // same way, so the wait polls instead of blocking.
    testsupport::pollUntil([&] { return process.state() == QProcess::NotRunning; }, 120000);
    EXPECT_EQ(process.state(), QProcess::NotRunning) << "postrunner did not end";
    // exitCode() has a meaning only after a normal exit; a crash is turned into -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.stderrText = QString::fromLocal8Bit(process.readAllStandardError());
    // A failure is sent before the program ends; it arrives through this event loop.
    if (giveHwnd && result.exitCode != 0)
        testsupport::pollUntil([&] { return !result.reports.isEmpty(); });
    return result;
}

// Where the program finds the stored mail account. The fixture clears it before and after a test.
const QString kSettingsKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\EmailAlertSettings");

// Gives a test its own folder and starts it without a stored account. An account left over from
// another test would make the program insist on STARTTLS, and deliveries to the plain test server
// would fail.
class PostrunnerProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = testsupport::makeTempFolder(QStringLiteral("postrunner"));
        // Deleted here as well as in TearDown, because a run that was cut off never reached its
        // TearDown.
        platform::RegistryStore::instance().deleteKey(kSettingsKey);
    }
    void TearDown() override { platform::RegistryStore::instance().deleteKey(kSettingsKey); }

    QString m_folder;
};

TEST_F(PostrunnerProgram, DeliversTheMessageAndDeletesTheFile)
{
    testsupport::SmtpTestServer server(m_folder + QStringLiteral("/mail"));
    ASSERT_TRUE(server.isReady()) << server.output().toStdString();
    // A line of a single dot would end the message early unless it is doubled on the way.
    const QByteArray body = "Line one\r\n.starts with a dot\r\n.\r\nafter the dot line\r\nlast line\r\n";
    // Folder and file name both hold blanks, so the path has to survive the command line whole.
    const QString file = writeFile(m_folder + QStringLiteral("/Arvo Capture/msg with blanks.eml"),
                                   makeMessage("Your Arvo Capture v4 (studio) <logger@example.org>",
                                               "Ann <ann@example.org>, bob@example.org", "Low Disk Space Warning", body));
    const RunResult run = runPostrunner(server.serverText(), file);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
    EXPECT_TRUE(run.reports.isEmpty());
    // The delivery is looked up on the server, so the exit code 0 is not the sole evidence. The
    // ASSERT below protects the calls to first().
    const QList<QByteArray> got = server.waitForMessages(1);
    ASSERT_EQ(got.size(), 1);
    // The X- lines are not in the message written above. They carry the envelope the server was
    // given, bare addresses without names, while the "To:" header checked below keeps the names.
    EXPECT_TRUE(got.first().contains("X-MailFrom: logger@example.org"));
    EXPECT_TRUE(got.first().contains("X-RcptTo: ann@example.org, bob@example.org"));
    EXPECT_TRUE(got.first().contains("Subject: Low Disk Space Warning"));
    EXPECT_TRUE(got.first().contains("To: Ann <ann@example.org>, bob@example.org"));
    // Dot-stuffing is undone by the server: the line arrives as written.
    EXPECT_TRUE(got.first().contains("\n.starts with a dot\n.\nafter the dot line\nlast line")) << got.first().toStdString();
    // The file goes once its message is delivered; the tests with failures check the opposite.
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(PostrunnerProgram, OnlyMessageFilesAreDeletedOnceSent)
{
    testsupport::SmtpTestServer server(m_folder + QStringLiteral("/mail"));
    ASSERT_TRUE(server.isReady()) << server.output().toStdString();
    const QByteArray message = makeMessage("f@x", "a@x", "s", "b\r\n");
    // Path, and whether the file is still there after a successful delivery. The ending ".EML"
    // counts in capitals too; a file with another ending or none is sent but kept.
    const QList<QPair<QString, bool>> cases{
        {m_folder + QStringLiteral("/upper.EML"), false},
        {m_folder + QStringLiteral("/notes.txt"), true},
        {m_folder + QStringLiteral("/noextension"), true},
    };
    int sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        writeFile(c.first, message);
        const RunResult run = runPostrunner(server.serverText(), c.first);
        EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
        // The server keeps the messages of the earlier rows, so the expected number grows with
        // each row: 1, 2, 3.
        EXPECT_EQ(server.waitForMessages(++sent).size(), sent);
        EXPECT_EQ(QFile::exists(c.first), c.second);
    }
}

// Goes through the ways a delivery can fail and checks exit code, report and that exactly one
// report arrives. Apart from its one fault a row is kept in order, so the expected text can come
// from that fault alone.
TEST_F(PostrunnerProgram, FailuresGoToTheMessageWindow)
{
    const QString message = writeFile(m_folder + QStringLiteral("/m.eml"), makeMessage("f@x", "a@x", "s", "b\r\n"));
    // The "From:" header is present but empty, which counts as no sender.
    const QString noSender = writeFile(m_folder + QStringLiteral("/nosender.eml"), makeMessage("", "a@x", "s", "b\r\n"));
    const QString empty = writeFile(m_folder + QStringLiteral("/empty.eml"), QByteArray());
    // Points to a message that could be sent, so the refusal is due to the link and not to the
    // content.
    const QString link = m_folder + QStringLiteral("/link.eml");
    QFile::link(message, link);
    // A folder with the ending of a message file: the name alone must not be enough.
    QDir().mkpath(m_folder + QStringLiteral("/folder.eml"));
    const QString huge = writeFile(m_folder + QStringLiteral("/huge.eml"), makeMessage("f@x", "a@x", "s", "b\r\n"));
    // One byte above the limit. The headers at the start are still valid, so nothing but the size
    // can be the reason for the refusal.
    QFile(huge).resize(Postrunner::kMaxMessageBytes + 1);   // sparse: nothing is written
    // Stands for a server that refuses connections, so a message that passes the checks ends in
    // SendFailed.
    const testsupport::ReservedPort refusing;
    const QString closedPort = QStringLiteral("127.0.0.1:%1").arg(refusing.number());

    struct FailureCase {
        QString server;
        QString file;
        int exitCode;
        // Only the start is compared, since the rest can hold a path or a text from libcurl.
        QString reportStart;
    };
    const QList<FailureCase> cases{
        {closedPort, message, Postrunner::SendFailed, "EMAIL:FAILURE:"},
        {"mail host", message, Postrunner::BadCommandLine,
         "EMAIL:FAILURE:The mail server name holds blanks or control characters"},
        {"127.0.0.1:99999", message, Postrunner::BadCommandLine, "EMAIL:FAILURE:The mail server port is not valid"},
        {closedPort, m_folder + QStringLiteral("/missing.eml"), Postrunner::BadMessageFile,
         "EMAIL:FAILURE:The message file does not exist ("},
        {closedPort, link, Postrunner::BadMessageFile, "EMAIL:FAILURE:The message file cannot be opened"},
        {closedPort, m_folder + QStringLiteral("/folder.eml"), Postrunner::BadMessageFile,
         "EMAIL:FAILURE:The message file is not a regular file"},
        {closedPort, empty, Postrunner::BadMessageFile, "EMAIL:FAILURE:The message file is empty"},
        {closedPort, huge, Postrunner::BadMessageFile, "EMAIL:FAILURE:The message file is too large"},
        {closedPort, noSender, Postrunner::BadMessageFile, "EMAIL:FAILURE:The message has no sender"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE((c.server + QStringLiteral(" ") + c.file).toStdString());
        const RunResult run = runPostrunner(c.server, c.file);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.stderrText.toStdString();
        // Exactly one report is expected; the ASSERT also keeps first() from being called on an
        // empty list.
        ASSERT_EQ(run.reports.size(), 1);
        EXPECT_TRUE(run.reports.first().startsWith(c.reportStart)) << run.reports.first().toStdString();
        // The receiver shows the third colon-separated field: the whole text must be in it.
        EXPECT_EQ(run.reports.first().count(QLatin1Char(':')), 2) << run.reports.first().toStdString();
    }
    // An unsent message stays; the link was not followed or removed.
    EXPECT_TRUE(QFile::exists(message));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST_F(PostrunnerProgram, UnreachableServerNamesTheServer)
{
    const QString file = writeFile(m_folder + QStringLiteral("/m.eml"), makeMessage("f@x", "a@x", "s", "b\r\n"));
    const testsupport::ReservedPort refusing;
    const quint16 port = refusing.number();
    const RunResult run = runPostrunner(QStringLiteral("127.0.0.1:%1").arg(port), file);
    EXPECT_EQ(run.exitCode, Postrunner::SendFailed);
    ASSERT_EQ(run.reports.size(), 1);
    // The server is the last part of the text, written with "port" instead of a colon. Finding it
    // whole at the end shows that neither the removal of colons nor the cap of 400 characters
    // damaged it.
    EXPECT_TRUE(run.reports.first().endsWith(QStringLiteral("(127.0.0.1 port %1)").arg(port)))
        << run.reports.first().toStdString();
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(PostrunnerProgram, WithoutMessageWindowAFailureOnlyEndsNonZero)
{
    const QString file = writeFile(m_folder + QStringLiteral("/m.eml"), makeMessage("f@x", "a@x", "s", "b\r\n"));
    const testsupport::ReservedPort refusing;
    // The false leaves out "/hwnd:", so the program has no window to report to.
    const RunResult run = runPostrunner(QStringLiteral("127.0.0.1:%1").arg(refusing.number()), file,
                                        false);
    EXPECT_EQ(run.exitCode, Postrunner::SendFailed);
    EXPECT_TRUE(run.reports.isEmpty());
    // With no window to report to, the exit code and the text on the error output are what is left
    // to tell of the failure.
    EXPECT_FALSE(run.stderrText.isEmpty());
}

TEST_F(PostrunnerProgram, StartTlsIsUsedAndTheCertificateChecked)
{
    QString cert;
    QString key;
    // Makes a certificate for this test alone, which the system's authorities do not know. The
    // first run below has to fail for that reason.
    ASSERT_TRUE(testsupport::SmtpTestServer::makeCertificate(m_folder, cert, key));
    // The server refuses mail before STARTTLS, so a delivery proves it was used.
    testsupport::SmtpTestServer server(m_folder + QStringLiteral("/mail"),
                                       {QStringLiteral("--tlscert"), cert, QStringLiteral("--tlskey"), key});
    ASSERT_TRUE(server.isReady()) << server.output().toStdString();

    const QString untrusted = writeFile(m_folder + QStringLiteral("/untrusted.eml"), makeMessage("f@x", "a@x", "s", "b\r\n"));
    // No account is stored, so TLS is merely tried, not demanded. The certificate is checked all
    // the same, and the program must not fall back to sending in clear.
    const RunResult refused = runPostrunner(server.serverText(), untrusted);
    EXPECT_EQ(refused.exitCode, Postrunner::SendFailed);
    ASSERT_EQ(refused.reports.size(), 1);
    EXPECT_TRUE(QFile::exists(untrusted));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Names the test's certificate as the authority. It is set in the environment of the started
    // program, not in that of the test, so the other runs are not touched by it.
    environment.insert(QStringLiteral("ARVO_MAIL_CA_FILE"), cert);
    const QString trusted = writeFile(m_folder + QStringLiteral("/trusted.eml"), makeMessage("f@x", "a@x", "tls", "b\r\n"));
    const RunResult sent = runPostrunner(server.serverText(), trusted, true, environment);
    EXPECT_EQ(sent.exitCode, 0) << sent.stderrText.toStdString();
    EXPECT_TRUE(sent.reports.isEmpty());
    // One message in total: the run that was refused left nothing on the server.
    ASSERT_EQ(server.waitForMessages(1).size(), 1);
    EXPECT_FALSE(QFile::exists(trusted));
}

// Joins the text of the .log and .txt files found below the sandbox folder, at whatever depth, so
// a caller need not know the log's name. A file that cannot be opened is passed over.
QString debugLogText()
{
    QString all;
    QDirIterator it(testsupport::sandboxRoot(), {QStringLiteral("*.log"), QStringLiteral("*.txt")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll());
    }
    return all;
}

// Stores an account and tries it three ways: with a wrong password over TLS, with the right one
// over TLS, and with the right one against a server that has no TLS. At the end the collected log
// is searched for both passwords.
TEST_F(PostrunnerProgram, StoredAccountLogsOnOnlyOverTls)
{
    QString cert;
    QString key;
    ASSERT_TRUE(testsupport::SmtpTestServer::makeCertificate(m_folder, cert, key));
    const QString script = QStringLiteral(POSTRUNNER_TESTS_DIR "/authsmtpd.py");
    // Unusual on purpose of the search at the end: a common word could turn up in the log by
    // chance.
    const QString password = QStringLiteral("pa55-Word!");
    // Writes the account where the program reads it. The password is stored in the form EncodeText
    // gives, the user name as it is. A second call replaces the values of the first.
    auto storeAccount = [&](const QString& user, const QString& pass) {
        auto& store = platform::RegistryStore::instance();
        store.setValue(kSettingsKey, QStringLiteral("EmailUsername"), user);
        store.setValue(kSettingsKey, QStringLiteral("EmailPassword"), GeneralUtilities::EncodeText(pass));
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Used for all runs of this test, so the certificate is accepted and a refusal must have
    // another cause.
    environment.insert(QStringLiteral("ARVO_MAIL_CA_FILE"), cert);
    {
        testsupport::SmtpTestServer server(m_folder + QStringLiteral("/tlsmail"), script,
                                           {QStringLiteral("--cert"), cert, QStringLiteral("--key"), key,
                                            QStringLiteral("--user"), QStringLiteral("alerts"), QStringLiteral("--password"),
                                            password});
        ASSERT_TRUE(server.isReady()) << server.output().toStdString();

        // The user name is right and only the password differs, so the refusal comes from the
        // logon. This exact word is searched for in the log later.
        storeAccount(QStringLiteral("alerts"), QStringLiteral("wrong"));
        const QString rejected = writeFile(m_folder + QStringLiteral("/r.eml"), makeMessage("f@x", "a@x", "s", "b\r\n"));
        // "/DEBUGFULL" gives the highest debug level, where a password would be most likely to
        // show up in the log.
        const RunResult denied = runPostrunner(server.serverText(), rejected, true, environment, {QStringLiteral("/DEBUGFULL")});
        EXPECT_EQ(denied.exitCode, Postrunner::SendFailed);
        ASSERT_EQ(denied.reports.size(), 1);
        // The wording comes from SmtpSender::Send, which picks it for CURLE_LOGIN_DENIED; a change
        // there has to be followed here.
        EXPECT_TRUE(denied.reports.first().contains(QStringLiteral("refused the user name or password")))
            << denied.reports.first().toStdString();

        storeAccount(QStringLiteral("alerts"), password);
        const QString accepted = writeFile(m_folder + QStringLiteral("/a.eml"), makeMessage("f@x", "a@x", "auth", "b\r\n"));
        const RunResult sent = runPostrunner(server.serverText(), accepted, true, environment, {QStringLiteral("/DEBUGFULL")});
        EXPECT_EQ(sent.exitCode, 0) << sent.stderrText.toStdString();
        // Counts one message, so the one sent with the wrong password was not taken.
        EXPECT_EQ(server.waitForMessages(1).size(), 1);
        // The log may name the user, in contrast to the password.
        EXPECT_TRUE(debugLogText().contains(QStringLiteral("Logging on as alerts")));
    }
    {
        // A server without STARTTLS never sees the password.
        testsupport::SmtpTestServer server(m_folder + QStringLiteral("/plainmail"), script,
                                           {QStringLiteral("--user"), QStringLiteral("alerts"), QStringLiteral("--password"),
                                            password});
        ASSERT_TRUE(server.isReady()) << server.output().toStdString();
        const QString file = writeFile(m_folder + QStringLiteral("/p.eml"), makeMessage("f@x", "a@x", "s", "b\r\n"));
        // The right account is still stored from the block above. With an account set, Send
        // demands TLS, and without STARTTLS libcurl gives up before it logs on.
        const RunResult run = runPostrunner(server.serverText(), file, true, environment);
        EXPECT_EQ(run.exitCode, Postrunner::SendFailed);
        ASSERT_EQ(run.reports.size(), 1);
        EXPECT_TRUE(run.reports.first().contains(QStringLiteral("offers no STARTTLS"))) << run.reports.first().toStdString();
        // The program has already ended, so the list is read as it stands instead of waiting for a
        // message that must not come.
        EXPECT_TRUE(server.messages().isEmpty());
    }
    // Read after the last run, so the search covers what the three runs wrote.
    const QString log = debugLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("refused the user name or password")));   // the log was found
    EXPECT_FALSE(log.contains(password));
    // This is the rejected password, so no log text of the program may contain the word "wrong"
    // for another reason, or this check fails.
    EXPECT_FALSE(log.contains(QStringLiteral("wrong")));
}

}  // namespace
