// Sending a support package: mailed through the e-mail sending program to a real SMTP server on
// 127.0.0.1, with the package as an attachment; a large package asks first.
#include <gtest/gtest.h>

#if defined(POSTRUNNER_PROGRAM) && __has_include("capture/shell/postrunner/tests/smtptestserver.h")

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QDateTimeEdit>
#include <QTest>
#include <QTimeZone>

#include <zip.h>

#include "capture/shell/periphery/core/supportfilegenerator.h"
#include "capture/shell/periphery/windows/frmpersonaldetails.h"
#include "capture/shell/periphery/windows/frmsupportfile.h"
#include "capture/shell/postrunner/tests/smtptestserver.h"
#include "platform/clock/clock.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/settingskeys.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

namespace {
// Makes the parent folders first, since opening a file for writing does not create them. An
// existing file is replaced, and the bytes are on disk on return because f closes at the end of
// the scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// One entry of a zip held in memory, "" when it is not there.
QByteArray zipEntry(const QByteArray& zipBytes, const QString& name)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer: the bytes stay the caller's and have to remain in
    // place until the archive is closed below.
    zip_source_t* src = zip_source_buffer_create(zipBytes.constData(), zip_uint64_t(zipBytes.size()), 0, &error);
    zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!z) {
        // A successful open hands the source to the archive, and zip_close releases it. After a
        // failed open it still belongs to this function and is freed here.
        if (src)
            zip_source_free(src);
        return {};
    }
    QByteArray out;
    zip_stat_t st;
    if (zip_stat(z, name.toUtf8().constData(), 0, &st) == 0) {
        // The size is the uncompressed one, so a single read can take the whole entry.
        out.resize(qsizetype(st.size));
        zip_file_t* f = zip_fopen(z, name.toUtf8().constData(), 0);
        if (f) {
            zip_fread(f, out.data(), st.size);
            zip_fclose(f);
        }
    }
    zip_close(z);
    return out;
}
// A log folder with its settings and one hour's information file; its path.
QString writeLog(const QString& root, const QByteArray& settings)
{
    const QString log = root + QStringLiteral("/Log1");
    writeFile(log + QStringLiteral("/Arvo.ini"), settings);
    // The date and hour folders fit the range the tests choose in the dialog, 10:00 to 10:01 on 15
    // January 2025.
    writeFile(log + QStringLiteral("/20250115/1000/100000.inf"), "inf");
    return log;
}

// Packages go to the maker's support address through the test's mail server.
void sendThrough(const testsupport::SmtpTestServer& server)
{
    // The recipient is stored under the capture key itself, the mail server under its
    // EmailAlertSettings subkey. Both tests call this before they build the dialog.
    const QString key = SettingsKeys::kCaptureKey;
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("SupportFileAddress"),
                                QStringLiteral("help@maker.example"));
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key + QStringLiteral("\\EmailAlertSettings"), QStringLiteral("EmailServer"),
                                server.serverText());
}
}  // namespace

