// A studio's signal for a real-time capture test: a JACK client of the test's own that plays a
// frame counter on two ports, the frames it has played so far: the first port its low 16 bits, the
// second its high 16 bits, each a 16-bit sample (float k / 32768, which alsa-lib's conversion to
// 16 bits gives back exactly). A frame of the recording thus tells which of the counter's frames it
// is, and the client keeps when each of its cycles ran on the system's clock: a cycle's frames are
// all there by the time its callback runs. A server that falls behind the system's clock (a cycle
// it could not run in time) makes the frames after it later than frame 0's time and their number
// say, so each cycle's time is kept.
#pragma once

#include <jack/jack.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <time.h>

namespace jacktest {

class JackCounter {
public:
    JackCounter(const QString& server, const QString& name, int rate) : m_name(name), m_rate(rate)
    {
        jack_status_t status{};
        m_client = jack_client_open(name.toUtf8().constData(),
                                    jack_options_t(JackNoStartServer | JackServerName | JackUseExactName), &status,
                                    server.toUtf8().constData());
        if (!m_client) {
            m_problem = QStringLiteral("cannot open a JACK client on %1 (status 0x%2)").arg(server).arg(int(status), 0, 16);
            return;
        }
        m_ports[0] = jack_port_register(m_client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        m_ports[1] = jack_port_register(m_client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!m_ports[0] || !m_ports[1] || jack_set_process_callback(m_client, &JackCounter::process, this) != 0 ||
            jack_activate(m_client) != 0)
            m_problem = QStringLiteral("cannot register and activate the counter's ports");
    }
    ~JackCounter()
    {
        if (m_client)
            jack_client_close(m_client);
    }
    JackCounter(const JackCounter&) = delete;
    JackCounter& operator=(const JackCounter&) = delete;

    QString problem() const { return m_problem; }
    // Port n (1, 2) as a PCM names it.
    QString port(int n) const { return m_name + QStringLiteral(":out_") + QString::number(n); }
    // When frame was captured, in microseconds of the epoch: its cycle's callback less the frames
    // after it in the cycle, or a callback of the next 100 ms that puts it earlier (one that ran on
    // time where the cycle's own ran late). Empty when no cycle of the run holds the frame.
    std::optional<qint64> capturedUs(qint64 frame) const
    {
        const size_t count = std::min(m_cycleCount.load(), kMostCycles);
        size_t lo = 0;
        size_t hi = count;
        while (lo < hi) {   // the first cycle that ends after the frame
            const size_t mid = (lo + hi) / 2;
            if (qint64(m_cycles[mid].first) + m_cycles[mid].frames <= frame)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == count || qint64(m_cycles[lo].first) > frame)
            return std::nullopt;
        const qint64 window = qint64(m_rate / 10);
        qint64 best = std::numeric_limits<qint64>::max();
        for (size_t c = lo; c < count && qint64(m_cycles[c].first) <= frame + window; ++c) {
            const qint64 after = qint64(m_cycles[c].first) + m_cycles[c].frames - frame;
            best = std::min(best, m_cycles[c].callbackUs - qint64(std::llround(double(after) * 1e6 / m_rate)));
        }
        return best;
    }
    // The frame a recorded frame's two samples name.
    static qint64 frameOf(qint16 low, qint16 high) { return qint64(quint16(high)) << 16 | quint16(low); }

private:
    static int process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<JackCounter*>(arg);
        // Its own count, not the server's frame time: a callback that runs as the server begins its
        // next cycle would read that cycle's time and play the same frames twice.
        const jack_nframes_t first = self->m_next;
        self->m_next += frames;
        auto* low = static_cast<float*>(jack_port_get_buffer(self->m_ports[0], frames));
        auto* high = static_cast<float*>(jack_port_get_buffer(self->m_ports[1], frames));
        for (jack_nframes_t i = 0; i < frames; ++i) {
            const quint32 f = first + i;
            low[i] = float(qint16(quint16(f & 0xFFFF))) / 32768.0f;
            high[i] = float(qint16(quint16(f >> 16))) / 32768.0f;
        }
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const qint64 nowUs = qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
        const size_t n = self->m_cycleCount.load();
        if (n < kMostCycles) {   // room kept before the run: nothing is allocated in the callback
            self->m_cycles[n] = Cycle{first, frames, nowUs};
            self->m_cycleCount.store(n + 1);
        }
        return 0;
    }

    struct Cycle {
        jack_nframes_t first = 0;
        jack_nframes_t frames = 0;
        qint64 callbackUs = 0;
    };
    static constexpr size_t kMostCycles = size_t(1) << 16;   // over 25 minutes of 1,024-frame cycles at 44.1 kHz

    QString m_name;
    double m_rate;
    jack_nframes_t m_next = 0;   // the callback's alone
    std::unique_ptr<Cycle[]> m_cycles = std::make_unique<Cycle[]>(kMostCycles);
    std::atomic<size_t> m_cycleCount{0};
    QString m_problem;
    jack_client_t* m_client = nullptr;
    jack_port_t* m_ports[2] = {nullptr, nullptr};
};

}  // namespace jacktest
