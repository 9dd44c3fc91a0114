// Test helpers for the hardware manager: a pseudo-terminal standing in for a serial port, a
// recorder that notes the line changes it is told of, and the simulated clock.
#pragma once

#include "testsupport/polling.h"
#include "capture/engine/clogrecorder.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "shared/logmodel/cstream.h"
#include "platform/clock/clock.h"
#include "platform/dio/dio.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/logmodel/clog.h"
#include "shared/logtypes/chardwareline.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimeZone>

#include <functional>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace hwtest {

// The card's end of a serial line: the master side of a pseudo-terminal whose slave is the port.
class Pty {
public:
    Pty()
    {
        char name[256] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) {
            m_path = QString::fromLocal8Bit(name);
            termios tio{};
            tcgetattr(m_slave, &tio);
            cfmakeraw(&tio);
            tcsetattr(m_slave, TCSANOW, &tio);
            fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~Pty()
    {
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }
    bool ok() const { return m_master >= 0; }
    QString path() const { return m_path; }
    void write(const QByteArray& bytes)
    {
        qsizetype at = 0;
        QDeadlineTimer deadline(10000);
        while (at < bytes.size() && !deadline.hasExpired()) {
            const ssize_t n = ::write(m_master, bytes.constData() + at, size_t(bytes.size() - at));
            if (n > 0)
                at += n;
            else
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);   // the port drains it
        }
    }
    // Everything the port has sent so far and not yet taken.
    QByteArray take()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            m_received.append(buf, n);
        }
        QByteArray out = m_received;
        m_received.clear();
        return out;
    }
    // Collects what the port sends until it holds expected (events run meanwhile).
    QByteArray takeUntil(const QByteArray& expected, int ms = 5000)
    {
        QByteArray got;
        testsupport::pollUntil([&] {
            got += take();
            return got.contains(expected);
        }, ms);
        return got;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QByteArray m_received;
};

// Points serial port number n at a device.
inline void mapSerialPort(int n, const QString& device)
{
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\SerialPorts"),
                                QStringLiteral("COM%1").arg(n), device);
}

// A running log whose recorder marks lines 1 to 16 of every unit and notes each line it is told
// about (line id, active).
struct MarkingRecorder {
    CLogRecorder recorder;
    std::vector<std::pair<int, bool>> changes;

    MarkingRecorder()
    {
        recorder.Stream()->Running = true;
        for (int unit = 1; unit <= 3; ++unit)
            for (int line = 1; line <= 16; ++line) {
                const int index = (unit - 1) * 100 + line - 1;
                recorder.Log()->HardwareLines(index)->setIsLogged(true);
                recorder.Log()->HardwareLines(index)->setSequenceNo(qint16(index + 1));
            }
        QObject::connect(&recorder, &CLogRecorder::SetHardwareLine,
                         [this](qint16 id, qint32, bool active) { changes.push_back({id, active}); });
    }
    ~MarkingRecorder() { recorder.Stream()->Running = false; }
};

inline void startClock(const QTime& time)
{
    platform::Clock::setTimeZone(QTimeZone::utc());
    platform::Clock::setSimulated(QDateTime(QDate(2026, 3, 2), time, QTimeZone::utc()));
}

// Every test starts from an empty table, no virtual cards and the simulated clock.
class HardwareFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        HardwareAPI::ResetTable();
        platform::VirtualDio::removeAll();
        startClock(QTime(10, 0, 0));
    }
    void TearDown() override
    {
        HardwareAPI::ResetTable();
        HardwareCards::LoadHardwareCards();   // no keys: no heartbeat line
        platform::VirtualDio::removeAll();
        platform::Clock::setSystem();
    }
    // A unit of a type with its line counts, lines 1..inputs inputs and the rest outputs.
    static HardwareUnit& makeUnit(int n, qint32 type, int inputs = -1)
    {
        HardwareUnit& unit = HardwareAPI::Unit(n);
        unit.CardType = type;
        HardwareAPI::RefreshUnitPortCounts(unit, true);
        if (inputs >= 0)
            for (int line = 1; line <= unit.TotalLines && line <= 100; ++line)
                unit.Lines[size_t(line)].PortType = line <= inputs ? 0 : 1;
        for (int line = 1; line <= 100; ++line)
            unit.Lines[size_t(line)].PortActiveLow = 0;
        return unit;
    }
};

}  // namespace hwtest