// All cases send to one server, whose messages add up from case to case. Each case gets a new
// dialog and message box handler and sets its own warning size.
TEST(SupportSend, MailedAsAnAttachment)
{
    platform::Clock::setTimeZone(QTimeZone::utc());
    const QString root = testsupport::makeTempFolder(QStringLiteral("supportsend"));
    // The password zz is a marker: the checks at the end look for it in the package that arrived.
    const QString log = writeLog(root, "[LogSettings]\r\nSegmentsPerHour=60\r\n[ZIR]\r\nLogServicePassword=zz\r\n");
    writeFile(log + QStringLiteral("/20250115/1000/100000A.wav"), QByteArray(3000, 'a'));
    testsupport::SmtpTestServer server(root + QStringLiteral("/mail"));
    ASSERT_TRUE(server.isReady()) << server.output().toStdString();
    sendThrough(server);
    const QString key = SettingsKeys::kCaptureKey;

    // The package is tiny, so the warning size alone decides the question: 10 MB is not reached,
    // while 0 makes any package large. The answer in sendLarge counts only if the caution box
    // appears. In the last case it is false, so a caution shown by mistake would also stop the
    // delivery.
    const struct {
        const char* what;
        qint32 warnMb;
        bool sendLarge;
        int delivered;
        QStringList boxes;
    } cases[] = {
        {"small package", 10, true, 1,
         {QStringLiteral("Do you want to automatically upload"), QStringLiteral("Your Support File has been successfully sent to Brindle")}},
        {"large package, operator declines", 0, false, 0,
         {QStringLiteral("Do you want to automatically upload"), QStringLiteral("Caution - this Support File is quite large")}},
        {"large package, operator goes on", 0, true, 1,
         {QStringLiteral("Do you want to automatically upload"), QStringLiteral("Caution - this Support File is quite large"),
          QStringLiteral("Your Support File has been successfully sent to Brindle")}},
        // A size below 0 is none: the default's 10 MB hold, and a small package goes without asking.
        {"small package, a stored size below 0", -1, false, 1,
         {QStringLiteral("Do you want to automatically upload"), QStringLiteral("Your Support File has been successfully sent to Brindle")}},
    };
    // Messages expected so far over all cases; it runs 1, 1, 2, 3.
    int total = 0;
    for (const auto& c : cases) {
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, key, QStringLiteral("SupportFileWarnMB"), c.warnMb);
        QStringList boxes;
        MessageBoxes::SetMsgBoxHandler([&](const QString& p, int, const QString&) {
            boxes << p;
            // Only the caution gets the case's own answer; the other boxes are answered Yes, which
            // includes the question whether to upload.
            if (p.startsWith(QStringLiteral("Caution")))
                return int(c.sendLarge ? vbYes : vbNo);
            return int(vbYes);
        });
        frmSupportFile d;
        d.SupportFileGenerator1->setSettingsFile(root + QStringLiteral("/SupportFile.ini"));
        d.SupportFileGenerator1->setWorkFolder(root + QStringLiteral("/work"));
        d.SupportFileGenerator1->setSenderProgram(QStringLiteral(POSTRUNNER_PROGRAM));
        // A usable sender address is stored beforehand, so no box about it joins the expected
        // ones.
        d.SupportFileGenerator1->personalDetails().EmailAddress = QStringLiteral("pat@station.example");
        d.SupportFileGenerator1->personalDetails().Save();
        d.setProduct(0);
        d.AddLog(QStringLiteral("Studio One"), log, 1);
        d.cboLogs->setCurrentIndex(1);
        d.dtpStartTime->setDateTime(QDateTime(QDate(2025, 1, 15), QTime(10, 0, 0)));
        d.dtpEndTime->setDateTime(QDateTime(QDate(2025, 1, 15), QTime(10, 1, 0)));
        d.txtReason->setPlainText(QStringLiteral("Gaps"));
        d.txtSupportID->setText(QStringLiteral("42"));
        // The click returns only when the package has been made and sent or given up, so the boxes
        // are complete on the next line.
        QTest::mouseClick(d.cmdMakeFile, Qt::LeftButton);
        MessageBoxes::SetMsgBoxHandler({});
        // The counts must agree before the loop, which uses the same index for both lists. The
        // texts are compared by their beginnings only.
        ASSERT_EQ(boxes.size(), c.boxes.size()) << c.what << boxes.join('|').toStdString();
        for (int i = 0; i < boxes.size(); ++i)
            EXPECT_TRUE(boxes[i].startsWith(c.boxes[i])) << c.what << boxes[i].toStdString();
        total += c.delivered;
        // A declined package adds nothing to the total, so there is nothing to wait for and the
        // limit is 0. A delivered one may take a while to reach the server.
        const QList<QByteArray> messages = server.waitForMessages(total, c.delivered ? 20000 : 0);
        ASSERT_EQ(messages.size(), total) << c.what;
        if (!c.delivered)
            continue;
        // The server returns all messages since the start, so the one of this case is the last.
        const QByteArray& m = messages.last();
        EXPECT_TRUE(m.contains("From: <pat@station.example>")) << m.left(600).constData();
        EXPECT_TRUE(m.contains("To: <help@maker.example>"));
        EXPECT_TRUE(m.contains("Content-Type: application/zip; name=\"Arvo Support "));
        const qsizetype at = m.indexOf("Content-Disposition: attachment; filename=\"Arvo Support ");
        ASSERT_GE(at, 0);
        // The attachment's body starts after the first blank line behind its header: 4 characters
        // on with CRLF line ends, 2 with bare LF. It runs to the next boundary line, and the
        // Base64 decoding skips the line breaks within it.
        const qsizetype body = m.indexOf("\r\n\r\n", at) >= 0 ? m.indexOf("\r\n\r\n", at) + 4 : m.indexOf("\n\n", at) + 2;
        const qsizetype end = m.indexOf("--=_arvo_", body);
        const QByteArray zip = QByteArray::fromBase64(m.mid(body, end - body));
        EXPECT_TRUE(zip.startsWith("PK\x03\x04"));
        // Compressed text cannot be found in the raw bytes, so the settings file is also unpacked
        // and searched below.
        EXPECT_FALSE(zip.contains("zz\r\n"));
        // The settings file went out with its password emptied.
        const QByteArray ini = zipEntry(zip, QStringLiteral("Files") + log + QStringLiteral("/Arvo.ini"));
        // Entries are named Files plus the full path on disk, so /tmp/x/Log1/Arvo.ini would be
        // Files/tmp/x/Log1/Arvo.ini. The password's line stays in the file; only its value goes.
        EXPECT_TRUE(ini.contains("[ZIR]\r\nLogServicePassword=\r\n")) << c.what << ini.constData();
        EXPECT_FALSE(ini.contains("zz")) << c.what;
        // The mail file is gone once sent; the package too.
        EXPECT_TRUE(QDir(root + QStringLiteral("/work")).entryList(QDir::Files).isEmpty());
    }
}

