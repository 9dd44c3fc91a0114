// A player application that knows the client library only by its installed headers: it opens a
// log, plays five seconds on the first output device and exports a range.
// Arguments: log folder, export file, file the sink device records into.
#include <avclient/cavclient.h>
#include <avclient/eventloop.h>
#include <avclient/playcontrol.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

struct Events : avclient::IAVClientEvents {
    int playing = 0;
    void Playing() override { ++playing; }
};

int fail(const char* what)
{
    std::fprintf(stderr, "host: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return fail("usage: avclient_host <log folder> <export file> <sink file>");
    avclient::EventLoop::ensure();
    Events events;
    avclient::CAVClient client;
    client.setEventSink(&events);
    client.setGlidewavePlay(std::make_shared<avclient::PlayControl>());
    client.setPlaybackBufferLengthMS(250);
    client.setArvoPath(argv[1]);
    if (client.ArvoPath().empty())
        return fail("the log did not open");
    const int32_t day = client.EarliestPositionDate();
    const float start = client.EarliestPositionTime();
    if (client.SeekAbsolute(day, start) != 0 || !client.AudioAvailable())
        return fail("no audio at the start of the log");
    if (client.StartPlayBack() != 0)
        return fail("playback did not start");
    // Five seconds of playing, then the sink holds them (it plays at the real clock's pace).
    const auto played = [&] {
        std::error_code ec;
        const auto size = std::filesystem::file_size(argv[3], ec);
        return ec ? 0 : size;
    };
    avclient::EventLoop::runUntil([&] { return played() >= 5 * 176400; }, 20000);
    client.StopPlayback();
    if (events.playing != 1 || played() < 5 * 176400)
        return fail("the device did not play five seconds");
    if (client.SetStart(day, start + 2) != 0 || client.SetEnd(day, start + 12) != 0)
        return fail("the range could not be marked");
    std::optional<avclient::CommonFormat> format;
    if (client.CreateWavFile(argv[2], format) != 0 || !format || format->FormatType != 2)
        return fail("the export failed");
    if (std::filesystem::file_size(argv[2]) < 10 * 176400)
        return fail("the export is short");
    std::printf("host: played %llu bytes, exported %llu bytes\n", static_cast<unsigned long long>(played()),
                static_cast<unsigned long long>(std::filesystem::file_size(argv[2])));
    return 0;
}
