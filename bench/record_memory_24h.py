#!/usr/bin/env python3
"""Memory of the capture program over 24 simulated hours. Not a test: run it by hand.

    bench/record_memory_24h.py [--hours H] [--segments-per-hour N] [--program harvestor|demopath] [--input WAV]

harvestor (the default) is the capture program itself, offscreen, on a seeded settings store (one
log, WAV + MP3 128k, the MP3 converted by the conversion tool at every close as the program ships
it), recording a WAV file of tones and noise through the virtual file player, on the simulated
clock as fast as the machine goes (its benchmark switch ARVO_BENCH_SIMULATED_RUN). demopath is the
recording road without the windows (bench/audiofiles/bench_demopath.cpp) on the same settings.
Both print the resident set, the heap in use and the heap the allocator holds at the start and
after every simulated hour; this script shows them and the growth after the first hour (the first
hour fills caches and pools). ARVO_BUILD_DIR names the build folder (default: build). Every segment
is kept until the end, some 0.7 GB an hour of 44.1 kHz stereo: the script refuses a run the
temporary folder's disk cannot hold.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import record_cpu_vs_ffmpeg as cpu  # noqa: E402  (the shared input, seeding and environment)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINE = re.compile(r"hour (\d+) rss_kb (\d+) heap_in_use_kb (\d+) heap_arena_kb (\d+)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hours", type=int, default=24)
    parser.add_argument("--segments-per-hour", type=int, default=120)
    parser.add_argument("--program", choices=["harvestor", "demopath"], default="harvestor")
    parser.add_argument("--input", help="the WAV file recorded (default: the CPU script's, made once)")
    args = parser.parse_args()
    build_dir = os.path.abspath(os.environ.get("ARVO_BUILD_DIR", os.path.join(ROOT, "build")))
    cpu.ensure_ffmpeg()
    cpu.build(build_dir, ["harvestor", "audiofiles_demopath", "arvo-capture-demo", "reencode"])
    wav = os.path.abspath(args.input or os.path.join(build_dir, "bench-input-tones-noise.wav"))
    if not args.input:
        cpu.make_input(wav)

    seconds = args.hours * 3600
    # Every segment stays (the run is dated so the log processor deletes nothing): a WAV of the
    # input's rate plus an MP3 at 128 kbit/s, all kept in the temporary folder until the end. A run
    # that fills a shared disk fails its own recording and everyone else's tests, so refuse it first.
    needed = seconds * (cpu.RATE * cpu.CHANNELS * 2 + 128000 // 8) + 2 * 1024 ** 3
    free = shutil.disk_usage(tempfile.gettempdir()).free
    if free < needed:
        sys.exit(f"{args.hours} hours keep about {needed / 1024 ** 3:.1f} GB of audio under {tempfile.gettempdir()}, "
                 f"which has {free / 1024 ** 3:.1f} GB free: give TMPDIR a larger disk or fewer --hours")
    rows = {}
    with tempfile.TemporaryDirectory() as folder:
        cpu.seed(build_dir, folder, args.segments_per_hour, wav)
        env = cpu.ours_env(folder, wav)
        if args.program == "harvestor":
            env["ARVO_BENCH_SIMULATED_RUN"] = cpu.simulated_run(seconds)
            cmd = cpu.ours_command(build_dir, "harvestor", seconds)
        else:
            cmd = cpu.ours_command(build_dir, "shipped", seconds)
        print(f"{args.program}: {args.hours} simulated hours, {args.segments_per_hour} segments an hour, "
              f"from {wav}", flush=True)
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True, env=env)
        for line in proc.stdout:
            m = LINE.match(line)
            if not m:
                continue
            hour, rss, used, held = (int(g) for g in m.groups())
            rows[hour] = (rss, used, held)
            print(f"hour {hour:3d}  rss {rss:8d} KB  heap in use {used:8d} KB of {held:8d} KB", flush=True)
        if proc.wait() != 0:
            sys.exit(f"the run failed (exit code {proc.returncode})")
    hours = sorted(rows)
    if not hours:
        sys.exit("no memory lines came")
    first, last = hours[0], hours[-1]
    print(f"start (hour {first}): rss {rows[first][0]} KB, heap in use {rows[first][1]} KB")
    print(f"end (hour {last}): rss {rows[last][0]} KB, heap in use {rows[last][1]} KB")
    base = 1 if 1 in rows and last > 1 else first
    span = max(last - base, 1)
    for name, index in (("rss", 0), ("heap in use", 1)):
        growth = rows[last][index] - rows[base][index]
        print(f"{name} from hour {base} to hour {last}: {growth:+d} KB ({growth / span:+.1f} KB an hour)")


if __name__ == "__main__":
    main()
