// Tells a virtual device how many frames are due: follows platform::Clock, either its
// simulated advance() (exactly the frames of each span) or the real clock through a timer.
#pragma once

#include <QObject>

class QTimer;

namespace platform {

class WavePacer : public QObject {
    Q_OBJECT
public:
    explicit WavePacer(int sampleRate, QObject* parent = nullptr);
    void start();                  // counting resumes from now
    void stop();                   // counting pauses; frames due so far stay due
    void reset();                  // back to 0 frames, stopped
    bool isRunning() const { return m_running; }
    qint64 framesDue() const;      // frames since the first start, while running

signals:
    void due(qint64 totalFrames);

private:
    void update(qint64 nowMs);
    int m_rate;
    QTimer* m_timer;
    bool m_running = false;
    qint64 m_runStartMs = 0;
    qint64 m_accumulatedMs = 0;
};

}  // namespace platform
