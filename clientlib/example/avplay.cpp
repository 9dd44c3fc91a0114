// avplay: a small command-line player showing the client library's public API. It opens a log,
// seeks to a local date and time, plays on a chosen output device, and exports a range to a file.
//
//   avplay LOGFOLDER [--output N] [--at YYYY-MM-DDTHH:MM:SS] [--device N] [--play SECONDS]
//                    [--export FILE --to YYYY-MM-DDTHH:MM:SS [--replace]] [--devices]
//
// --output N plays and exports the log's output N (1 for its first, the files with the letter a,
// 2 for b, ...); an export is written in the first output's production format.
// An export that writes no file ends with exit status 1 and says why; an existing FILE is replaced
// only with --replace. An export shorter than asked (the recorded audio ends before --to) keeps
// its file, says where the audio ends and also ends with exit status 1. So does an export whose
// range holds stretches without recorded audio (the log stopped and started again, the clock was
// set forward): the file holds silence there, every recorded second keeps its time, and each such
// stretch is said.
#include <avclient/cavclient.h>
#include <avclient/eventloop.h>
#include <avclient/playcontrol.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// "2026-01-14T10:05:30" to a local day serial (day 0 = 30 December 1899) and seconds of the day.
std::optional<avclient::SDate> parseMoment(const char* text)
{
    int y, mo, d, h, mi, s;
    if (std::sscanf(text, "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6 || mo < 1 || mo > 12 || d < 1
        || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{y}, std::chrono::month{unsigned(mo)},
                                           std::chrono::day{unsigned(d)}};
    if (!date.ok())
        return std::nullopt;
    const auto base = std::chrono::sys_days{std::chrono::year{1899} / 12 / 30};
    const auto serial = (std::chrono::sys_days{date} - base).count();
    return avclient::SDate{int32_t(serial), float(h * 3600 + mi * 60 + s)};
}

std::string timeText(float seconds)
{
    char b[16];
    const int s = int(seconds);
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return b;
}

// "10:01:10.250 of day 46035": a moment to the millisecond.
std::string preciseMoment(const avclient::SDate& at)
{
    const int64_t ms = std::llround(double(at.Seconds) * 1000.0);
    char b[48];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d.%03d of day %d", int(ms / 3600000), int(ms / 60000 % 60),
                  int(ms / 1000 % 60), int(ms % 1000), int(at.Day));
    return b;
}

struct Events : avclient::IAVClientEvents {
    bool stopped = false;
    void Stopped(avclient::avcStopReason reason) override
    {
        static const char* names[] = {"stopped", "end of the recording", "export", "log closed", "stop marker"};
        std::printf("playback: %s\n", reason >= 0 && reason <= 4 ? names[reason] : "stopped");
        stopped = true;
    }
    void CurrentPositionChange(int32_t day, float time) override { position = timeText(time) + " of day " + std::to_string(day); }
    void CreateWavFileProgress(int16_t pct, bool&) override
    {
        std::printf("\rexport: %3d %%", pct);
        std::fflush(stdout);
    }
    std::string position;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: avplay LOGFOLDER [--output N] [--at YYYY-MM-DDTHH:MM:SS] [--device N] [--play SECONDS]\n"
                 "              [--export FILE --to YYYY-MM-DDTHH:MM:SS [--replace]] [--devices]\n");
    return 2;
}