TEST(SupportSend, SenderCorrectedThenSent)
{
    // The sender's address is refused; the operator corrects it and the next attempt goes out:
    // one box for the refusal, then the success.
    platform::Clock::setTimeZone(QTimeZone::utc());
    const QString root = testsupport::makeTempFolder(QStringLiteral("supportresend"));
    const QString log = writeLog(root, "[LogSettings]\r\nSegmentsPerHour=60\r\n");
    testsupport::SmtpTestServer server(root + QStringLiteral("/mail"));
    ASSERT_TRUE(server.isReady()) << server.output().toStdString();
    sendThrough(server);
    // Well above the size of this package, so no caution joins the three boxes expected below.
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("SupportFileWarnMB"), 10);

    QStringList boxes;
    MessageBoxes::SetMsgBoxHandler([&](const QString& p, int, const QString&) {
        boxes << p;
        return int(vbYes);
    });
    int editors = 0;
    // Makes the personal details window the editor that PersonalDetails calls on; the SetEditor
    // call after the block takes it out again.
    frmPersonalDetails::Install();
    // The hook takes the place of running the dialog, which would wait for an operator. It types
    // the corrected address into the real form and reports it as accepted.
    frmPersonalDetails::SetRunHook([&](frmPersonalDetails& editor) {
        ++editors;
        editor.txtEmail->setText(QStringLiteral("pat@station.example"));
        return int(QDialog::Accepted);
    });
    {
        // The dialog is gone at the end of this block, before the handlers that refer to the local
        // variables are removed.
        frmSupportFile d;
        d.SupportFileGenerator1->setSettingsFile(root + QStringLiteral("/SupportFile.ini"));
        d.SupportFileGenerator1->setWorkFolder(root + QStringLiteral("/work"));
        d.SupportFileGenerator1->setSenderProgram(QStringLiteral(POSTRUNNER_PROGRAM));
        // Without an @ this is no valid address, so the first attempt ends in the refusal.
        d.SupportFileGenerator1->personalDetails().EmailAddress = QStringLiteral("pat at station");
        d.SupportFileGenerator1->personalDetails().Save();
        d.setProduct(0);
        d.AddLog(QStringLiteral("Studio One"), log, 1);
        d.dtpStartTime->setDateTime(QDateTime(QDate(2025, 1, 15), QTime(10, 0, 0)));
        d.dtpEndTime->setDateTime(QDateTime(QDate(2025, 1, 15), QTime(10, 1, 0)));
        d.txtReason->setPlainText(QStringLiteral("Gaps"));
        d.txtSupportID->setText(QStringLiteral("42"));
        QTest::mouseClick(d.cmdMakeFile, Qt::LeftButton);
    }
    MessageBoxes::SetMsgBoxHandler({});
    frmPersonalDetails::SetRunHook({});
    PersonalDetails::SetEditor({});
    // One run is enough: the corrected address is taken, and the editor does not open again on the
    // second attempt.
    EXPECT_EQ(editors, 1);
    ASSERT_EQ(boxes.size(), 3) << boxes.join('|').toStdString();
    // The upload question comes once, at the start; the attempt after the correction does not
    // repeat it.
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Do you want to automatically upload")));
    EXPECT_EQ(boxes[1], QStringLiteral("You must enter a valid email address to send the support file to Brindle"));
    EXPECT_EQ(boxes[2], QStringLiteral("Your Support File has been successfully sent to Brindle"));
    const QList<QByteArray> messages = server.waitForMessages(1, 20000);
    // Two attempts and one message: the refused one sent nothing, and the sender below is the
    // corrected address.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("From: <pat@station.example>")) << messages[0].left(600).constData();
}

#else

// Takes the place of the real test when the sender program is not defined or the test server's
// header is not found. The name is the same, so the test stays in the list and is reported as
// skipped.
TEST(SupportSend, MailedAsAnAttachment)
{
    GTEST_SKIP() << "the e-mail sending program is not part of this build";
}

#endif
