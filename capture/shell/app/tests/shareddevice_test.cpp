// Two logs recording from one sound card through the program's audio engine, one of them stopped
// in the middle of the record control's block: the leaving log's file ends with the last frame the
// input produced before its stop, and the log that stays records on without a gap or a repeat.
#include "capture/engine/clogrecorder.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/shell/app/captureprogram.h"
#include "capture/shell/audio/audioengine.h"
#include "Common/Components/Streaming/gwaverecord.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "capture/shell/windows/tests/seedcapturelog.h"
#include "platform/clock/clock.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/settingskeys.h"
#include "capture/engine/cevent.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr qint64 kRate = 44100;

// The data chunk of a 16-bit stereo WAV file; empty when there is none.
QByteArray wavData(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    qsizetype at = 12;
    while (at + 8 <= all.size()) {
        quint32 size = 0;
        std::memcpy(&size, all.constData() + at + 4, 4);
        if (all.mid(at, 4) == "data")
            return all.mid(at + 8, qsizetype(size));
        at += 8 + qsizetype(size) + (size & 1);
    }
    return {};
}

// How the data's last `frames` frames differ from the input's frames 0 .. frames - 1 (the frame
// counter on the first channel, its negation on the second): empty when they are those frames.
std::string counterBreak(const QByteArray& data, qint64 frames)
{
    const qint64 held = data.size() / 4;
    if (held < frames)
        return "the file holds " + std::to_string(held) + " frames, fewer than the " + std::to_string(frames) + " recorded";
    const auto sample = [&](qint64 frame, int channel) {
        quint16 v = 0;
        std::memcpy(&v, data.constData() + frame * 4 + channel * 2, 2);
        return v;
    };
    const qint64 first = held - frames;
    for (qint64 i = 0; i < frames; ++i) {
        const quint16 left = sample(first + i, 0);
        const quint16 right = sample(first + i, 1);
        if (left != quint16(i) || quint16(left + right) != 0)
            return "input frame " + std::to_string(i) + " of " + std::to_string(frames) + " is " + std::to_string(left) +
                   "/" + std::to_string(right) + " in the file";
    }
    return {};
}

class SharedDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetCaptureProgram(QStringLiteral("in:ramp:frames"));
        HardwareAPI::ResetTable();
        root = QFileInfo(testsupport::makeTempFolder(QStringLiteral("shareddevice"))).canonicalFilePath();
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0, 1);
        MessageBoxes::SetMsgBoxHandler([](const QString&, int style, const QString&) {
            return (style & 7) == vbYesNo ? int(vbNo) : int(vbOK);
        });
        GeneralUtilities::SetMessageBoxHandler([](const QString&, const QStringList&, const QString&, int) {
            return QStringLiteral("Stop All Loggers and Quit");
        });
        platform::Clock::setSimulated(QDateTime(QDate(2025, 4, 1), QTime(10, 0, 10), QTimeZone::utc()));
    }
    void TearDown() override
    {
        platform::Clock::setSystem();
        MessageBoxes::SetMsgBoxHandler({});
        GeneralUtilities::SetMessageBoxHandler({});
        platform::WaveDevices::useDefaultDeclarations();
    }

    // Moves the clock on in steps of a tenth of a second, the program's events run after each.
    static void run(qint64 ms)
    {
        for (qint64 t = 0; t < ms; t += 100) {
            platform::Clock::advance(std::min<qint64>(100, ms - t));
            QCoreApplication::processEvents();
        }
    }

    QString root;
};

TEST_F(SharedDevice, ALogLeavingADeviceAnotherStillUsesKeepsTheBlockItWasFilling)
{
    testsupport::seedCaptureLog(root, 1);
    testsupport::seedCaptureLog(root, 2);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* leaving = w.Logs().GetLogRecorder(1);
    CLogRecorder* staying = w.Logs().GetLogRecorder(2);
    ASSERT_TRUE(leaving->StartLogging());
    ASSERT_TRUE(staying->StartLogging());
    AudioEngine* engine = w.Audio();
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->LogDevice(1), 1);
    ASSERT_EQ(engine->LogDevice(2), 1);

    // 3.1 s: the input's blocks are a quarter of a second, the stop falls in the middle of one.
    run(3100);
    const QString leavingFile = leaving->CurrentEvent()->OutputFileName(0);
    leaving->StopLogging();
    leaving->WaitUntilStopped();   // the writer closes the file
    EXPECT_EQ(engine->LogDevice(1), -1);
    EXPECT_EQ(engine->RecordControl(1)->Status(), statusRunning) << "the device stopped under the log that stays";
    EXPECT_EQ(counterBreak(wavData(leavingFile), 3100 * kRate / 1000), "") << "the leaving log's file";

    // The log that stays got the leaving log's last part-block too, as one more chunk in order.
    run(2200);
    const QString stayingFile = staying->CurrentEvent()->OutputFileName(0);
    staying->StopLogging();
    staying->WaitUntilStopped();
    EXPECT_EQ(engine->RecordControl(1)->Status(), statusTerminated);
    EXPECT_EQ(counterBreak(wavData(stayingFile), 5300 * kRate / 1000), "") << "the staying log's file";
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

}  // namespace
