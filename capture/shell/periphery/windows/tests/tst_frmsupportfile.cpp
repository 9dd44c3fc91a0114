// The support file dialog end to end: checks, listing over logs, building, stopping, personal
// details, saving and sending.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

#include <zip.h>

#include "capture/shell/periphery/core/supportfilegenerator.h"
#include "capture/shell/periphery/windows/frmpersonaldetails.h"
#include "capture/shell/periphery/windows/frmsupportfile.h"
#include "platform/clock/clock.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/settingskeys.h"
#include "testsupport/qtprinters.h"
#include "testsupport/screenshots.h"
#include "testsupport/testsandbox.h"

namespace {

// Drives the support file dialog through its own controls, on real files in a temporary folder.
// The fixture lays out three small logs and answers message boxes, the choice of a save location
// and the personal details window through hooks, noting the boxes and save requests as they come.
// A test takes a filled-in dialog, changes what it is about, clicks the button that makes the
// file, and then compares the boxes, the progress values and the names inside the saved zip. The
// click returns when the whole run is over, so results are checked straight after it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    // Opening a file for writing does not create its folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// Names of the entries in a zip, sorted so that the order in which they were packed does not
// matter. A file that cannot be opened gives an empty list, which then fails the comparison in the
// test.
QStringList zipNames(const QString& path)
{
    QStringList names;
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        names << QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0));
    zip_close(z);
    names.sort();
    return names;
}

// One message box as it was asked for; the title is not kept.
struct Box {
    QString prompt;
    int style;
};

struct SupportDialog : ::testing::Test {
    QString root;
    QStringList logs;
    QList<Box> boxes;
    // Looked up each time a box appears, so a test can replace it at any point after SetUp.
    std::function<int(const QString&)> answer;   // the button pressed for a prompt
    QStringList saveRequests;
    QString saveTarget;

    void SetUp() override
    {
        // A fixed zone keeps the expected times the same on every machine.
        platform::Clock::setTimeZone(QTimeZone::utc());
        root = testsupport::makeTempFolder(QStringLiteral("supportdialog"));
        for (int n = 1; n <= 3; ++n) {
            const QString log = root + QStringLiteral("/Log%1").arg(n);
            writeFile(log + QStringLiteral("/Arvo.ini"), "[LogSettings]\r\nSegmentsPerHour=60\r\n");
            const QString hour = log + QStringLiteral("/20250115/1000/");
            writeFile(hour + QStringLiteral("100000.inf"), "inf");
            // Four segments, one a minute from 10:00. With the span of 10:00 to 10:03 the first
            // three belong in the package and the one starting at 10:03 does not; the capital
            // suffix of the third checks that case makes no difference.
            for (const char* seg : {"100000A.wav", "100100A.wav", "100200a.WAV", "100300A.wav"})
                writeFile(hour + QString::fromLatin1(seg), "audio");
            logs << log;
        }
        // The key is cleared and given one value, so there is something to export; the package
        // tests look for it as Brindle.reg.
        RegistryAccess::DeleteKey(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Brindle"));
        RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Brindle\\Arvo v4"), QStringLiteral("LockPass"),
                                    QStringLiteral("lock-hash"));
        answer = [](const QString&) { return int(vbYes); };
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int style, const QString&) {
            // Noted before it is answered, so the list holds the boxes in the order they appeared.
            boxes << Box{prompt, style};
            return answer(prompt);
        });
        saveTarget = root + QStringLiteral("/saved.zip");
        // Takes the place of asking the user where to save: the suggestion is noted and the fixed
        // target returned.
        SupportFileGenerator::SetSaveLocationHook([this](const QString& suggested) {
            saveRequests << suggested;
            return saveTarget;
        });
        frmPersonalDetails::Install();
        // Cancels the details window unless a test sets its own answer.
        frmPersonalDetails::SetRunHook([](frmPersonalDetails&) { return int(QDialog::Rejected); });
    }
    void TearDown() override
    {
        // These hooks outlive a test but hold pointers to the fixture or references to a test's
        // local variables, so they must be emptied before those are gone.
        MessageBoxes::SetMsgBoxHandler({});
        SupportFileGenerator::SetSaveLocationHook({});
        frmPersonalDetails::SetRunHook({});
        PersonalDetails::SetEditor({});
    }
    // A dialog with the three logs and a span of 10:00:00 to 10:03:00.
    std::unique_ptr<frmSupportFile> makeDialog(const QString& email)
    {
        auto d = std::make_unique<frmSupportFile>();
        // Set before the details are saved below, so that they land in the test's folder and not
        // in the program's own settings.
        d->SupportFileGenerator1->setSettingsFile(root + QStringLiteral("/SupportFile.ini"));
        d->SupportFileGenerator1->setWorkFolder(root + QStringLiteral("/work"));
        // An empty address makes the dialog ask for the personal details before it builds a
        // package.
        d->SupportFileGenerator1->personalDetails().EmailAddress = email;
        d->SupportFileGenerator1->personalDetails().Save();
        d->setProduct(0);
        for (int n = 1; n <= 3; ++n)
            d->AddLog(QStringLiteral("Log %1").arg(n), logs[n - 1], n);
        d->dtpStartTime->setDateTime(QDateTime(QDate(2025, 1, 15), QTime(10, 0, 0)));
        d->dtpEndTime->setDateTime(QDateTime(QDate(2025, 1, 15), QTime(10, 3, 0)));
        d->txtReason->setPlainText(QStringLiteral("Audio missing at ten"));
        d->txtSupportID->setText(QStringLiteral("4711"));
        return d;
    }
    // The prompts alone, in order of appearance, for comparing a whole run in one go.
    QStringList prompts() const
    {
        QStringList p;
        for (const Box& b : boxes)
            p << b.prompt;
        return p;
    }
};

}  // namespace

