#!/usr/bin/env python3
"""Resident memory of the demonstration program's recording path over 24 simulated hours at 120
segments an hour (WAV + MP3), sampled every simulated hour. Not a test: run it by hand.

    bench/record_memory_24h.py [--hours H]

Prints the resident set after each hour, with the heap in use and the heap the allocator holds, and
the growth over the last 20 hours (the first hours fill caches and pools and are not counted). ARVO_BUILD_DIR names the build folder (default: build).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hours", type=int, default=24)
    args = parser.parse_args()
    build = os.environ.get("ARVO_BUILD_DIR", os.path.join(ROOT, "build"))
    subprocess.run(["cmake", "--build", build, "--target", "audiofiles_demopath", "-j4"], check=True,
                   stdout=subprocess.DEVNULL)
    demo = os.path.join(build, "bench", "audiofiles", "audiofiles_demopath")
    rss = {}
    with tempfile.TemporaryDirectory() as out:
        env = dict(os.environ, ARVO_REGISTRY_FILE=os.path.join(out, "registry.ini"),
                   XDG_STATE_HOME=out, XDG_CONFIG_HOME=out)
        proc = subprocess.Popen([demo, "--output", out, "--seconds", str(args.hours * 3600),
                                 "--segments-per-hour", "120"], stdout=subprocess.PIPE, text=True, env=env)
        for line in proc.stdout:
            m = re.match(r"hour (\d+) rss_kb (\d+)(?: heap_in_use_kb (\d+) heap_arena_kb (\d+))?", line)
            if m:
                rss[int(m.group(1))] = int(m.group(2))
                heap = f"  heap in use {int(m.group(3)):8d} KB of {int(m.group(4)):8d} KB" if m.group(3) else ""
                print(f"hour {int(m.group(1)):3d}  rss {int(m.group(2)):8d} KB{heap}", flush=True)
        if proc.wait() != 0:
            sys.exit("the recording failed")
    first = min(h for h in rss if h >= max(1, args.hours - 20)) if rss else None
    if first is not None and args.hours in rss:
        growth = rss[args.hours] - rss[first]
        hours = args.hours - first
        print(f"growth from hour {first} to hour {args.hours}: {growth} KB ({growth / max(hours, 1):.1f} KB an hour)")


if __name__ == "__main__":
    main()
