// E-mail alert settings in the registry and the message files written for the sending program.
#include "capture/engine/asciitextfile.h"
#include "capture/engine/cemailsettings.h"
#include "capture/engine/clogrecorder.h"
#include "platform/errors/raisederror.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/registryaccess.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Two halves are tested here: settings that go out to the registry and come back through a second
// object, and message files that are written and then read back. The settings test edits, saves
// and reloads under one key, so its steps depend on the order they run in. The message tests get a
// path from NewMessageFile, fill it with WriteAsciiTextFile and hand it to Python's parser, so the
// expected text is what an independent reader decodes, not the raw bytes.
const QString kKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\EmailAlertSettings");

class EmailSettingsTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so entries saved under the key do not reach a later run,
    // where the opening check for zero administrators would fail.
    void TearDown() override { platform::RegistryStore::instance().deleteKey(kKey); }
};

// Three objects share the key in turn: the first saves, the second must read back the same values,
// and the third loads entries the test has damaged by hand.
TEST_F(EmailSettingsTest, AdministratorEntriesAndSaving)
{
    CEmailSettings s;
    s.setRegKey(kKey);
    EXPECT_EQ(s.AdminAddressCount(), 0);
    for (int n = 1; n <= 5; ++n)
        s.AddAdminAddress(QStringLiteral("Admin %1").arg(n), QStringLiteral("a%1@example.org").arg(n));
    EXPECT_EQ(s.AdminDisplayName(2), QStringLiteral("Admin 2"));
    EXPECT_EQ(s.AdminAddress(2), QStringLiteral("a2@example.org"));
    EXPECT_TRUE(s.AdminEnabled(2));
    s.setAdminEnabled(2, false);
    EXPECT_FALSE(s.AdminEnabled(2));
    EXPECT_EQ(s.AdminDisplayName(2), QStringLiteral("Admin 2"));
    s.Server = QStringLiteral("smtp.example.org");
    s.FromAddress = QStringLiteral("logger@example.org");
    s.password = QStringLiteral("s3cret");
    s.Enabled = true;
    s.AddSilenceAddress(QStringLiteral("night@example.org"));
    s.SaveSettings();
    // Numbers start at 1 and close up after a removal, so the highest goes first: with 1 removed
    // first, only four entries would be left and 5 would be past the end.
    s.RemoveAdminAddress(5);
    s.RemoveAdminAddress(1);
    s.SaveSettings();
    // The default "-" tells a missing value from one stored as empty text.
    auto read = [](const QString& name) { return RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, kKey, name, QStringLiteral("-")); };
    // Five entries less two leaves three. The second save must also delete the values numbered 4
    // and 5 left by the first, and the old entry 2 moves to number 1 with its disabled state as
    // the final 0.
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("AdminAddressCount"), -1), 3);
    EXPECT_EQ(read(QStringLiteral("AdminAddress4")), QStringLiteral("-"));
    EXPECT_EQ(read(QStringLiteral("AdminAddress5")), QStringLiteral("-"));
    EXPECT_EQ(read(QStringLiteral("AdminAddress1")), QStringLiteral("Admin 2:a2@example.org:0"));
    EXPECT_NE(read(QStringLiteral("EmailPassword")), QStringLiteral("s3cret"));   // stored encoded
    EXPECT_THROW(s.RemoveAdminAddress(9), RaisedError);

    CEmailSettings again;
    again.setRegKey(kKey);
    EXPECT_EQ(again.password, QStringLiteral("s3cret"));
    EXPECT_TRUE(again.Enabled);
    EXPECT_EQ(again.SilenceAddress(1), QStringLiteral("night@example.org"));
    // The result depends on what is filled in: 3 with administrators, a silence address and a
    // server, 1 once the administrator list is empty, and 0 without a server.
    EXPECT_EQ(again.CheckSettings(), 3);
    again.setRegKey(kKey);   // loading twice lists everything twice
    EXPECT_EQ(again.AdminAddressCount(), 6);
    again.ClearAdminAddressList();
    EXPECT_EQ(again.CheckSettings(), 1);
    again.Server.clear();
    EXPECT_EQ(again.CheckSettings(), 0);

    // A stored -1 does not count as enabled, and an entry without colons is taken whole as the
    // name, with an empty address and the enabled state on by default.
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("EmailEnabled"), -1);
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("AdminAddress1"), QStringLiteral("no colons"));
    CEmailSettings third;
    third.setRegKey(kKey);
    EXPECT_FALSE(third.Enabled);
    EXPECT_EQ(third.AdminDisplayName(1), QStringLiteral("no colons"));
    EXPECT_TRUE(third.AdminAddress(1).isEmpty());
    EXPECT_TRUE(third.AdminEnabled(1));
    third.setAdminEnabled(1, false);
    EXPECT_FALSE(third.AdminEnabled(1));
}

