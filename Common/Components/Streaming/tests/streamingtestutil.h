// Shared pieces of the streaming control tests: the simulated clock, event draining and a
// message box catcher.
#pragma once

#include "Common/Components/Streaming/controlmultimedia.h"
#include "Common/Components/Streaming/streamingtypes.h"
#include "platform/clock/clock.h"
#include "platform/wave/wavedevices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

namespace streamingtest {

inline void drain()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

inline void run(qint64 ms, qint64 step = 100)
{
    for (qint64 t = 0; t < ms; t += step) {
        platform::Clock::advance(std::min(step, ms - t));
        drain();
    }
}

template <typename Pred>
bool waitReal(Pred done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return done();
}

// Level events for every block: raised at once (synchronous) or through the level message.
template <typename Control>
void levelsEveryBlock(Control& control, bool synchronous = true)
{
    control.setRaiseAudioLevelEvents(rleAlways);
    control.setSynchronousAudioLevelEvents(synchronous);
}

struct Box {
    QString title;
    QString text;
    bool information;
};

// Simulated clock, no sound cards, captured message boxes.
class StreamingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        platform::Clock::setSimulated(QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc()));
        MultimediaAPI::SetMessageHandler([this](const QString& title, const QString& text, bool information) {
            boxes.push_back({title, text, information});
        });
    }
    void TearDown() override
    {
        MultimediaAPI::SetMessageHandler(nullptr);
        platform::Clock::setSystem();
        platform::WaveDevices::setDeclarations(QString());
    }
    std::vector<Box> boxes;
};

}  // namespace streamingtest
