// A log window's logic set up as the main window would: a test parent with a record control on a
// virtual tone device, a log recording WAV into a sandbox folder, and the simulated clock.
#pragma once

#include "Common/Components/DlsLink/tests/nettestutil.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "capture/engine/tests/formats.h"
#include "capture/engine/tests/recorderhost.h"
#include "capture/shell/logwindow/core/logcontrol.h"
#include "capture/shell/logwindow/core/tests/testlogcontrolparent.h"
#include "shared/logmodel/cstream.h"
#include "platform/clock/clock.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <memory>

inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(QStringLiteral("; ")).toStdString() << ']'; }

namespace logwindowtest {

// A list as one line for failure messages.
inline std::string str(const QStringList& l) { return l.join(QStringLiteral("; ")).toStdString(); }

class LogWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_zone = platform::Clock::timeZone();
        platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440@50;in:ramp"));
        HardwareAPI::ResetTable();
        ASSERT_TRUE(enginetest::startClockStored("UTC", QDate(2026, 3, 2), QTime(10, 0, 5)));
        m_folder = testsupport::makeTempFolder(QStringLiteral("logwindow"));
        parent.addDevice(1);
        parent.addDevice(2);
        control = std::make_unique<LogControl>();
        parent.recorderOf = [this](qint16 n) { return control && control->logNum() == n ? control->Logger() : nullptr; };
        control->setParentForm(&parent);
        control->Load();
        setUpLog(*control, 1);
    }
    void TearDown() override
    {
        GeneralUtilities::SetMessageBoxHandler({});
        if (control)
            control->Unload();
        control.reset();
        platform::Clock::setSystem();
        platform::Clock::setTimeZone(m_zone);
        platform::WaveDevices::useDefaultDeclarations();
        HardwareAPI::ResetTable();
        HardwareCards::LoadHardwareCards();
    }

    // Loads a log's settings as the main window's add-log path does: number, name, folder, a WAV output.
    void setUpLog(LogControl& c, qint16 number)
    {
        CLogRecorder& r = *c.Logger();
        r.Log()->setlogNum(number);
        r.Stream()->setLogNum(number);
        r.Log()->setName(QStringLiteral("Studio %1").arg(number));
        r.Log()->ZIRServiceName = QStringLiteral("STUDIO-SVC");
        r.Log()->setZIRServicePassword(QStringLiteral("svcpw"));
        r.Stream()->setSampleRate(8000);
        r.Stream()->setChannels(1);
        r.Stream()->setChannelMode(2);
        r.Stream()->setLogPath(m_folder + QStringLiteral("/log%1").arg(number));
        CLog& log = *r.Log();
        log.setOutputFormatCount(1);
        const auto output = log.AudioFormat(0);
        for (int period = 0; period < ClogPeriods::kPeriodCount; ++period)
            output->setPeriod(period, enginetest::wavFormat(8000, 1));
        r.Stream()->setSoundCardDevNum(0);   // a fresh stream may already hold 1: raise the change
        r.Stream()->setSoundCardDevNum(1);
        r.Stream()->setEnabled(true);
    }

    // Moves the clock on second by second, letting the record controls hand over their audio.
    void run(int seconds)
    {
        for (int s = 0; s < seconds; ++s) {
            platform::Clock::advance(1000);
            enginetest::drain();
            settle();
        }
    }
    // Until the log's writer has written what it was given.
    void settle()
    {
        if (control && control->Logger()) {
            EXPECT_TRUE(testsupport::pollUntil([this] { return !control->Logger()->Busy(); }, 60000));
        }
    }

    // Total bytes of the log's WAV files, the one being written included.
    qint64 wavBytes(qint16 number) const
    {
        qint64 total = 0;
        QDirIterator it(m_folder + QStringLiteral("/log%1").arg(number), {QStringLiteral("*.wav"), QStringLiteral(".*.wav.part")},
                        QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            total += QFileInfo(it.next()).size();
        return total;
    }

    // Answers every CustomMessageBox with this button and records the questions.
    void answerBoxes(const QString& button)
    {
        GeneralUtilities::SetMessageBoxHandler(
            [this, button](const QString& prompt, const QStringList& buttons, const QString& title, int style) {
                boxes << prompt + QStringLiteral(" | ") + buttons.join(QLatin1Char('|')) + QStringLiteral(" | ") +
                             title + QStringLiteral(" | ") + QString::number(style);
                return button;
            });
    }

    TestLogControlParent parent;
    std::unique_ptr<LogControl> control;
    QStringList boxes;
    QString m_folder;
    QTimeZone m_zone;
};

}  // namespace logwindowtest
