#!/usr/bin/env python3
"""What the players find after the system clock was set while the capture program recorded, and
across a stop and a start: whole processes on the real clock. Not a test: run it by hand.

    bench/clock_steps_players.py BUILD_OR_BIN_FOLDER [--scenarios step30 ntp stopstart hourback] [--seed N]

BUILD_OR_BIN_FOLDER holds the programs measured: harvestor (in bin/ or the folder itself) and avplay
(beside it, or in clientlib/example/ of a build folder). The store is seeded with this build's
arvo-capture-demo and the wall clock moved with this build's clock-step module (ARVO_BUILD_DIR names
this build, default build/), so another build's programs (the figures before a change) run on the
same footing. Each scenario records a frame counter (the virtual input in:ramp:frames: the first
channel is the frame number, wrapping at 16 bits) at 44.1 kHz stereo into 1-minute segments, with
its own store and log folder, its wall clock started two days ago (UTC) at the time given:

step30     from 10:59:40; 30 s back five seconds before the next minute's boundary B; export B-10 s to
           B+5 s (the issue's 10:59:50 to 11:00:05).
ntp        from 10:59:40; steps of 0.5 to 1.5 s, back or forward at random (--seed), every 25 s for
           five minutes; export the 300 s from the first boundary.
stopstart  a run from 09:59:55 to 10:01:10, another from 10:02:25 for about a minute (outputs PCM
           and MP2); export 10:00:50 to 10:02:50 of each output.
hourback   from 11:59:50; an hour back at 12:00:20; stopped at 11:01:10; the range avplay reports and
           seeks to 11:00:30, 11:30:00, 11:59:55, 12:00:10.

An export is checked frame by frame against the counter: the program's wall clock at every moment
is known (when each step was made), so the frame recorded at each wall time is known too, and where
two recordings hold one wall time the one made at the corrected (later) clock is the one expected.
A frame within 50 ms of that place counts as at its place; a frame of the other recording of that
time is "earlier clock"; silence (100 zero frames or more) is a gap. Said: the export's length
against the range, its exit status, what it said, and those counts. The load average goes with
every figure.
"""
import argparse
import array
import datetime
import glob
import mmap
import os
import random
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = 44100
TOLERANCE = int(0.05 * RATE)


def load():
    return ", ".join(f"{x:.1f}" for x in os.getloadavg())


