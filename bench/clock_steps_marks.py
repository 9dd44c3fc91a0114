#!/usr/bin/env python3
"""The capture program's marks and files while its wall clock is set, as whole processes. Not a
test: run it by hand.

    bench/clock_steps_marks.py BIN_FOLDER [--minutes M] [--seed N] [--keep FOLDER]

BIN_FOLDER's harvestor (an earlier build's for the figures before a change) records two logs on the
system clock, offscreen, its wall clock moved by this build's clock-step module as a time server or
an administrator sets a machine's clock (ARVO_BUILD_DIR names this build, default build: its
arvo-capture-demo seeds the store, its port module gives the DLS server a port of the run's own):

  log 1  a frame counter (in:ramp:frames); a DLS client sends it a new text every 7 s;
  log 2  a tone for 24 s, then 6 s of silence, over and over (in:steps); silences marked.

Both 44.1 kHz stereo into PCM WAV, 120 segments an hour. The program starts 80 s before an hour on
its clock. At the hour: eight sets of 30 s, forward and back inside the hour before, across the
hour both ways and inside the hour after, a text sent at once after three of them. Small steps:
for M minutes (default 10), every 10 s, the clock set forward or back by 0.5 to 0.9 s (drawn with
seed N). 45 s more, then SIGTERM.

Figures (with the load):
marks  every record of both logs' system mark files, as they are on the disk. Faults: a record
       outside its hour (start or end not within 0 to 3600 s), one whose end is before its start,
       and one not at its wall time: a record that is no stretch of its text (or of a silence) on
       the program's clock, within 2 s, the stretches split where an hour began and where the clock
       was set (a text open across a set ends where the clock was and goes on at the new time); and
       such a stretch of 4 s or more that no record holds. (The log's own text at its start, which it marks
       too, is held to the first two only.)
drift  at the first segment boundary 5 s or more after the last step: log 1's file for that
       segment begins with the frame captured how long before (-) or after (+) the program's clock
       read the boundary (files behind the clock: +); and the files of both logs longer than a
       segment (the longest, in ms over 30 s).
"""
import argparse
import array
import ctypes
import datetime
import glob
import json
import mmap
import os
import random
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import record_cpu_vs_ffmpeg as cpu  # noqa: E402  (the environment of a private store)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = 44100
SEGMENT_S = 30
HOUR_MS = 3600000
TONE_MS, QUIET_MS = 24000, 6000
TEXT_EVERY_S = 7
TOLERANCE_MS = 2000
# (the program's clock relative to the hour, in s, at which the clock is set; by how many s; a text
# at once after it)
AT_THE_HOUR = [(-40, 30, False), (-5, -30, False), (-20, 30, True), (20, -30, False), (5, -30, True),
               (-5, 30, False), (35, -30, True), (20, 30, False)]
START_BEFORE_HOUR_S = 80


def load():
    return ", ".join(f"{x:.1f}" for x in os.getloadavg())


class ClockStep:
    """The program's wall clock offset: eight bytes of nanoseconds the module maps and reads at every
    call, stored at once (one aligned store)."""

    def __init__(self, path):
        self.path = path
        with open(path, "wb") as f:
            f.write(struct.pack("=q", 0))
        self._fd = os.open(path, os.O_RDWR)
        self._map = mmap.mmap(self._fd, 8)
        self._word = ctypes.c_int64.from_buffer(self._map)
        self.offset_ms = 0

    def set_offset_ms(self, ms):
        self.offset_ms = ms
        self._word.value = ms * 1000000

    def now_ms(self):
        """The program's clock (UTC, ms of the epoch)."""
        return time.time() * 1000.0 + self.offset_ms


