// The wall clock of a program a test runs, set by the test: the program is started with the
// clock-step module loaded (LD_PRELOAD=ClockStepFile::module(), ARVO_CLOCKSTEP_FILE=path()) and the
// test steps its wall clock forward or back while it runs, as a time server or an administrator
// sets a machine's clock. Monotonic time does not move. Header only; the module is
// testsupport/clockstep.cpp (target arvo_clockstep).
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace testsupport {

class ClockStepFile {
public:
    // Makes (or resets) the offset file at path with no offset.
    explicit ClockStepFile(const QString& path) : m_path(path)
    {
        const QByteArray name = path.toLocal8Bit();
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot make the clock-step file " + name.toStdString());
        const int64_t zero = 0;
        const bool written = ::pwrite(fd, &zero, sizeof zero, 0) == ssize_t(sizeof zero);
        void* m = written ? ::mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        ::close(fd);
        if (m == MAP_FAILED)
            throw std::runtime_error("cannot map the clock-step file " + name.toStdString());
        m_word = static_cast<int64_t*>(m);
    }
    ~ClockStepFile()
    {
        if (m_word)
            ::munmap(m_word, sizeof(int64_t));
    }
    ClockStepFile(const ClockStepFile&) = delete;
    ClockStepFile& operator=(const ClockStepFile&) = delete;

    QString path() const { return m_path; }

    // Sets the program's wall clock on (ms > 0) or back (ms < 0) by ms, at once for every thread.
    void step(int64_t ms) { setOffsetNs(offsetNs() + ms * 1000000); }
    void setOffsetNs(int64_t ns) { std::atomic_ref<int64_t>(*m_word).store(ns, std::memory_order_release); }
    int64_t offsetNs() const { return std::atomic_ref<int64_t>(*m_word).load(std::memory_order_acquire); }

#ifdef ARVO_CLOCKSTEP_MODULE
    // The module to preload.
    static QString module() { return QStringLiteral(ARVO_CLOCKSTEP_MODULE); }
#endif

private:
    QString m_path;
    int64_t* m_word = nullptr;
};

}  // namespace testsupport
