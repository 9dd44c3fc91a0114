// An ALSA capture PCM for tests whose clock runs fast: it produces a sample counter at `speed`
// times real time (default 1.02) and overruns, as a card does, when it is not read in time.
// Every 16-bit sample is the previous one + 1 (wrapping); audio dropped by an overrun leaves a
// gap in the count, so a reader can tell that something was lost. With `drop_ms` it also loses
// that much audio without a word `drop_at` seconds after its start, as some plug-ins do: the
// count jumps over it and the frames simply never come.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace {

struct FastCard {
    snd_pcm_ioplug_t io {};
    int timerFd = -1;
    double speed = 1.02;
    bool running = false;
    timespec start {};
    snd_pcm_uframes_t readAtStart = 0;   // appl_ptr when the clock started
    uint16_t next = 0;                   // the next sample value
    uint64_t startFrame = 0;             // produced frames before this start (counted across overruns)
    double dropAt = -1;                  // seconds after the start; < 0: never
    double dropMs = 0;
    uint64_t delivered = 0;              // frames handed to the reader since the start
    bool jumped = false;
};

uint64_t dropFrame(const FastCard* c)
{
    return uint64_t(c->dropAt * double(c->io.rate) * c->speed);
}

uint64_t dropFrames(const FastCard* c)
{
    return c->dropAt < 0 ? 0 : uint64_t(c->dropMs * double(c->io.rate) / 1000.0);
}

FastCard* card(snd_pcm_ioplug_t* io)
{
    return static_cast<FastCard*>(io->private_data);
}

// Frames produced since start.
uint64_t produced(const FastCard* c)
{
    if (!c->running)
        return 0;
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const double secs = double(now.tv_sec - c->start.tv_sec) + double(now.tv_nsec - c->start.tv_nsec) / 1e9;
    const uint64_t made = uint64_t(secs * double(c->io.rate) * c->speed);
    // The dropped frames are never made: from the drop on the card is that much behind its clock.
    if (dropFrames(c) > 0 && made > dropFrame(c))
        return std::max(dropFrame(c), made - dropFrames(c));
    return made;
}

uint64_t unread(const FastCard* c)
{
    const uint64_t read = c->io.appl_ptr - c->readAtStart;
    const uint64_t made = produced(c);
    return made > read ? made - read : 0;
}

int fastStart(snd_pcm_ioplug_t* io)
{
    FastCard* c = card(io);
    ::clock_gettime(CLOCK_MONOTONIC, &c->start);
    c->readAtStart = io->appl_ptr;
    c->running = true;
    c->delivered = 0;
    c->jumped = false;
    itimerspec tick {{0, 5000000}, {0, 5000000}};
    ::timerfd_settime(c->timerFd, 0, &tick, nullptr);
    return 0;
}

int fastStop(snd_pcm_ioplug_t* io)
{
    FastCard* c = card(io);
    c->running = false;
    itimerspec off {};
    ::timerfd_settime(c->timerFd, 0, &off, nullptr);
    return 0;
}

snd_pcm_sframes_t fastPointer(snd_pcm_ioplug_t* io)
{
    FastCard* c = card(io);
    if (!c->running)
        return 0;
    const uint64_t waiting = unread(c);
    if (waiting > io->buffer_size) {
        // Overrun: what did not fit is gone; the count jumps over it.
        c->next = uint16_t(c->next + (waiting - io->buffer_size) * io->channels);
        return -EPIPE;
    }
    return snd_pcm_sframes_t((io->appl_ptr + waiting) % io->buffer_size);
}

snd_pcm_sframes_t fastTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                               snd_pcm_uframes_t size)
{
    FastCard* c = card(io);
    for (snd_pcm_uframes_t f = 0; f < size; ++f, ++c->delivered) {
        if (dropFrames(c) > 0 && !c->jumped && c->delivered == dropFrame(c)) {
            c->next = uint16_t(c->next + dropFrames(c) * io->channels);
            c->jumped = true;
        }
        for (unsigned ch = 0; ch < io->channels; ++ch) {
            const snd_pcm_channel_area_t& a = areas[ch];
            auto* dst = reinterpret_cast<int16_t*>(static_cast<char*>(a.addr) + (a.first + a.step * (offset + f)) / 8);
            *dst = int16_t(c->next++);
        }
    }
    return snd_pcm_sframes_t(size);
}

int fastPrepare(snd_pcm_ioplug_t* io)
{
    FastCard* c = card(io);
    c->running = false;
    c->readAtStart = io->appl_ptr;
    return 0;
}

int fastPollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents)
{
    FastCard* c = card(io);
    uint64_t ticks = 0;
    if (nfds >= 1 && (pfd[0].revents & POLLIN))
        (void)!::read(c->timerFd, &ticks, sizeof ticks);
    *revents = (c->running && unread(c) >= io->period_size) ? POLLIN : 0;
    if (c->running && unread(c) > io->buffer_size)
        *revents = POLLIN | POLLERR;
    return 0;
}

int fastClose(snd_pcm_ioplug_t* io)
{
    FastCard* c = card(io);
    ::close(c->timerFd);
    delete c;
    return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
    snd_pcm_ioplug_callback_t cb {};
    cb.start = fastStart;
    cb.stop = fastStop;
    cb.pointer = fastPointer;
    cb.transfer = fastTransfer;
    cb.close = fastClose;
    cb.prepare = fastPrepare;
    cb.poll_revents = fastPollRevents;
    return cb;
}();

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(arvofast)
{
    (void)root;
    if (stream != SND_PCM_STREAM_CAPTURE)
        return -EINVAL;
    auto* c = new (std::nothrow) FastCard;
    if (!c)
        return -ENOMEM;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        double v = 0;
        const char* text = nullptr;
        const bool number = snd_config_get_ireal(n, &v) == 0 || (snd_config_get_string(n, &text) == 0 && (v = std::atof(text)) > 0);
        if (!number)
            continue;
        if (std::strcmp(id, "speed") == 0)
            c->speed = v;
        else if (std::strcmp(id, "drop_at") == 0)
            c->dropAt = v;
        else if (std::strcmp(id, "drop_ms") == 0)
            c->dropMs = v;
    }
    c->timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    c->io.version = SND_PCM_IOPLUG_VERSION;
    c->io.name = "test card with a fast clock";
    c->io.callback = &kCallbacks;
    c->io.private_data = c;
    c->io.poll_fd = c->timerFd;
    c->io.poll_events = POLLIN;
    c->io.mmap_rw = 0;
    int err = snd_pcm_ioplug_create(&c->io, name, stream, mode);
    if (err < 0) {
        ::close(c->timerFd);
        delete c;
        return err;
    }
    static const unsigned accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned formats[] = {SND_PCM_FORMAT_S16_LE};
    if ((err = snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_ACCESS, 1, accesses)) < 0
        || (err = snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 256, 65536)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0) {
        snd_pcm_ioplug_delete(&c->io);
        return err;
    }
    *pcmp = c->io.pcm;
    return 0;
}
SND_PCM_PLUGIN_SYMBOL(arvofast);

}  // extern "C"