class Dls:
    """A playout system's DLS client: logs on to a service and sends texts, each answered."""

    def __init__(self, port, service, password, deadline):
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
                self.pending = b""
                if (self.ask(b"RS_DLS_CLIENT") == b"RS_DLS_SERVER" and self.ask(b"RS_DLS_VERSION 1") == b"OK"
                        and self.ask(b"SERVICE " + service + b"\rPASSWORD " + password) == b"OK"):
                    return
            except OSError:
                pass
            if time.monotonic() > deadline:
                sys.exit("the program's DLS server did not take the log-on")
            time.sleep(0.2)

    def ask(self, line):
        self.sock.sendall(line + b"\r")
        while b"\r" not in self.pending:
            got = self.sock.recv(512)
            if not got:
                raise OSError("closed")
            self.pending += got
        answer, self.pending = self.pending.split(b"\r", 1)
        self.pending = self.pending.lstrip(b"\n")
        return answer

    def send(self, text):
        if self.ask(b"SET_DLS " + text.encode()) != b"OK":
            sys.exit(f"the text {text} was refused")


def hold_port():
    """A port kept out of the system's hands (bound, never listening) for the program's server."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", 0))
    return s


def seed(build_dir, folder, env):
    subprocess.run([os.path.join(build_dir, "bin", "arvo-capture-demo"), "seed", folder, "BENCH", "bench",
                    "--logs", "2", "--outputs", "wav"], check=True, env=env, stdout=subprocess.DEVNULL)
    # Log 2 records the second input (inputs are numbered from 1).
    path = env["ARVO_REGISTRY_FILE"]
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text, count = re.subn(r'(\[[^\]]*\\Logger2\][^\[]*?"Soundcard"=dword:)[0-9a-f]{8}', r"\g<1>00000002", text)
    if count != 1:
        sys.exit("log 2's sound card was not found in the store")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def said(log_folder, text):
    count = 0
    for path in glob.glob(os.path.join(log_folder, "**", "*.LOG"), recursive=True):
        with open(path, "rb") as f:
            count += f.read().count(text)
    return count


class Run:
    def __init__(self, folder, program, build_dir, minutes, seed_value):
        self.folder = folder
        self.logs = [os.path.join(folder, "Log1"), os.path.join(folder, "Log2")]
        env = cpu.ours_env(folder, None)
        env["ARVO_VIRTUAL_DEVICES"] = f"in:ramp:frames;in:steps:50/{TONE_MS},0/{QUIET_MS};out:sink"
        env["TZ"] = "UTC"
        seed(build_dir, folder, env)
        self.port_holder = hold_port()
        port = self.port_holder.getsockname()[1]
        self.clock = ClockStep(os.path.join(folder, "clock"))
        modules = [os.path.join(build_dir, "testsupport", f"libarvo_{m}.so") for m in ("ownport", "clockstep")]
        env.update(LD_PRELOAD=" ".join(modules), ARVO_OWN_PORT_FROM="4000", ARVO_OWN_PORT_TO=str(port),
                   ARVO_CLOCKSTEP_FILE=self.clock.path)
        now = time.time() * 1000.0
        self.hour = (int(now // HOUR_MS) + 2) * HOUR_MS
        self.clock.set_offset_ms(int(self.hour - START_BEFORE_HOUR_S * 1000 - now))
        self.offsets = [(0.0, self.clock.offset_ms)]   # (real ms from which it holds, offset ms)
        self.steps = []                                 # (real ms, ms)
        self.texts = []                                 # (text, real ms sent, real ms answered)
        self.proc = subprocess.Popen([program, "/DISABLETIMERS"], env=env, stdout=subprocess.DEVNULL,
                                     stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        while not all(said(log, b"Arvo Started") for log in self.logs):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.proc.kill()
                sys.exit(f"the logs never started (status {self.proc.poll()})")
            time.sleep(0.05)
        self.dls = Dls(port, b"BENCH", b"bench", time.monotonic() + 60)
        self.next_text = time.monotonic()
        self.minutes = minutes
        self.rng = random.Random(seed_value)

    def text(self):
        sent = time.time() * 1000.0
        name = f"T{len(self.texts) + 1:03d}"
        self.dls.send(name)
        self.texts.append((name, sent, time.time() * 1000.0))
        self.next_text = time.monotonic() + TEXT_EVERY_S

    def wait_until(self, program_ms):
        """Until the program's clock reaches program_ms, a text every 7 s meanwhile."""
        while self.clock.now_ms() < program_ms:
            if time.monotonic() >= self.next_text:
                self.text()
            time.sleep(0.005)

    def step(self, ms):
        real = time.time() * 1000.0
        self.clock.set_offset_ms(self.clock.offset_ms + ms)
        self.steps.append((real, ms))
        self.offsets.append((real, self.clock.offset_ms))

    def run(self):
        for at_s, by_s, text in AT_THE_HOUR:
            self.wait_until(self.hour + at_s * 1000)
            self.step(by_s * 1000)
            if text:
                self.text()
        end = time.monotonic() + self.minutes * 60
        while time.monotonic() < end:
            self.wait_until(self.clock.now_ms() + 10000)
            self.step(self.rng.choice((-1, 1)) * self.rng.randint(500, 900))
        self.last_step_real = self.steps[-1][0]
        self.wait_until(self.clock.now_ms() + 45000)
        self.stop_real = time.time() * 1000.0
        self.load_at_end = load()
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=600)

    SAVED = ("folder", "logs", "hour", "offsets", "steps", "texts", "last_step_real", "stop_real", "load_at_end")

    def save(self):
        """What the run did, for measuring it again (--again)."""
        with open(os.path.join(self.folder, "run.json"), "w") as f:
            json.dump({name: getattr(self, name) for name in self.SAVED}, f)

    @classmethod
    def saved(cls, folder):
        run = cls.__new__(cls)
        with open(os.path.join(folder, "run.json")) as f:
            for name, value in json.load(f).items():
                setattr(run, name, value)
        run.proc = None
        return run

    def offset_at(self, real_ms):
        offset = self.offsets[0][1]
        for since, o in self.offsets:
            if since <= real_ms:
                offset = o
        return offset

    def clock_pieces(self, real_from, real_to):
        """A stretch of real time on the program's clock: split where it was set and where an hour
        began, as (hour start, from ms, to ms)."""
        cuts = [real_from] + [s for s, _ in self.steps if real_from < s < real_to] + [real_to]
        pieces = []
        for a, b in zip(cuts, cuts[1:]):
            o = self.offset_at((a + b) / 2)
            lo, hi = a + o, b + o
            while lo < hi:
                hour = lo // HOUR_MS * HOUR_MS
                top = min(hi, hour + HOUR_MS)
                pieces.append((hour, lo, top))
                lo = top
        return pieces


