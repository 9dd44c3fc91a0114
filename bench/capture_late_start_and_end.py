#!/usr/bin/env python3
"""The capture program started late in its hour-long segments and ended by SIGTERM, as a whole
process. Not a test: run it by hand.

    bench/capture_late_start_and_end.py [--measure memory sigterm] [--logs N] [--program PATH] [--input WAV]

Both measurements run harvestor, offscreen, on a seeded settings store (arvo-capture-demo seed), on
its simulated clock (ARVO_BENCH_SIMULATED_RUN) from 10:59:00 of today, recording the CPU script's
WAV file of tones and noise through the virtual file player. Its hour-long segments began at
10:00:00: every file begins with 59 minutes of silence up to the first buffer.

memory   N logs (default 4) x 6 outputs: PCM WAV, IMA ADPCM WAV, MP3 128 kbit/s, MP2 192 kbit/s, Ogg
         Vorbis 128 kbit/s, WMA 128 kbit/s, 44.1 kHz stereo (the program writes MP3 and WMA through
         temporary WAVs). The peak resident set of the program (VmHWM in /proc/<pid>/status, read
         every 20 ms until it ends), which it reaches while it pads the segments' files; it is ended
         by SIGTERM three seconds after every log has said its recording began.
sigterm  N logs x 2 outputs, MP3 and WMA as above: the wall time from SIGTERM, sent as soon as every
         log has said its recording began, to the end of the program. Each output's temporary WAV
         then holds the hour's first 59 minutes, so each conversion takes long.

--program runs another build's harvestor (the figures before a change; the seeding stays this
build's); ARVO_BUILD_DIR names this build's folder (default: build). The load average is printed
with every figure.
"""
import argparse
import datetime
import glob
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import record_cpu_vs_ffmpeg as cpu  # noqa: E402  (the shared input and environment)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUTS = {"memory": "wav,ima,mp3,mp2,ogg,wma", "sigterm": "mp3,wma"}


def load():
    return ", ".join(f"{x:.1f}" for x in os.getloadavg())


def peak_kb(pid):
    """VmHWM of a living process in KB; None once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def began_everywhere(folder, logs):
    """Whether every log's action logs say its recording began."""
    for n in range(1, logs + 1):
        said = False
        for path in glob.glob(os.path.join(folder, f"Log{n}", "**", "*.LOG"), recursive=True):
            with open(path, "rb") as f:
                if b"Recording began" in f.read():
                    said = True
                    break
        if not said:
            return False
    return True


def hidden_wavs(folder):
    return len(glob.glob(os.path.join(folder, "Log*", "**", ".*.wav"), recursive=True))


def run(build_dir, program, measure, logs, wav):
    with tempfile.TemporaryDirectory() as folder:
        env = cpu.ours_env(folder, wav)
        subprocess.run([os.path.join(build_dir, "bin", "arvo-capture-demo"), "seed", folder, "BENCH", "bench",
                        "--segments-per-hour", "1", "--logs", str(logs), "--outputs", OUTPUTS[measure]],
                       check=True, env=env, stdout=subprocess.DEVNULL)
        today = datetime.date.today().isoformat()
        env["ARVO_BENCH_SIMULATED_RUN"] = f"{today}T10:59:00/86400"
        proc = subprocess.Popen([program, "/DISABLETIMERS"], env=env, stdout=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL)
        peak = 0
        deadline = time.monotonic() + 600
        while not began_everywhere(folder, logs):
            if proc.poll() is not None or time.monotonic() > deadline:
                proc.kill()
                sys.exit(f"{measure}: the logs never began recording (status {proc.poll()})")
            peak = max(peak, peak_kb(proc.pid) or 0)
            time.sleep(0.02)
        if measure == "memory":
            until = time.monotonic() + 3
            while time.monotonic() < until:
                peak = max(peak, peak_kb(proc.pid) or 0)
                time.sleep(0.02)
        load_at_signal = load()
        sent = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        while proc.poll() is None:
            peak = max(peak, peak_kb(proc.pid) or 0)
            time.sleep(0.02)
        took = time.monotonic() - sent
        left = hidden_wavs(folder)
    if measure == "memory":
        print(f"memory: {logs} logs x 6 outputs started at 10:59:00 of hour-long segments: peak resident set "
              f"{peak / 1024:.1f} MB (load {load_at_signal}; exit status {proc.returncode})")
    else:
        print(f"sigterm: {logs} logs x MP3 + WMA of hour-long segments: SIGTERM to exit {took:.1f} s, "
              f"{left} WAVs left for the next start (load at the signal {load_at_signal}; exit status "
              f"{proc.returncode})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--measure", nargs="+", choices=["memory", "sigterm"], default=["memory", "sigterm"])
    parser.add_argument("--logs", type=int, default=4)
    parser.add_argument("--program", help="the harvestor to run (default: this build's)")
    parser.add_argument("--input", help="the WAV file recorded (default: the CPU script's, made once)")
    args = parser.parse_args()
    build_dir = os.path.abspath(os.environ.get("ARVO_BUILD_DIR", os.path.join(ROOT, "build")))
    cpu.ensure_ffmpeg()
    cpu.build(build_dir, ["harvestor", "arvo-capture-demo", "reencode"])
    wav = os.path.abspath(args.input or os.path.join(build_dir, "bench-input-tones-noise.wav"))
    if not args.input:
        cpu.make_input(wav)
    program = os.path.abspath(args.program or os.path.join(build_dir, "bin", "harvestor"))
    print(f"{program}, input {wav}")
    for measure in args.measure:
        run(build_dir, program, measure, args.logs, wav)


if __name__ == "__main__":
    main()