TEST_F(SupportDialog, LoadShowsTheLastMinuteEndingFiveMinutesAgo)
{
    // The simulated time is needed only while the dialog is constructed, which is when it picks
    // its span: noon gives an end of 11:55 and a start one minute earlier.
    platform::Clock::setSimulated(QDateTime(QDate(2025, 3, 3), QTime(12, 0, 0), QTimeZone::utc()));
    frmSupportFile d;
    platform::Clock::setSystem();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Create Brindle Support File"));
    EXPECT_EQ(d.dtpEndTime->dateTime(), QDateTime(QDate(2025, 3, 3), QTime(11, 55, 0)));
    EXPECT_EQ(d.dtpStartTime->dateTime(), QDateTime(QDate(2025, 3, 3), QTime(11, 54, 0)));
    EXPECT_EQ(d.cboLogs->count(), 1);
    EXPECT_EQ(d.cboLogs->currentText(), QStringLiteral("All Logs"));
    // The dialog has not been shown yet, so isVisible would be false for every control;
    // isVisibleTo tells whether it would appear with the dialog.
    EXPECT_FALSE(d.pnlStatus->isVisibleTo(&d));
    d.setProduct(0);
    EXPECT_TRUE(d.cboLogs->isVisibleTo(&d));
    // A date picker moves its time picker's date and keeps the time of day.
    d.dtpStartDate->setDate(QDate(2025, 3, 1));
    EXPECT_EQ(d.dtpStartTime->dateTime(), QDateTime(QDate(2025, 3, 1), QTime(11, 54, 0)))
        << d.dtpStartTime->dateTime().toString(Qt::ISODate).toStdString();
    // A moment set on a time picker shows its date once, in the date picker beside it.
    d.dtpEndTime->setDateTime(QDateTime(QDate(2025, 1, 15), QTime(10, 3, 0)));
    EXPECT_EQ(d.dtpEndDate->date(), QDate(2025, 1, 15));
    EXPECT_EQ(d.dtpEndTime->text(), QStringLiteral("10:03:00"));
    // Moving the end to another day leaves the start's time of day alone.
    EXPECT_EQ(d.dtpStartTime->text(), QStringLiteral("11:54:00"));
    // Day before month: this is the first of March.
    EXPECT_EQ(d.dtpStartDate->text(), QStringLiteral("01/03/2025"));
    d.show();
    testsupport::saveScreenshot(&d, QStringLiteral("frmSupportFile"), QStringLiteral("loaded"));
}