// Parses a message file with Python's e-mail package and prints what a mail reader sees.
QString parseWithPython(const QString& file)
{
    // The script receives the file as sys.argv[1]. Its decode('ascii') raises on any byte above
    // 127, so a message that is not pure ASCII yields a traceback in place of the expected lines.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Fixes the script's output encoding whatever the locale, to match the fromUtf8 below.
    env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral(R"(
import sys, email
from email import policy
raw = open(sys.argv[1], 'rb').read()
raw.decode('ascii')
m = email.message_from_bytes(raw, policy=policy.default)
print('SUBJECT=' + m['Subject'])
print('TO=' + m['To'])
for h in ('From', 'To'):
    for a in m[h].addresses:
        print('ADDR=' + a.display_name + '|' + a.addr_spec)
for part in m.walk():
    if part.get_content_maintype() == 'text':
        print('PART=' + part.get_content_type())
        print(part.get_content())
)"),
             file});
    // Also false when Python cannot be started; the text returned then matches no expectation and
    // shows up in the failure output.
    if (!p.waitForFinished(20000))
        return QStringLiteral("python did not finish");
    // Standard error is appended so that a Python traceback appears in the failed assertion;
    // carriage returns go so that expectations can use plain \n.
    QString out = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    return out.remove(QLatin1Char('\r'));
}

TEST(MessageFile, AsciiMultipartWithTextAndHtml)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("mail")) + QStringLiteral("/outbox");
    const QString file = NewMessageFile(folder);
    ASSERT_FALSE(file.isEmpty());
    // Only the read bits for group and others are checked.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_NE(NewMessageFile(folder), file);
    MailMessage m;
    m.From = QStringLiteral("logger@example.org");
    m.To = {QStringLiteral("night@example.org")};
    // A line break at the very end of the subject is accepted and dropped, unlike the ones inside
    // a subject further down, which throw.
    m.Subject = CLogRecorder::SilenceEmailSubject() + QStringLiteral("\r\n");
    // The plain text part is derived from this HTML: tags go, a <br /> with its \r\n gives one
    // line break, and &lt;1&gt; becomes <1>. The last </span> has no opening tag and must do no
    // harm.
    m.HtmlBody = QStringLiteral("<span style=\"font-size: large\">A log has gone silent!</span><br />\r\n"
                                "<strong>Name:</strong> Studio &lt;1&gt; ") +
                 QString::fromUtf8("\xe2\x80\x93 Caf\xc3\xa9") + QStringLiteral("</span><br />\r\n");
    WriteAsciiTextFile(m, file);
    const QString seen = parseWithPython(file);
    EXPECT_TRUE(seen.contains(QStringLiteral("SUBJECT=Arvo Capture Silence Detected\n"))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("PART=text/plain\nA log has gone silent!\nName: Studio <1> "))) << seen.toStdString();
    // Only the plain text part can match, since in the HTML a </span> follows the name before the
    // line ends.
    EXPECT_TRUE(seen.contains(QString::fromUtf8("\xe2\x80\x93 Caf\xc3\xa9\n"))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("PART=text/html\n<span style=\"font-size: large\">"))) << seen.toStdString();

    // No header carries a line break of its own.
    for (const QString& bad : {QStringLiteral("Silence\r\nBcc: x@example.org"), QStringLiteral("a\nb")}) {
        // A copy of the message that was just written successfully, so the subject alone can cause
        // the throw; a bare \n is refused as well as \r\n.
        MailMessage injected = m;
        injected.Subject = bad;
        EXPECT_THROW(WriteAsciiTextFile(injected, file), RaisedError);
    }
    MailMessage badTo = m;
    badTo.To = {QStringLiteral("x@example.org\r\nBcc: y@example.org")};
    EXPECT_THROW(WriteAsciiTextFile(badTo, file), RaisedError);
    // A link in place of the file is not written through.
    const QString target = QDir(folder).filePath(QStringLiteral("target"));
    // The temporary QFile creates an empty file and closes it at the end of the statement, so the
    // size of 0 checked last shows that nothing came through the link.
    QFile(target).open(QIODevice::WriteOnly);
    const QString link = QDir(folder).filePath(QStringLiteral("link.eml"));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_THROW(WriteAsciiTextFile(m, link), RaisedError);
    EXPECT_EQ(QFileInfo(target).size(), 0);
}

// A name outside ASCII becomes an encoded word of its own: the address beside it stays readable
// to every mail reader.
TEST(MessageFile, NamesOutsideAsciiKeepTheirAddressesReadable)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("mail")) + QStringLiteral("/outbox");
    const QString file = NewMessageFile(folder);
    ASSERT_FALSE(file.isEmpty());
    MailMessage m;
    // The literal is split after \xbc because a hex escape takes in every hex digit that follows,
    // and the d of "dio" is one. Bare parentheses mark a comment in an address header, so the name
    // comes back whole only if they are protected.
    m.From = QString::fromUtf8("Your Arvo Capture v4 (St\xc3\xbc""dio) <logger@example.org>");
    m.To = {QString::fromUtf8("Zo\xc3\xab Engineer <zoe@example.org>"), QStringLiteral("Bob <bob@example.org>")};
    m.Subject = QStringLiteral("Test");
    m.HtmlBody = QStringLiteral("body");
    WriteAsciiTextFile(m, file);
    const QString seen = parseWithPython(file);
    // Each line pairs the decoded display name with the bare address, and Bob shows that a plain
    // name next to an encoded one is left intact.
    for (const QString& line : {QString::fromUtf8("ADDR=Your Arvo Capture v4 (St\xc3\xbc""dio)|logger@example.org\n"),
                                QString::fromUtf8("ADDR=Zo\xc3\xab Engineer|zoe@example.org\n"),
                                QStringLiteral("ADDR=Bob|bob@example.org\n")})
        EXPECT_TRUE(seen.contains(line)) << line.toStdString() << "\n" << seen.toStdString();
}

}  // namespace