def find_program(folder, name, *subfolders):
    for sub in ("", "bin", *subfolders):
        path = os.path.join(folder, sub, name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return os.path.abspath(path)
    sys.exit(f"no {name} in {folder}")


class Clock:
    """The clock-step module's offset file: nanoseconds added to the program's wall clock."""

    def __init__(self, path):
        with open(path, "wb") as f:
            f.write(struct.pack("=q", 0))
        self._file = open(path, "r+b")
        self._map = mmap.mmap(self._file.fileno(), 8)
        self.path = path
        self.changes = []   # (real time of the change, new offset in seconds)

    def set(self, seconds):
        self._map[:8] = struct.pack("=q", int(round(seconds * 1e9)))
        self.changes.append((time.time(), seconds))

    def offset(self):
        return struct.unpack("=q", self._map[:8])[0] / 1e9

    def program_now(self):
        return time.time() + self.offset()

    def wait_program_time(self, moment):
        """Until the program's wall clock reads moment (epoch seconds)."""
        while self.program_now() < moment:
            time.sleep(min(0.02, max(0.0, moment - self.program_now())))


def epoch_of(day, hhmmss):
    h, m, s = (int(x) for x in hhmmss.split(":"))
    return datetime.datetime.combine(day, datetime.time(h, m, s), tzinfo=datetime.timezone.utc).timestamp()


def text_of(epoch):
    return datetime.datetime.fromtimestamp(epoch, tz=datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S")


def clock_text(epoch):
    t = datetime.datetime.fromtimestamp(epoch, tz=datetime.timezone.utc)
    return t.strftime("%H:%M:%S.") + f"{t.microsecond // 1000:03d}"


class Log:
    """One log with its own store, recorded by runs of the capture program."""

    def __init__(self, folder, programs, outputs):
        self.folder = folder
        self.programs = programs
        self.log_folder = os.path.join(folder, "Log1")
        self.env = dict(os.environ, ARVO_REGISTRY_FILE=os.path.join(folder, "registry.ini"),
                        ARVO_CAPTURE_DATA=os.path.join(folder, "capture-data"),
                        XDG_STATE_HOME=os.path.join(folder, "state"), XDG_DATA_HOME=os.path.join(folder, "data"),
                        XDG_CONFIG_HOME=os.path.join(folder, "config"), XDG_RUNTIME_DIR=os.path.join(folder, "runtime"),
                        ARVO_NO_ALSA_CARDS="1", QT_QPA_PLATFORM="offscreen", TZ="UTC",
                        ARVO_VIRTUAL_DEVICES="in:ramp:frames;out:sink")
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        subprocess.run([programs["seed"], "seed", folder, "BENCH", "bench", "--segments-per-hour", "60", "--logs", "1",
                        "--outputs", outputs], check=True, env=self.env, stdout=subprocess.DEVNULL)
        self.runs = 0

    def began(self):
        count = 0
        for path in glob.glob(os.path.join(self.log_folder, "**", "*.LOG"), recursive=True):
            with open(path, "rb") as f:
                count += f.read().count(b"Recording began")
        return count

    def record(self, clock):
        """Starts a run of the capture program on the clock; returns it once its log records."""
        env = dict(self.env, LD_PRELOAD=self.programs["clockstep"], ARVO_CLOCKSTEP_FILE=clock.path)
        before = self.began()
        proc = subprocess.Popen([self.programs["harvestor"], "/DISABLETIMERS"], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        while self.began() <= before:
            if proc.poll() is not None or time.monotonic() > deadline:
                proc.kill()
                sys.exit(f"the log never began recording (status {proc.poll()})")
            time.sleep(0.05)
        self.runs += 1
        return proc

    @staticmethod
    def stop(proc):
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=300)

    def avplay(self, *args):
        r = subprocess.run([self.programs["avplay"], self.log_folder, *args], env=self.env, capture_output=True,
                           text=True, timeout=600)
        return r.returncode, r.stdout, r.stderr

    def segment_file(self, epoch, letter="a", ext="wav"):
        t = datetime.datetime.fromtimestamp(epoch, tz=datetime.timezone.utc)
        return os.path.join(self.log_folder, t.strftime("%Y%m%d"), t.strftime("%H00"), t.strftime("%H%M%S") + letter + "." + ext)


def first_channel(path):
    """The first channel's 16-bit samples of an audio file (a WAV file read as it is, anything else
    through ffmpeg)."""
    samples = array.array("h")
    if path.endswith(".wav"):
        try:
            with wave.open(path, "rb") as w:
                channels = w.getnchannels()
                samples.frombytes(w.readframes(w.getnframes()))
            return samples[::channels]
        except (wave.Error, EOFError):
            samples = array.array("h")
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-af", "pan=mono|c0=c0", "-"],
                         capture_output=True, check=True).stdout
    samples.frombytes(out)
    return samples


class Timeline:
    """Where each frame of the counter stands on the program's wall clock: the runs (each with its
    counter from 0) and the clock's offset from the real clock over time."""

    def __init__(self):
        self.periods = []     # (wall start, wall end, run, offset)
        self.references = {}  # run: (wall time, counter value there, offset then)

    def add_run(self, run, clock, start_real, end_real):
        changes = [(t, o) for t, o in clock.changes if start_real <= t < end_real]
        before = [o for t, o in clock.changes if t < start_real]
        offset = before[-1] if before else 0.0
        at = start_real
        for t, o in changes:
            self.periods.append((at + offset, t + offset, run, offset))
            at, offset = t, o
        self.periods.append((at + offset, end_real + offset, run, offset))

    def reference(self, run, wall, value):
        period = self.period_at(wall, run)
        self.references[run] = (wall, value, period[3])

    def period_at(self, wall, run=None):
        """The latest period holding a wall time (of a run), or None."""
        found = None
        for p in self.periods:
            if p[0] <= wall < p[1] and (run is None or p[2] == run):
                found = p
        return found

    def periods_at(self, wall):
        return [p for p in self.periods if p[0] <= wall < p[1]]

    def value(self, wall, period):
        ref_wall, ref_value, ref_offset = self.references[period[2]]
        return (ref_value + round((wall - ref_wall + ref_offset - period[3]) * RATE)) % 65536


def off_by(a, b):
    return (a - b + 32768) % 65536 - 32768


def check(samples, start, timeline):
    """Counts of an export's frames from wall time start: at their place, of an earlier clock's
    recording, silent, elsewhere; and the largest lag of those at their place (frames)."""
    counts = {"at place": 0, "earlier clock": 0, "silent": 0, "elsewhere": 0}
    largest = 0
    n = len(samples)
    # Runs of zeros of 100 frames or more are silence.
    silent = bytearray(n)
    i = 0
    while i < n:
        if samples[i] == 0:
            j = i
            while j < n and samples[j] == 0:
                j += 1
            if j - i >= 100:
                silent[i:j] = b"\x01" * (j - i)
            i = j
        else:
            i += 1
    # Between the moments where the periods holding the time change, the expected counters run on.
    cuts = {0, n}
    for p in timeline.periods:
        for edge in p[:2]:
            k = int(round((edge - start) * RATE))
            if 0 < k < n:
                cuts.add(k)
    cuts = sorted(cuts)
    for a, b in zip(cuts, cuts[1:]):
        wall = start + (a + 0.5) / RATE
        covering = timeline.periods_at(wall)
        bases = [timeline.value(start + a / RATE, p) for p in covering]
        for i in range(a, b):
            if silent[i]:
                counts["silent"] += 1
                continue
            if not bases:
                counts["elsewhere"] += 1
                continue
            v = samples[i] - (i - a)
            lag = (v - bases[-1] + 32768) % 65536 - 32768
            if -TOLERANCE <= lag <= TOLERANCE:
                counts["at place"] += 1
                largest = max(largest, abs(lag))
            elif any(abs((v - base + 32768) % 65536 - 32768) <= TOLERANCE for base in bases[:-1]):
                counts["earlier clock"] += 1
            else:
                counts["elsewhere"] += 1
    return counts, largest


def as_filed(log, samples, start):
    """Seconds of an export (from whole second start, output a in PCM) whose frames are the ones a
    file of the log holds at that time (any recording of the segment), and seconds of audio that no
    file holds there: the client's reading of the files, whatever the recorder's placing."""
    files = {}
    for path in glob.glob(os.path.join(log.log_folder, "*", "*", "*a*.wav")):
        name = os.path.basename(path)
        day = os.path.basename(os.path.dirname(os.path.dirname(path)))
        moment = datetime.datetime.strptime(day + name[:6], "%Y%m%d%H%M%S").replace(tzinfo=datetime.timezone.utc)
        files.setdefault(int(moment.timestamp()), []).append(first_channel(path))
    filed = unfiled = 0
    n = len(samples)
    segment = start - start % 60
    while segment < start + n / RATE:
        held = files.get(segment, [])
        first = max(0, (segment - start) * RATE)
        last = min(n, (segment + 60 - start) * RATE)
        offset = (start - segment) * RATE
        for i in range(first, last):
            v = samples[i]
            k = i + offset
            if any(k < len(f) and f[k] == v for f in held):
                if v != 0:
                    filed += 1
            elif v != 0:
                unfiled += 1
        segment += 60
    return filed / RATE, unfiled / RATE


def export(log, start, end, name, *extra):
    path = os.path.join(log.folder, name)
    code, out, err = log.avplay("--at", text_of(start), "--export", path, "--to", text_of(end), "--replace", *extra)
    samples = first_channel(path) if os.path.isfile(path) else []
    said = [line for line in err.splitlines() if line.strip()]
    return code, samples, said


def report(label, log, start, end, timeline, name, *extra):
    code, samples, said = export(log, start, end, name, *extra)
    counts, largest = check(samples, start, timeline)
    asked = round((end - start) * RATE)
    print(f"  {label}: {len(samples) / RATE:.3f} s for {asked / RATE:.0f} s ({len(samples) - asked:+d} frames), "
          f"exit {code}; frames at their wall time (±50 ms) {counts['at place'] / RATE:.2f} s, "
          f"of the earlier clock {counts['earlier clock'] / RATE:.2f} s, silent {counts['silent'] / RATE:.2f} s, "
          f"elsewhere {counts['elsewhere'] / RATE:.2f} s; largest lag at place {largest} frames (load {load()})")
    if not extra:
        filed, unfiled = as_filed(log, samples, int(start))
        print(f"    audio as a file of the log holds it at its time {filed:.2f} s; held by no file at its time "
              f"{unfiled:.2f} s")
    for line in said:
        print(f"    says: {line}")
    return samples


def first_audio_after(samples, from_index):
    """The first frame from from_index on that is not part of a silence."""
    i = from_index
    while i < len(samples):
        if samples[i] != 0:
            j = i
            while j < len(samples) and j < i + 100 and samples[j] != 0:
                j += 1
            if j - i >= 100 or j == len(samples):
                return i
            i = j
        else:
            i += 1
    return None


def start_recording(folder, programs, outputs, day, hhmmss):
    """A log of the given outputs recording in folder, its program's clock set to hhmmss of day."""
    log = Log(folder, programs, outputs)
    clock = Clock(os.path.join(folder, "clock"))
    clock.set(epoch_of(day, hhmmss) - time.time())
    start_real = time.time()
    return log, clock, start_real, log.record(clock)


def step30(programs, day):
    with tempfile.TemporaryDirectory() as folder:
        log, clock, start_real, proc = start_recording(folder, programs, "wav", day, "10:59:40")
        boundary = (int(clock.program_now() + 8) // 60 + 1) * 60
        clock.wait_program_time(boundary - 5)
        clock.set(clock.offset() - 30)
        clock.wait_program_time(boundary + 15)
        Log.stop(proc)
        timeline = Timeline()
        timeline.add_run(0, clock, start_real, time.time())
        timeline.reference(0, boundary, first_channel(log.segment_file(boundary))[0] % 65536)
        print(f"step30: 30 s back at {text_of(boundary - 5)[11:]}; files: {files_of(log)}")
        report(f"export {text_of(boundary - 10)[11:]} to {text_of(boundary + 5)[11:]}", log, boundary - 10,
               boundary + 5, timeline, "step30.wav")


def ntp(programs, day, seed):
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory() as folder:
        log, clock, start_real, proc = start_recording(folder, programs, "wav", day, "10:59:40")
        first = (int(clock.program_now()) // 60 + 1) * 60
        clock.wait_program_time(first)
        first_real = time.time()
        steps = []
        for k in range(12):
            while time.time() < first_real + 12.5 + 25 * k:
                time.sleep(0.02)
            size = rng.uniform(0.5, 1.5) * rng.choice((-1, 1))
            clock.set(clock.offset() + size)
            steps.append(size)
        clock.wait_program_time(first + 306)
        Log.stop(proc)
        timeline = Timeline()
        timeline.add_run(0, clock, start_real, time.time())
        timeline.reference(0, first, first_channel(log.segment_file(first))[0] % 65536)
        names = files_of(log)
        print(f"ntp: steps {', '.join(f'{s:+.2f}' for s in steps)} s every 25 s; {sum('_' in n for n in names)} "
              f"'_n' files of {len(names)}")
        report(f"export {text_of(first)[11:]} + 300 s", log, first, first + 300, timeline, "ntp.wav")


def stopstart(programs, day):
    with tempfile.TemporaryDirectory() as folder:
        log = Log(folder, programs, "wav,mp2")
        clock = Clock(os.path.join(folder, "clock"))
        timeline = Timeline()
        clock.set(epoch_of(day, "09:59:55") - time.time())
        start_real = time.time()
        proc = log.record(clock)
        clock.wait_program_time(epoch_of(day, "10:01:10"))
        Log.stop(proc)
        timeline.add_run(0, clock, start_real, time.time())
        clock.set(epoch_of(day, "10:02:25") - time.time())
        start_real = time.time()
        proc = log.record(clock)
        clock.wait_program_time(epoch_of(day, "10:03:30"))
        Log.stop(proc)
        timeline.add_run(1, clock, start_real, time.time())
        timeline.reference(0, epoch_of(day, "10:00:00"), first_channel(log.segment_file(epoch_of(day, "10:00:00")))[0] % 65536)
        timeline.reference(1, epoch_of(day, "10:03:00"), first_channel(log.segment_file(epoch_of(day, "10:03:00")))[0] % 65536)
        start, end = epoch_of(day, "10:00:50"), epoch_of(day, "10:02:50")
        # Where run 2's first audio stands: its first segment's lead-in silence, then the counter.
        lead_in = first_audio_after(first_channel(log.segment_file(epoch_of(day, "10:02:00"))), 0)
        second = epoch_of(day, "10:02:00") + lead_in / RATE
        print(f"stopstart: run 1 to {clock_text(timeline.periods[0][1])}, run 2 from {clock_text(second)} "
              f"({second - start:.3f} s into the range); files: {files_of(log)}")
        for output, name in (("1", "PCM"), ("2", "MP2")):
            samples = report(f"export 10:00:50 to 10:02:50 of output {output} ({name})", log, start, end, timeline,
                             f"stopstart{output}.wav", "--output", output)
            at = first_audio_after(samples, int((timeline.periods[0][1] - start) * RATE) + RATE // 10)
            if at is None:
                print("    run 2's audio is not in the export")
                continue
            # Where its counter stands against its place over its first two seconds (median).
            lags = []
            for i in range(at + RATE // 10, min(len(samples), at + 2 * RATE)):
                period = timeline.period_at(start + i / RATE, 1)
                if period:
                    lags.append(off_by(samples[i] % 65536, timeline.value(start + i / RATE, period)))
            lags.sort()
            where = f"; its counter lies {lags[len(lags) // 2]} frames off its place (median)" if lags else ""
            print(f"    run 2's first audio at {at / RATE:.3f} s of the export (recorded at {second - start:.3f} s){where}")


def hourback(programs, day):
    with tempfile.TemporaryDirectory() as folder:
        log, clock, start_real, proc = start_recording(folder, programs, "wav", day, "11:59:50")
        clock.wait_program_time(epoch_of(day, "12:00:20"))
        clock.set(clock.offset() - 3600)
        clock.wait_program_time(epoch_of(day, "11:01:10"))
        Log.stop(proc)
        timeline = Timeline()
        timeline.add_run(0, clock, start_real, time.time())
        code, out, err = log.avplay()
        print(f"hourback: an hour back at 12:00:20; files: {files_of(log)}")
        print(f"  {out.splitlines()[0] if out else err.strip()} (exit {code}; load {load()})")
        for moment in ("11:00:30", "11:30:00", "11:59:55", "12:00:10"):
            code, out, err = log.avplay("--at", text_of(epoch_of(day, moment)))
            said = (err.strip() or [line for line in out.splitlines() if line.startswith("position")][0])
            print(f"  seek to {moment}: exit {code}: {said}")


def files_of(log):
    names = []
    for path in sorted(glob.glob(os.path.join(log.log_folder, "*", "*", "*a*.wav"))):
        names.append(os.path.basename(path))
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("programs", help="the build or bin folder whose harvestor and avplay are measured")
    parser.add_argument("--scenarios", nargs="+", choices=["step30", "ntp", "stopstart", "hourback"],
                        default=["step30", "ntp", "stopstart", "hourback"])
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    build_dir = os.path.abspath(os.environ.get("ARVO_BUILD_DIR", os.path.join(ROOT, "build")))
    programs = {
        "harvestor": find_program(args.programs, "harvestor"),
        "avplay": find_program(args.programs, "avplay", "clientlib/example", "../clientlib/example"),
        "seed": find_program(build_dir, "arvo-capture-demo", "demo"),
        "clockstep": find_program(build_dir, "libarvo_clockstep.so", "testsupport"),
    }
    print(f"{programs['harvestor']}, {programs['avplay']}")
    day = (datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(days=2)).date()
    for scenario in args.scenarios:
        if scenario == "ntp":
            ntp(programs, day, args.seed)
        else:
            globals()[scenario](programs, day)
        sys.stdout.flush()


if __name__ == "__main__":
    main()