def mark_records(log_folder):
    """Every record of the log's system mark files: (hour start ms, kind, text, start s, end s)."""
    records = []
    for path in sorted(glob.glob(os.path.join(log_folder, "*", "*", "*.smk"))):
        hour_folder = os.path.dirname(path)
        day = datetime.datetime.strptime(os.path.basename(os.path.dirname(hour_folder)), "%Y%m%d")
        day = day.replace(tzinfo=datetime.timezone.utc)
        hour = int(day.timestamp() * 1000) + int(os.path.basename(hour_folder)[:2]) * HOUR_MS
        with open(path, "rb") as f:
            data = f.read()
        for at in range(0, len(data) - len(data) % 128, 128):
            kind, _, _, start, end, _, text = struct.unpack_from("<i16siffB64s", data, at)
            records.append((hour, kind, text.split(b"\0")[0].decode("latin-1").strip(), start, end))
    return records


def clock_text(ms):
    return datetime.datetime.fromtimestamp(ms / 1000, datetime.timezone.utc).strftime("%H:%M:%S.%f")[:-3]


def count_faults(records, expected):
    """Faults of records against the stretches they should be, both keyed by a name (a text, or
    "silence"): (outside the hour, end before start, not at its wall time, stretches missing), and
    a line for each."""
    outside = backwards = astray = missing = 0
    lines = []
    names = {n for _, n, _, _ in expected}   # the log's own text at its start has no stretch known here
    for hour, name, start, end in records:
        said = f"{name} {start:.2f} s to {end:.2f} s in the hour of {clock_text(hour)}"
        if not (0 <= start <= 3600 and 0 <= end <= 3600):
            outside += 1
            lines.append("outside its hour: " + said)
        if end < start:
            backwards += 1
            lines.append("ends before it starts: " + said)
        a, b = hour + start * 1000, hour + end * 1000
        if name in names and not any(h == hour and n == name and abs(a - p) <= TOLERANCE_MS
                                     and abs(b - q) <= TOLERANCE_MS for h, n, p, q in expected):
            astray += 1
            lines.append("not at its wall time: " + said)
    for hour, name, p, q in expected:
        if q - p < 2 * TOLERANCE_MS:
            continue
        middle = (p + q) / 2
        if not any(h == hour and n == name and hour + s * 1000 <= middle <= hour + e * 1000
                   for h, n, s, e in records):
            missing += 1
            lines.append(f"no record: {name} from {clock_text(p)} to {clock_text(q)}")
    return (outside, backwards, astray, missing), lines