// Each row breaks one or more of the checks and names the box that must come first. The third row
// lacks the reason, the support ID and a valid span at once, and only the reason is complained of.
TEST_F(SupportDialog, MakeFileChecksInOrder)
{
    const QString reason = QStringLiteral("You must give a reason for sending this Support File");
    const QString order = QStringLiteral("You must select an End Date/Time that is later than the Start Date/Time");
    const struct {
        const char* what;
        QString reason;
        int endMinute;   // the span starts at 10:00
        QString supportId;
        QString expected;   // the first box, its start
    } cases[] = {
        {"no reason", QString(), 3, QStringLiteral("1"), reason},
        {"blank reason", QStringLiteral("   \n "), 3, QStringLiteral("1"), reason},
        {"no reason and bad span", QString(), 0, QString(), reason},
        {"end equals start", QStringLiteral("r"), 0, QStringLiteral("1"), order},
        {"no support id", QStringLiteral("r"), 3, QStringLiteral("  "),
         QStringLiteral("You should enter a Support ID from Brindle Technical Support before you create this Support "
                        "File.\nIf you do not have one, you should email ")},
    };
    // The missing support ID is a question and not a refusal, so No is what ends the run there.
    answer = [](const QString&) { return int(vbNo); };
    for (const auto& c : cases) {
        auto d = makeDialog(QStringLiteral("pat@station.example"));
        d->txtReason->setPlainText(c.reason);
        d->dtpEndTime->setDateTime(QDateTime(QDate(2025, 1, 15), QTime(10, c.endMinute, 0)));
        d->txtSupportID->setText(c.supportId);
        // Filling in the dialog must not count, only the boxes of the click below.
        boxes.clear();
        QTest::mouseClick(d->cmdMakeFile, Qt::LeftButton);
        // Exactly one box: the first failed check ends the run, so the later ones stay silent.
        ASSERT_EQ(boxes.size(), 1) << c.what;
        EXPECT_TRUE(boxes[0].prompt.startsWith(c.expected)) << c.what << boxes[0].prompt.toStdString();
        EXPECT_FALSE(d->Busy()) << c.what;
        EXPECT_TRUE(d->cmdMakeFile->isEnabled()) << c.what;
        EXPECT_EQ(d->txtReason->toPlainText(), c.reason) << c.what;   // what was entered is kept
    }
    // The boxes are still those of the last row, the support ID question, whose default button is
    // No.
    EXPECT_EQ(boxes[0].style, vbYesNo + vbQuestion + vbDefaultButton2);
    EXPECT_TRUE(boxes[0].prompt.endsWith(QStringLiteral(" and you will receive a code by automated reply.\n\nDo you want to continue?")));
    EXPECT_TRUE(saveRequests.isEmpty());
}

