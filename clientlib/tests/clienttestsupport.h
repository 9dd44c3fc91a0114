// What the client's tests share: a simulated clock in London time, a recording sink device, an
// event recorder and helpers to run the event loop and read what was played.
#pragma once

#include "avclient/cavclient.h"
#include "avclient/playcontrol.h"
#include "clientlib/src/clientengine.h"
#include "clientlib/tests/fixturelog.h"

#include "platform/clock/clock.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/datetimeutilities.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace clienttest {

inline qint32 day(int y, int m, int d)
{
    return DateTimeUtilities::DaySerial(QDate(y, m, d));
}

// The 16-bit samples of a WAV file an export wrote (empty when it cannot be read).
inline std::vector<qint16> wavSamples(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // An unreadable file and one without a data chunk both give an empty vector, so a test should
    // check the size before it looks at samples.
    const QByteArray all = f.readAll();
    const qsizetype at = all.indexOf("data");
    if (at < 0)
        return {};
    // Skips the four-byte chunk name and the four-byte length after it. The length is not
    // consulted: everything up to the end of the file counts as samples, so with "data" at byte 36
    // they start at byte 44.
    const QByteArray data = all.mid(at + 8);
    // Halving rounds down, so an odd last byte is dropped, and the copy below takes exactly the
    // bytes the vector has room for.
    std::vector<qint16> v(size_t(data.size() / 2));
    std::memcpy(v.data(), data.constData(), v.size() * 2);
    return v;
}

// Notifications without a value worth keeping, and Stopped, share one list in order of arrival, so
// tests can compare their places with indexOf. Progress, operation names and the daylight saving
// question go only to their own lists and can't be found by count or indexOf.
struct Recorder : avclient::IAVClientEvents {
    std::vector<std::string> events;
    std::vector<int> stopped;
    std::vector<int> createProgress;
    std::vector<bool> hourIsStandard;
    std::vector<int> opProgress;
    std::vector<std::string> operations;
    bool cancelCreate = false;
    void Playing() override { events.push_back("Playing"); }
    void Paused() override { events.push_back("Paused"); }
    void Stopped(avclient::avcStopReason r) override
    {
        events.push_back("Stopped");
        stopped.push_back(r);
    }
    void CurrentPositionChange(int32_t, float) override { events.push_back("CurrentPositionChange"); }
    void OpenDay() override { events.push_back("OpenDay"); }
    void LogQualityChanged(int32_t, int16_t) override { events.push_back("LogQualityChanged"); }
    void CreateWavFileProgress(int16_t p, bool& cancel) override
    {
        createProgress.push_back(p);
        // Answered at every progress call, so a test can set cancelCreate beforehand or while the
        // file is being made.
        cancel = cancelCreate;
    }
    // Notes the value offered and leaves it unchanged, which accepts the caller's proposal.
    void useDaylightSaving(bool& standard) override { hourIsStandard.push_back(standard); }
    void CurrentOpProgress(int16_t p) override { opProgress.push_back(p); }
    void CurrentOperation(const std::string& op) override { operations.push_back(op); }
    void LogRangeUpdated() override { events.push_back("LogRangeUpdated"); }
    void LogsAvailable() override { events.push_back("LogsAvailable"); }
    void LogsNotAvailable() override { events.push_back("LogsNotAvailable"); }
    void OutputFormatChange() override { events.push_back("OutputFormatChange"); }
    void ClearMarks() override { events.push_back("ClearMarks"); }
    int count(const std::string& name) const { return int(std::count(events.begin(), events.end(), name)); }
    qsizetype indexOf(const std::string& name) const
    {
        // Finds the first occurrence only; later ones of the same name need a look at events
        // itself.
        const auto it = std::find(events.begin(), events.end(), name);
        return it == events.end() ? -1 : qsizetype(it - events.begin());
    }
};

// Simulated clock (Europe/London), no sound cards, one virtual sink that records what it plays.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        platform::Clock::setTimeZone(QTimeZone("Europe/London"));
        // London is on GMT in January, so noon UTC is also noon on the simulated wall clock.
        platform::Clock::setSimulated(QDateTime(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc()));
        m_dir = testsupport::makeTempFolder();
        m_sink = QDir(m_dir).filePath(QStringLiteral("played.raw"));
        platform::WaveDevices::setDeclarations(QStringLiteral("out:sink:%1").arg(m_sink));
    }
    void TearDown() override
    {
        // Clock and device declarations belong to the whole process, so they are put back for
        // whatever test runs next.
        platform::Clock::setSystem();
        platform::WaveDevices::setDeclarations(QString());
    }
    static void run(qint64 ms, qint64 step = 100)
    {
        for (qint64 t = 0; t < ms; t += step) {
            // The last step is cut to what remains: run(250) advances by 100, 100 and 50 ms. The
            // step must be above zero or the loop would not end.
            platform::Clock::advance(std::min(step, ms - t));
            // Several passes let events that were posted by handlers in one pass be delivered
            // before time moves on.
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
    // Runs simulated time until done() holds; false when it never does within limitMs.
    template <typename Pred>
    static bool runUntil(Pred done, qint64 limitMs)
    {
        // The condition is tested before each step, so one that already holds costs no time. Steps
        // are whole 100 ms, so a limit of 250 can run 300.
        for (qint64 t = 0; t < limitMs && !done(); t += 100)
            run(100);
        return done();
    }
    QByteArray played() const
    {
        QFile f(m_sink);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Frame indexes of PCM bytes of a fixture log.
    static std::vector<qint64> frames(const fixture::FixtureLog& log, const QByteArray& bytes)
    {
        std::vector<qint64> out;
        // Two bytes per sample and channel; the loop's bound leaves out an incomplete frame at the
        // end.
        const int fb = 2 * log.channels();
        for (qsizetype i = 0; i + fb <= bytes.size(); i += fb)
            out.push_back(log.frameOf(bytes.constData() + i));
        return out;
    }
    // Places where the index does not rise by exactly one (mono logs compare 16 bits).
    static std::vector<size_t> breaks(const fixture::FixtureLog& log, const std::vector<qint64>& f)
    {
        std::vector<size_t> out;
        // Masking both sides lets the counter wrap: in mono, 65535 followed by 0 is no break. Each
        // result is the position of the first frame after the jump.
        const qint64 mask = log.channels() == 2 ? 0xFFFFFFFFLL : 0xFFFFLL;
        for (size_t i = 1; i < f.size(); ++i)
            if (((f[i - 1] + 1) & mask) != (f[i] & mask))
                out.push_back(i);
        return out;
    }
    QString m_dir;
    QString m_sink;
};

}  // namespace clienttest
