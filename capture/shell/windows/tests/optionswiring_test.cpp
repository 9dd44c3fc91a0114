// The options window opened from the main window's Settings menu, over the real main window: its
// values reach the store, its serial sources become the main window's, and the lock password
// button opens the shell's change window.
#include "capture/shell/app/captureprogram.h"
#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "capture/options/core/cserialsource.h"
#include "capture/options/core/manuallogprocstart.h"
#include "capture/options/windows/frmoptions.h"
#include "capture/options/windows/frmserialsource.h"
#include "capture/shell/core/capturekeys.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/programsettings.h"
#include "capture/shell/core/shellstate.h"
#include "capture/shell/housekeeping/housekeeping.h"
#include "capture/shell/windows/captureoptionshost.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/frmpassword.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/lockpassword.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace CaptureKeys;

class OptionsWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetCaptureProgram();
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int style, const QString&) {
            boxes << prompt;
            return (style & 7) == 4 ? 7 : 1;
        });
        GeneralUtilities::SetMessageBoxHandler(
            [this](const QString& prompt, const QStringList&, const QString&, int) {
                boxes << prompt;
                return QStringLiteral("Don't Stop the Logs");
            });
    }
    void TearDown() override
    {
        frmOptions::setRunner({});
        frmSerialSource::setRunner({});
        MessageBoxes::SetMsgBoxHandler({});
        GeneralUtilities::SetMessageBoxHandler({});
        ErrorList::resetInstance();
        platform::WaveDevices::useDefaultDeclarations();
    }
    QStringList boxes;
};