// The whole path for all three logs: search, build, decline the upload, save, and return to idle.
TEST_F(SupportDialog, AllLogsListedInThirdsAndSaved)
{
    auto d = makeDialog(QStringLiteral("pat@station.example"));
    QList<int> searching;
    QObject::connect(d->prgProgress, &QProgressBar::valueChanged, [&](int v) {
        // The bar may move in other stages as well, so only values that arrive under this status
        // text are kept.
        if (d->lblStatus->text() == QStringLiteral("Searching..."))
            searching << v;
    });
    // Declining the upload leads to saving; the other boxes only need an OK.
    answer = [](const QString& p) {
        return p.startsWith(QStringLiteral("Do you want to automatically upload")) ? int(vbNo) : int(vbOK);
    };
    QTest::mouseClick(d->cmdMakeFile, Qt::LeftButton);

    ASSERT_FALSE(searching.isEmpty());
    for (int i = 1; i < searching.size(); ++i)
        EXPECT_GE(searching[i], searching[i - 1]);
    // Each of the three logs gets a share of 33, so the first ends at 33, the second at 66 and the
    // last at 99, not 100.
    EXPECT_TRUE(searching.contains(33));
    EXPECT_TRUE(searching.contains(66));
    EXPECT_EQ(searching.last(), 99);   // three shares of 33

    EXPECT_EQ(prompts(), (QStringList{QStringLiteral("Do you want to automatically upload this Support File to Brindle?\n\n"
                                                     "Note that you must be connected to the internet before clicking OK"),
                                      QStringLiteral("Your Support File has been successfully saved to ") + saveTarget}));
    ASSERT_EQ(saveRequests.size(), 1);
    QStringList expected{QStringLiteral("Manifest.txt"), QStringLiteral("Registry/HKEY_LOCAL_MACHINE/SOFTWARE/Brindle.reg")};
    for (const QString& log : logs) {
        // The log's path is absolute and starts with a slash, so joining it to "Files" gives a
        // proper path inside the zip.
        const QString hour = QStringLiteral("Files") + log + QStringLiteral("/20250115/1000/");
        // The segment that starts at 10:03, the end of the span, is left out on purpose, so an
        // extra entry would fail the comparison.
        expected << QStringLiteral("Files") + log + QStringLiteral("/Arvo.ini") << hour + QStringLiteral("100000.inf")
                 << hour + QStringLiteral("100000A.wav") << hour + QStringLiteral("100100A.wav")
                 << hour + QStringLiteral("100200a.WAV");
    }
    // Sorted the same way as zipNames sorts, as the two lists are compared item by item.
    expected.sort();
    EXPECT_EQ(zipNames(saveTarget), expected);
    // Idle again, and the built package is gone from the work folder.
    EXPECT_FALSE(d->Busy());
    EXPECT_TRUE(d->cmdMakeFile->isEnabled());
    EXPECT_TRUE(d->cmdEditPerson->isEnabled());
    EXPECT_FALSE(d->pnlStatus->isVisibleTo(d.get()));
    EXPECT_TRUE(QDir(root + QStringLiteral("/work")).entryList(QDir::Files).isEmpty());
}

// Choosing one log with data only must leave out both the other logs and the audio of the chosen
// one.
TEST_F(SupportDialog, OneLogDataOnly)
{
    auto d = makeDialog(QStringLiteral("pat@station.example"));
    // Entry 0 is "All Logs", so entry 2 is the second log, which is logs[1] below.
    d->cboLogs->setCurrentIndex(2);
    d->chkDataOnly->setChecked(true);
    QList<int> searching;
    QObject::connect(d->prgProgress, &QProgressBar::valueChanged, [&](int v) {
        if (d->lblStatus->text() == QStringLiteral("Searching..."))
            searching << v;
    });
    answer = [](const QString& p) {
        return p.startsWith(QStringLiteral("Do you want to automatically upload")) ? int(vbNo) : int(vbOK);
    };
    QTest::mouseClick(d->cmdMakeFile, Qt::LeftButton);
    ASSERT_FALSE(searching.isEmpty());
    EXPECT_EQ(searching.last(), 100);   // one log alone runs from 0 to 100
    const QString hour = QStringLiteral("Files") + logs[1] + QStringLiteral("/20250115/1000/");
    // The settings file and the .inf file remain; none of the .wav segments is expected.
    QStringList expected{QStringLiteral("Manifest.txt"), QStringLiteral("Registry/HKEY_LOCAL_MACHINE/SOFTWARE/Brindle.reg"),
                         QStringLiteral("Files") + logs[1] + QStringLiteral("/Arvo.ini"), hour + QStringLiteral("100000.inf")};
    expected.sort();
    EXPECT_EQ(zipNames(saveTarget), expected);
}

