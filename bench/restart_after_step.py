#!/usr/bin/env python3
"""The wall clock set back 30 s inside a recorded segment, the capture program killed while it records
the segment's second recording, and started again inside the same segment: what the segment's files
hold afterwards, as FFmpeg reads them. Not a test: run it by hand, once per build.

    bench/restart_after_step.py BIN_FOLDER [--kill-after SECONDS] [--clockstep MODULE] [--keep FOLDER]

BIN_FOLDER holds the build's harvestor and arvo-capture-demo (e.g. build/bin); the conversion tool is
the one that build installs. One log, seeded with arvo-capture-demo: 60 segments an hour, a PCM WAV
and an MP3 output (written through a temporary WAV), 44.1 kHz stereo, recording the frame-counter
input. The program's wall clock (CLOCK_REALTIME, gettimeofday, time; not its monotonic clock) is
moved by the clock-step module (testsupport/clockstep.cpp, target arvo_clockstep; by default this
tree's build/testsupport/libarvo_clockstep.so): it starts 30 s into a minute, is set back 30 s once
its segment holds 40 s, the program is killed (SIGKILL) --kill-after seconds later (default 35: the
second recording then runs past the end of the segment's own file), started again 2 s after that,
and ended in order (SIGTERM) once it has recorded 5 s more. Then, for every file of the segment: its
length (ffprobe), where its audio lies and where silence pads it (ffmpeg's silencedetect, the
counter being loud but for a few ms at each wrap), and the note of where its recorded audio lies
in the hour's information file. The load average is printed with the figures.
"""
import argparse
import configparser
import glob
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import mmap

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEGMENT = 60.0


def load():
    return ", ".join(f"{x:.1f}" for x in os.getloadavg())


class ClockStep:
    """The offset file the module reads: a signed 64-bit count of nanoseconds, mapped shared."""

    def __init__(self, path):
        self.path = path
        with open(path, "wb") as f:
            f.write(struct.pack("<q", 0))
        self.fd = os.open(path, os.O_RDWR)
        self.map = mmap.mmap(self.fd, 8)

    def offset_ms(self):
        return struct.unpack("<q", self.map[:8])[0] // 1000000

    def set_ms(self, ms):
        self.map[:8] = struct.pack("<q", int(ms) * 1000000)

    def program_seconds(self):
        """The program's wall clock, in seconds since the epoch."""
        return time.time() + self.offset_ms() / 1000.0


def environment(folder, module, offset_file):
    env = dict(os.environ, ARVO_REGISTRY_FILE=os.path.join(folder, "registry.ini"),
               ARVO_CAPTURE_DATA=os.path.join(folder, "capture-data"), XDG_STATE_HOME=os.path.join(folder, "state"),
               XDG_DATA_HOME=os.path.join(folder, "data"), XDG_CONFIG_HOME=os.path.join(folder, "config"),
               XDG_RUNTIME_DIR=os.path.join(folder, "runtime"), ARVO_NO_ALSA_CARDS="1", QT_QPA_PLATFORM="offscreen",
               ARVO_VIRTUAL_DEVICES="in:ramp:frames;out:sink", LD_PRELOAD=module, ARVO_CLOCKSTEP_FILE=offset_file)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            sys.exit(f"gave up waiting for {what}")
        time.sleep(0.05)


def action_logs(log):
    text = ""
    for path in glob.glob(os.path.join(log, "**", "*.LOG"), recursive=True):
        with open(path, "rb") as f:
            text += f.read().decode("latin-1")
    return text


def ffprobe_seconds(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                       capture_output=True, text=True)
    try:
        return float(r.stdout.strip())
    except ValueError:
        return None


def silences(path, length):
    """(start, end) of every stretch of silence of a quarter second or more, as ffmpeg finds it."""
    r = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-i", path, "-af", "silencedetect=n=0.006:d=0.25", "-f",
                        "null", "-"], capture_output=True, text=True)
    starts = [float(x) for x in re.findall(r"silence_start: ([-0-9.e]+)", r.stderr)]
    ends = [float(x) for x in re.findall(r"silence_end: ([-0-9.e]+)", r.stderr)]
    ends += [length] * (len(starts) - len(ends))
    return [(max(0.0, s), e) for s, e in zip(starts, ends)]