TEST_F(OptionsWiringTest, SettingsMenuOpensTheOptionsWindowOverTheMainWindow)
{
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    QAction* entry = w.menuAction(QStringLiteral("mnuSettingsGeneral"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());

    int opened = 0;
    QWidget* owner = nullptr;
    bool passwordButton = false;
    frmOptions::setRunner([&](frmOptions& dlg) {
        ++opened;
        owner = dlg.parentWidget();
        passwordButton = dlg.cmdSetLockPass->isEnabled();
        dlg.cmdCancel->click();
    });
    entry->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(owner, &w);
    EXPECT_TRUE(passwordButton);
    w.close();
    EXPECT_TRUE(w.isUnloaded());
}

TEST_F(OptionsWiringTest, ApplyStoresTheWizardChoices)
{
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    const ProgramWideSettings before = ProgramWideSettings::FromStore();
    frmOptions::setRunner([&](frmOptions& dlg) {
        dlg.chkAddLogWizard->setChecked(!before.UseAddLogWizard);
        dlg.chkEditLogWizard->setChecked(!before.UseEditLogWizard);
        dlg.cmdApply->click();
        dlg.cmdCancel->click();
    });
    w.menuAction(QStringLiteral("mnuSettingsGeneral"))->trigger();
    const ProgramWideSettings after = ProgramWideSettings::FromStore();
    EXPECT_EQ(after.UseAddLogWizard, !before.UseAddLogWizard);
    EXPECT_EQ(after.UseEditLogWizard, !before.UseEditLogWizard);
    w.close();
}

TEST_F(OptionsWiringTest, SerialSourcesAddedInTheWindowBecomeTheMainWindows)
{
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    EXPECT_TRUE(w.SerialSources().isEmpty());
    int n = 0;
    frmSerialSource::setRunner([&n](frmSerialSource& dlg) {
        dlg.txtName->setText(QStringLiteral("Source %1").arg(++n));
        dlg.cboPortType->setCurrentIndex(0);
        dlg.cboCOM->setCurrentIndex(n + 1);
        dlg.cmdOK->click();
    });
    frmOptions::setRunner([](frmOptions& dlg) {
        emit dlg.cmdAddSerial->Click();
        emit dlg.cmdAddSerial->Click();
        dlg.cmdOK->click();
    });
    w.menuAction(QStringLiteral("mnuSettingsGeneral"))->trigger();
    ASSERT_EQ(w.SerialSources().size(), 2);
    EXPECT_EQ(w.SerialSources().at(0)->Name(), QStringLiteral("Source 1"));
    EXPECT_EQ(w.SerialSources().at(1)->Name(), QStringLiteral("Source 2"));
    EXPECT_NE(w.SerialControl(2), nullptr);

    // Removing one leaves one source and unloads the second control.
    frmOptions::setRunner([](frmOptions& dlg) {
        dlg.lvwSerial->setCurrentItem(dlg.lvwSerial->topLevelItem(1));
        emit dlg.cmdRemoveSerial->Click();
        dlg.cmdOK->click();
    });
    w.menuAction(QStringLiteral("mnuSettingsGeneral"))->trigger();
    ASSERT_EQ(w.SerialSources().size(), 1);
    EXPECT_EQ(w.SerialSources().at(0)->Name(), QStringLiteral("Source 1"));
    w.close();
}

// "Start Processing Logs Now" through the main window: the log processor the hourly start uses,
// with the manual arguments, and never a second copy while one is at work.
TEST_F(OptionsWiringTest, StartProcessingLogsNowStartsTheLogProcessorOnceAtATime)
{
#ifndef STUB_LOGPROC_PATH
    GTEST_SKIP() << "no stand-in log processor in this build";
#else
    const QString folder = QFileInfo(testsupport::makeTempFolder(QStringLiteral("logproc"))).canonicalFilePath();
    const QString program = folder + QStringLiteral("/agetrim");
    ASSERT_TRUE(QFile::copy(QStringLiteral(STUB_LOGPROC_PATH), program));
    const QString record = folder + QStringLiteral("/runs.txt");
    const QString hold = folder + QStringLiteral("/hold");
    qputenv("ARVO_STUB_LOGPROC_RECORD", QFile::encodeName(record));
    qputenv("ARVO_STUB_LOGPROC_HOLD", QFile::encodeName(hold));
    const auto readRuns = [&] {
        QFile f(record);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };

    CaptureProgram capture;
    frmAVCapture& w = capture.window();
    ASSERT_TRUE(w.Load());
    ASSERT_NE(w.HousekeepingServices(), nullptr);
    w.HousekeepingServices()->LogProcessor().setProgramPath(program);
    CaptureOptionsHost host(w);
    EXPECT_FALSE(host.LogProcessorRunning());

    ASSERT_TRUE(QFile(hold).open(QIODevice::WriteOnly));
    EXPECT_EQ(ManualLogProcStart::Run(host, 5), QStringLiteral("Manual Log Processor Start Successful"));
    const QString once = QStringLiteral("/DEBUG\nSOFTWARE\\Brindle\\Arvo v4\\Capture\n--\n");
    ASSERT_TRUE(testsupport::pollUntil([&] { return readRuns() == once && host.LogProcessorRunning(); }, 20000))
        << readRuns().toStdString();
    EXPECT_EQ(ManualLogProcStart::Run(host, 0), QStringLiteral("Manual Log Processor Start failed.  Was already running."));
    QFile::remove(hold);
    EXPECT_TRUE(testsupport::pollUntil([&] { return !host.LogProcessorRunning(); }, 20000));
    EXPECT_EQ(readRuns(), once);   // the refused start ran nothing

    w.HousekeepingServices()->LogProcessor().setProgramPath(folder + QStringLiteral("/missing/agetrim"));
    EXPECT_EQ(ManualLogProcStart::Run(host, 0), QStringLiteral("Manual Log Processor start failed."));
    qunsetenv("ARVO_STUB_LOGPROC_RECORD");
    qunsetenv("ARVO_STUB_LOGPROC_HOLD");
    w.close();
#endif
}

TEST_F(OptionsWiringTest, LockPasswordHookOpensTheChangeWindowAndCancelGivesStar)
{
    const OptionsWindowHooks hooks = CaptureOptionsWindowHooks();
    ASSERT_TRUE(bool(hooks.changeLockPassword));
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* change = qobject_cast<frmChangePassword*>(QApplication::activeModalWidget());
        seen = change != nullptr;
        if (change)
            change->Cancel->click();
        else if (QWidget* other = QApplication::activeModalWidget())
            other->close();
    });
    EXPECT_EQ(hooks.changeLockPassword(nullptr), QStringLiteral("*"));
    EXPECT_TRUE(seen);
}

}  // namespace