// Why an export wrote nothing, for a person.
std::string exportFailure(int32_t rc, const char* file, bool replace)
{
    namespace fs = std::filesystem;
    switch (rc) {
    case avclient::avcErrNoAudio:
        return "there is no audio in that range; no file was written";
    case avclient::avcErrStartMarker:
        return "the range begins before the recorded audio";
    case avclient::avcErrEndMarker:
        return "the range ends after the recorded audio";
    case avclient::avcErrFormat:
        return "the audio could not be written in the log's format";
    case avclient::avcLogUnavailable:
        return "the log is not available";
    case avclient::avcErrDestination: {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(file, ec);
        if (!ec && fs::exists(st)) {
            if (!fs::is_regular_file(st) && !fs::is_symlink(st))
                return std::string(file) + " is not a regular file";
            if (!replace)
                return std::string(file) + " exists (--replace replaces it)";
        }
        return std::string("cannot write ") + file;
    }
    default:
        return "error " + std::to_string(rc);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    std::optional<avclient::SDate> at, to;
    int device = 0;
    int output = 1;
    double playSeconds = 0;
    const char* exportFile = nullptr;
    bool replace = false;
    bool listDevices = false;
    for (int i = 2; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--at") && hasValue) {
            if (!(at = parseMoment(argv[++i])))
                return usage();
        } else if (!std::strcmp(argv[i], "--to") && hasValue) {
            if (!(to = parseMoment(argv[++i])))
                return usage();
        } else if (!std::strcmp(argv[i], "--output") && hasValue) {
            output = std::atoi(argv[++i]);
            if (output < 1)
                return usage();
        } else if (!std::strcmp(argv[i], "--device") && hasValue) {
            device = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--play") && hasValue) {
            playSeconds = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--export") && hasValue) {
            exportFile = argv[++i];
        } else if (!std::strcmp(argv[i], "--replace")) {
            replace = true;
        } else if (!std::strcmp(argv[i], "--devices")) {
            listDevices = true;
        } else {
            return usage();
        }
    }

    avclient::EventLoop::ensure();
    Events events;
    avclient::CAVClient client;
    client.setEventSink(&events);
    client.setGlidewavePlay(std::make_shared<avclient::PlayControl>());
    client.setPlaybackBufferLengthMS(250);
    if (listDevices) {
        for (int16_t d = 0; d <= client.WaveNumDevices(); ++d)
            std::printf("%d  %s\n", d, client.WaveDeviceName(d).c_str());
        return 0;
    }
    client.setPlaybackWaveDevice(device);
    client.setArvoPath(argv[1]);
    if (client.ArvoPath().empty()) {
        std::fprintf(stderr, "avplay: %s is no log folder\n", argv[1]);
        return 1;
    }
    if (output != 1) {
        if (output > client.OutputFormatCount()) {
            std::fprintf(stderr, "avplay: the log has %d outputs, no output %d\n", client.OutputFormatCount(), output);
            return 1;
        }
        client.setCurrentOutput(output);
    }
    // A log that has not recorded yet has no range (day -1): that is said rather than shown as a time.
    const auto moment = [](int32_t day, float time) {
        return day < 0 ? std::string("(none yet)") : timeText(time) + " of day " + std::to_string(day);
    };
    if (client.EarliestPositionDate() < 0 && client.LatestPositionDate() < 0)
        std::printf("log \"%s\": nothing recorded yet\n", client.LogName().c_str());
    else
        std::printf("log \"%s\": recorded from %s to %s\n", client.LogName().c_str(),
                    moment(client.EarliestPositionDate(), client.EarliestPositionTime()).c_str(),
                    moment(client.LatestPositionDate(), float(client.LatestPositionTime())).c_str());
    if (at) {
        const int32_t rc = client.SeekAbsolute(at->Day, at->Seconds);
        if (rc != 0) {
            std::fprintf(stderr, "avplay: cannot seek there (%d)\n", rc);
            return 1;
        }
    }
    std::printf("position %s%s\n", timeText(client.CurrentPositionTime()).c_str(),
                client.AudioAvailable() ? "" : " (no audio here)");

    if (exportFile) {
        if (!to) {
            std::fprintf(stderr, "avplay: --export needs --to\n");
            return 2;
        }
        // The range starts at the moment asked for: a seek into a gap stands where the audio before
        // it ends, which is no audio of the range.
        const avclient::SDate from = at ? *at : avclient::SDate{client.CurrentPositionDate(), client.CurrentPositionTime()};
        if (client.SetStart(from.Day, from.Seconds) != 0 || client.SetEnd(to->Day, to->Seconds) != 0) {
            std::fprintf(stderr, "avplay: cannot mark the range\n");
            return 1;
        }
        // The stop marker stays inside the recorded range: a later --to is moved to its end.
        const bool moved = client.EndPositionDate() != to->Day || client.EndPositionTime() != to->Seconds;
        std::optional<avclient::CommonFormat> format;   // the log's own production format
        const int32_t rc = client.CreateWavFile(exportFile, format, 0, replace);
        std::printf("\n");
        std::error_code ec;
        const bool written = std::filesystem::is_regular_file(exportFile, ec);
        const std::vector<avclient::AudioGap> gaps = client.ExportGaps();
        for (const avclient::AudioGap& gap : gaps)
            std::fprintf(stderr, "avplay: no audio was recorded from %s to %s: %s holds silence there\n",
                         preciseMoment(gap.From).c_str(), preciseMoment(gap.To).c_str(), exportFile);
        if (rc == avclient::avcErrEndMarker && written) {
            std::fprintf(stderr, "avplay: exported to %s only up to the end of the recorded audio, before %s\n",
                         exportFile, moment(to->Day, to->Seconds).c_str());
            return 1;
        }
        if (rc != 0) {
            std::fprintf(stderr, "avplay: export failed (%d): %s\n", rc, exportFailure(rc, exportFile, replace).c_str());
            return 1;
        }
        if (moved) {
            std::fprintf(stderr, "avplay: exported to %s only up to %s, where the recorded audio ends, not to %s\n",
                         exportFile, moment(client.EndPositionDate(), client.EndPositionTime()).c_str(),
                         moment(to->Day, to->Seconds).c_str());
            return 1;
        }
        std::printf("exported to %s (%s)\n", exportFile, format ? format->FormatText().c_str() : "");
        if (!gaps.empty())
            return 1;
        (void)client.SetStart(-1, -1);   // unsetting cannot fail with a log open
        (void)client.SetEnd(-1, -1);
    }
    if (playSeconds > 0) {
        if (const int32_t rc = client.StartPlayBack(); rc != 0) {
            std::fprintf(stderr, "avplay: cannot play (%d)\n", rc);
            return 1;
        }
        avclient::EventLoop::runUntil([&] { return events.stopped; }, int(playSeconds * 1000));
        client.StopPlayback();
        std::printf("played up to %s\n", events.position.c_str());
    }
    return 0;
}