def decode(path):
    """The file's first channel as 16-bit samples (ffmpeg)."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-acodec", "pcm_s16le", "-"],
                         check=True, capture_output=True).stdout
    samples = array.array("h")
    samples.frombytes(out[: len(out) - len(out) % 4])
    return samples[0::2]


def seconds_of(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                         check=True, capture_output=True, text=True).stdout
    return float(out.strip())


def segment_file(log_folder, boundary_ms):
    t = datetime.datetime.fromtimestamp(boundary_ms / 1000, datetime.timezone.utc)
    return os.path.join(log_folder, t.strftime("%Y%m%d"), t.strftime("%H00"), t.strftime("%H%M%S") + "a.wav")


def quiet_start(samples, least):
    """Where the first silence of at least least samples begins after sound, in samples; None."""
    run = 0
    sound = False
    for i, s in enumerate(samples):
        if s == 0:
            run += 1
            if run == least and sound:
                return i - least + 1
        else:
            sound = True
            run = 0
    return None


def measure(run):
    """(DLS faults, silence faults, DLS records, silence records, the boundary measured, log 1's drift
    there in ms or None, files longer than a segment, the longest's excess in s)."""
    o_first = run.offsets[0][1]
    o_last = run.offsets[-1][1]
    # The texts' stretches: from each text's arrival (between its sending and its answer) to the next's.
    expected = []
    texts = run.texts + [(None, run.stop_real, run.stop_real)]
    for (name, sent, answered), (_, next_sent, next_answered) in zip(texts, texts[1:]):
        for hour, p, q in run.clock_pieces((sent + answered) / 2, (next_sent + next_answered) / 2):
            expected.append((hour, name, p, q))
    # Log 2's silences: one found in a segment recorded whole before the first set, then every period.
    first_full = run.hour - 60 * 1000
    least = QUIET_MS * RATE // 1000 - RATE // 10
    at = quiet_start(decode(segment_file(run.logs[1], first_full)), least)
    if at is None:
        sys.exit("no silence of log 2's input found before the first set")
    quiet_real = first_full + at * 1000 / RATE - o_first
    period = TONE_MS + QUIET_MS
    silences = []
    q = quiet_real
    while q < run.stop_real:
        silences += [(hour, "silence", a, b) for hour, a, b in run.clock_pieces(q, min(q + QUIET_MS, run.stop_real))]
        q += period
    dls = [(h, text, s, e) for h, kind, text, s, e in mark_records(run.logs[0]) if kind == 3]
    quiet = [(h, "silence", s, e) for h, kind, _, s, e in mark_records(run.logs[1]) if kind == 1]
    text_faults = count_faults(dls, expected)
    silence_faults = count_faults(quiet, silences)
    with open(os.path.join(run.folder, "expected-marks.txt"), "w") as f:
        for hour, name, p, q in expected + silences:
            f.write(f"{name} {clock_text(p)} {clock_text(q)}\n")

    # Drift at the first boundary 5 s or more after the last set: log 1's first frame there against
    # the frame captured when the program's clock read it (the counter known from a segment recorded
    # whole before the first set), whole wraps of the counter (1.49 s) from where log 2's files put
    # a silence of its input.
    wrap_frames = 65536
    wrap_ms = wrap_frames * 1000 / RATE
    frame0_real = first_full - o_first - (decode(segment_file(run.logs[0], first_full))[0] & 0xFFFF) * 1000 / RATE
    last_set = run.last_step_real + o_last
    segment_ms = SEGMENT_S * 1000
    boundary = (int(last_set + 5000) // segment_ms + 1) * segment_ms
    drift = None
    path = segment_file(run.logs[0], boundary)
    if os.path.exists(path):
        got = decode(path)[0] & 0xFFFF
        want = round((boundary - o_last - frame0_real) * RATE / 1000) % wrap_frames
        drift = ((got - want + wrap_frames // 2) % wrap_frames - wrap_frames // 2) * 1000 / RATE
        quiet_file = segment_file(run.logs[1], boundary)
        at = quiet_start(decode(quiet_file), least) if os.path.exists(quiet_file) else None
        if at is not None:
            seen = boundary + at * 1000 / RATE   # where the files put a silence's start
            real = quiet_real + round((seen - o_last - quiet_real) / period) * period
            coarse = real + o_last - seen        # files behind the clock: +
            drift += round((coarse - drift) / wrap_ms) * wrap_ms
    longest = 0.0
    long_files = 0
    for log in run.logs:
        for wav in glob.glob(os.path.join(log, "*", "*", "*.wav")):
            over = seconds_of(wav) - SEGMENT_S
            if over > 0.005:
                long_files += 1
                longest = max(longest, over)
    return text_faults, silence_faults, len(dls), len(quiet), boundary, drift, long_files, longest


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_folder", nargs="?", help="the folder of the harvestor to run")
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--keep", help="a folder to keep the run's store and logs in")
    parser.add_argument("--again", action="store_true", help="measure the run kept in --keep again, without running")
    args = parser.parse_args()
    if args.again:
        report(Run.saved(args.keep), "measured again")
        return
    build_dir = os.path.abspath(os.environ.get("ARVO_BUILD_DIR", os.path.join(ROOT, "build")))
    cpu.ensure_ffmpeg()
    cpu.build(build_dir, ["arvo-capture-demo", "arvo_clockstep", "arvo_ownport"])
    program = os.path.join(os.path.abspath(args.bin_folder), "harvestor")
    print(f"{program}: {args.minutes:g} minutes of small steps (seed {args.seed}); load at the start {load()}")
    folder = args.keep or tempfile.mkdtemp(prefix="clock-steps-")
    os.makedirs(folder, exist_ok=True)
    run = Run(folder, program, build_dir, args.minutes, args.seed)
    run.run()
    run.save()
    report(run, f"exit status {run.proc.returncode}")


def report(run, how):
    texts, silences, n_texts, n_silences, boundary, drift, long_files, longest = measure(run)
    small = [ms for _, ms in run.steps[len(AT_THE_HOUR):]]
    print(f"marks: {n_texts} DLS records, {n_silences} silence records over {len(AT_THE_HOUR)} sets of 30 s at "
          f"the hour and {len(small)} small steps")
    for what, ((outside, backwards, astray, missing), lines) in (("DLS texts", texts), ("silences", silences)):
        print(f"  {what}: {outside} outside their hour, {backwards} ending before they start, {astray} not at "
              f"their wall time, {missing} stretches with no record: {outside + backwards + astray + missing} faults")
        for line in lines:
            print("    " + line)
    at = datetime.datetime.fromtimestamp(boundary / 1000, datetime.timezone.utc).strftime("%H:%M:%S")
    net = sum(small) / 1000
    shown = "no file for that segment" if drift is None else f"{drift:+.1f} ms"
    print(f"drift: after {len(small)} steps of 0.5-0.9 s (net {net:+.3f} s), log 1's file at {at}: {shown}; "
          f"{long_files} files longer than a segment (longest by {longest * 1000:.0f} ms)")
    print(f"load at the end {run.load_at_end}; {how}; folder {run.folder}")


if __name__ == "__main__":
    main()