TEST_F(SupportDialog, StopCloseAndEscapeWhileBusy)
{
    auto d = makeDialog(QStringLiteral("pat@station.example"));
    d->show();
    // Both start as true, the failing value, so the test also fails if the signal never comes and
    // the attempts are never made.
    bool closed = true;
    bool escapeClosed = true;
    // The signal arrives inside the click further down, while the dialog is busy, which is the
    // only moment to try closing and stopping it.
    QObject::connect(d->SupportFileGenerator1, &SupportFileGenerator::CreateStarted, d.get(), [&] {
        testsupport::saveScreenshot(d.get(), QStringLiteral("frmSupportFile"), QStringLiteral("creating"));
        closed = d->close();
        QTest::keyClick(d.get(), Qt::Key_Escape);
        escapeClosed = !d->isVisible();
        QTest::mouseClick(d->cmdStop, Qt::LeftButton);
    });
    answer = [](const QString&) { return int(vbOK); };
    QTest::mouseClick(d->cmdMakeFile, Qt::LeftButton);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(escapeClosed);
    EXPECT_TRUE(d->isVisible());
    // Two attempts to close but one warning: close() brings up the box, while Escape is ignored
    // without one. The second box comes from the Stop button.
    EXPECT_EQ(prompts(), (QStringList{QStringLiteral("You cannot close this window while a support file is being generated/uploaded"),
                                      QStringLiteral("There was a problem creating the Support File - Stopped by the user")}));
    EXPECT_TRUE(saveRequests.isEmpty());
    EXPECT_FALSE(d->Busy());
    // Idle: Escape closes it.
    QTest::keyClick(d.get(), Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
}

// With no address the details window opens first, and cancelling it ends the run before anything
// is built or asked.
TEST_F(SupportDialog, PersonalDetailsCancelledGivesNoPackage)
{
    auto d = makeDialog(QString());
    int editors = 0;
    frmPersonalDetails::SetRunHook([&](frmPersonalDetails& editor) {
        ++editors;
        // Checked inside the hook, because the editor can be looked at only while it is open.
        EXPECT_FALSE(editor.cmdOK->isEnabled());   // no address yet
        return int(QDialog::Rejected);
    });
    QTest::mouseClick(d->cmdMakeFile, Qt::LeftButton);
    EXPECT_EQ(editors, 1);
    EXPECT_TRUE(boxes.isEmpty());   // nothing offered
    EXPECT_TRUE(saveRequests.isEmpty());
    EXPECT_TRUE(QDir(root + QStringLiteral("/work")).entryList(QDir::Files).isEmpty());
}

// Agreeing to the upload without a configured support address must not lose the package: a warning
// explains it and the run goes on to saving.
TEST_F(SupportDialog, DetailsGivenThenNoSupportAddressMeansSave)
{
    // Removed outright, so the result does not depend on what the registry held before.
    RegistryAccess::DeleteValue(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey,
                                QStringLiteral("SupportFileAddress"));
    auto d = makeDialog(QString());
    frmPersonalDetails::SetRunHook([&](frmPersonalDetails& editor) {
        editor.txtName->setText(QStringLiteral("Pat"));
        editor.txtEmail->setText(QStringLiteral("pat@station.example"));
        EXPECT_TRUE(editor.cmdOK->isEnabled());
        testsupport::saveScreenshot(&editor, QStringLiteral("frmPersonalDetails"), QStringLiteral("filled"));
        return int(QDialog::Accepted);
    });
    answer = [](const QString&) { return int(vbYes); };
    QTest::mouseClick(d->cmdMakeFile, Qt::LeftButton);
    const QStringList p = prompts();
    ASSERT_EQ(p.size(), 3);
    EXPECT_TRUE(p[0].startsWith(QStringLiteral("Do you want to automatically upload")));
    EXPECT_EQ(p[1], QStringLiteral("You can not upload a support file because the information could not be read to determine "
                                   "where to upload the Support File to.\n\nFor more information, please contact Brindle "
                                   "Technical Support\n\nYou will now be able to save the file to your local system"));
    EXPECT_EQ(boxes[1].style, vbExclamation);
    EXPECT_EQ(p[2], QStringLiteral("Your Support File has been successfully saved to ") + saveTarget);
    EXPECT_EQ(saveRequests.size(), 1);
    // The details were kept under the generator's section.
    PersonalDetails stored;
    // Read back through a separate object, which shows that the details reached the file and not
    // just the dialog's memory.
    stored.setStore(root + QStringLiteral("/SupportFile.ini"), QStringLiteral("Arvov4"));
    stored.Load();
    EXPECT_EQ(stored.EmailAddress, QStringLiteral("pat@station.example"));
    EXPECT_EQ(stored.Name, QStringLiteral("Pat"));
}

TEST_F(SupportDialog, InvalidSenderAsksForDetailsThenSaves)
{
    const QString key = SettingsKeys::kCaptureKey;
    // The support address and a mail server are both present here, so the sender's address is the
    // one thing left to stop the upload.
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key, QStringLiteral("SupportFileAddress"),
                                QStringLiteral("help@maker.example"));
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, key + QStringLiteral("\\EmailAlertSettings"), QStringLiteral("EmailServer"),
                                QStringLiteral("127.0.0.1:1"));
    auto d = makeDialog(QStringLiteral("pat at station"));   // not empty, so the package is built
    int editors = 0;
    // Cancelled, so the address stays invalid and the run has to fall back to saving.
    frmPersonalDetails::SetRunHook([&](frmPersonalDetails&) {
        ++editors;
        return int(QDialog::Rejected);
    });
    answer = [](const QString&) { return int(vbYes); };
    QTest::mouseClick(d->cmdMakeFile, Qt::LeftButton);
    const QStringList p = prompts();
    ASSERT_EQ(p.size(), 3) << p.join('|').toStdString();
    EXPECT_EQ(p[1], QStringLiteral("You must enter a valid email address to send the support file to Brindle"));
    // The details are asked for once and not again after the cancel.
    EXPECT_EQ(editors, 1);
    EXPECT_TRUE(p[2].startsWith(QStringLiteral("Your Support File has been successfully saved to ")));
    EXPECT_EQ(saveRequests.size(), 1);
}