def note_of(inf, name):
    if not inf:
        return None
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str.lower
    with open(inf, encoding="latin-1") as f:
        parser.read_string(f.read())
    key = os.path.splitext(name)[0].lower()
    for section in parser.sections():
        if section.lower() == "recordings" and key in parser[section]:
            return parser[section][key]
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("bin_folder")
    parser.add_argument("--clockstep", default=os.path.join(ROOT, os.environ.get("ARVO_BUILD_DIR", "build"), "testsupport",
                                                            "libarvo_clockstep.so"))
    parser.add_argument("--kill-after", type=float, default=35.0, help="seconds from the step to the kill (at most 40)")
    parser.add_argument("--keep", help="copy the log folder here afterwards")
    args = parser.parse_args()
    if not os.path.isfile(args.clockstep):
        sys.exit(f"no clock-step module at {args.clockstep} (build the target arvo_clockstep)")
    bins = os.path.abspath(args.bin_folder)

    with tempfile.TemporaryDirectory(prefix="restart-after-step-") as folder:
        clock = ClockStep(os.path.join(folder, "clockstep"))
        env = environment(folder, os.path.abspath(args.clockstep), clock.path)
        subprocess.run([os.path.join(bins, "arvo-capture-demo"), "seed", folder, "BENCH", "bench", "--segments-per-hour", "60",
                        "--outputs", "wav,mp3"], env=env, check=True, stdout=subprocess.DEVNULL)
        log = os.path.join(folder, "Log1")
        # The program's clock begins 30 s into a minute (its segment).
        clock.set_ms(((30.0 - time.time() % SEGMENT) % SEGMENT) * 1000)
        position = lambda: clock.program_seconds() % SEGMENT

        def run():
            return subprocess.Popen([os.path.join(bins, "harvestor"), "/DEBUG"], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)

        program = run()
        wait_for(lambda: "Recording began" in action_logs(log), 120, "the first run's recording")
        wait_for(lambda: position() >= 40, 90, "40 s of the segment")
        segment_start = clock.program_seconds() // SEGMENT * SEGMENT
        clock.set_ms(clock.offset_ms() - 30000)
        stepped = position()
        print(f"clock set back 30 s at {stepped + 30:.1f} s of the segment, to {stepped:.1f} s")
        kill_at = time.monotonic() + min(args.kill_after, 40.0)
        wait_for(lambda: time.monotonic() >= kill_at, 60, "the kill's moment")
        program.send_signal(signal.SIGKILL)
        program.wait()
        print(f"killed at {position():.1f} s of the segment")
        restart_at = time.monotonic() + 2
        wait_for(lambda: time.monotonic() >= restart_at, 10, "2 s after the kill")
        began = action_logs(log).count("Recording began")
        print(f"started again at {position():.1f} s of the segment")
        program = run()
        wait_for(lambda: action_logs(log).count("Recording began") > began, 120, "the restart's recording")
        stop_at = time.monotonic() + 5
        wait_for(lambda: time.monotonic() >= stop_at, 10, "5 s of the restart's recording")
        print(f"ended in order at {position():.1f} s of the segment")
        program.send_signal(signal.SIGTERM)
        program.wait(300)

        stamp = time.gmtime(segment_start - time.timezone)   # stored time: the zone's standard time all year
        hour = os.path.join(log, time.strftime("%Y%m%d", stamp), time.strftime("%H00", stamp))
        stem = time.strftime("%H%M%S", stamp)
        infs = glob.glob(os.path.join(hour, "*.INF")) + glob.glob(os.path.join(hour, "*.inf"))
        print(f"\nsegment {stem}, its files (load {load()}):")
        for path in sorted(glob.glob(os.path.join(hour, stem + "*")) + glob.glob(os.path.join(hour, "." + stem + "*"))):
            name = os.path.basename(path)
            length = ffprobe_seconds(path)
            if length is None:
                print(f"  {name}: not read by ffprobe")
                continue
            quiet = silences(path, length)
            audio, at = [], 0.0
            for s, e in quiet:
                if s > at:
                    audio.append((at, s))
                at = e
            if at < length:
                audio.append((at, length))
            show = lambda spans: " ".join(f"{s:.1f}-{e:.1f}" for s, e in spans) or "none"
            print(f"  {name}: {length:.2f} s; audio {show(audio)}; silence {show(quiet)}; "
                  f"note: {note_of(infs[0] if infs else None, name) or 'none'}")
        if args.keep:
            shutil.copytree(log, args.keep, dirs_exist_ok=True)


if __name__ == "__main__":
    main()