TEST_F(SupportDialog, SupportIdTakesDigitsAndKeepsItsBlanks)
{
    auto d = makeDialog(QStringLiteral("pat@station.example"));
    d->show();
    d->txtSupportID->clear();
    d->txtSupportID->setFocus();
    // Typed keys are filtered: the letters, the dash and the blank are dropped and 123 remains.
    QTest::keyClicks(d->txtSupportID, QStringLiteral("12a-b 3"));
    EXPECT_EQ(d->txtSupportID->text(), QStringLiteral("123"));
    // A support ID with blanks around it (pasted) keeps them inside the brackets.
    d->txtSupportID->setText(QStringLiteral(" 77 "));
    QString reference;
    // The reference is read when creation starts, from the generator itself.
    QObject::connect(d->SupportFileGenerator1, &SupportFileGenerator::CreateStarted, d.get(),
                     [&] { reference = d->SupportFileGenerator1->SupportReference(); });
    answer = [](const QString& p) {
        return p.startsWith(QStringLiteral("Do you want to automatically upload")) ? int(vbNo) : int(vbOK);
    };
    QTest::mouseClick(d->cmdMakeFile, Qt::LeftButton);
    // The prefix "[BRN" is followed directly by " 77 " and the closing bracket, so both blanks in
    // the result are the ones entered.
    EXPECT_EQ(reference, QStringLiteral("[BRN 77 ]"));
}
