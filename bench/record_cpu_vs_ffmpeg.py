#!/usr/bin/env python3
"""One simulated hour of WAV + MP3 (30-second segments, 44.1 kHz stereo, MP3 at 128 kbit/s) recorded
through the demonstration program's path, beside the ffmpeg command-line tool making the same
outputs from the same kind of input, measured side by side in one run (CPU seconds of each child
and its minor page faults). Not a test: run it by hand.

    bench/record_cpu_vs_ffmpeg.py [--runs N] [--seconds S]

ARVO_BUILD_DIR names the build folder (default: build). Installs the ffmpeg tool when it is missing.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def ensure_ffmpeg():
    if shutil.which("ffmpeg"):
        return
    print("installing the ffmpeg tool", file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "install", "-y", "-q", "ffmpeg"], check=True, env=env)


def measured(cmd, **kw):
    """Runs cmd to its end; its CPU seconds (user, system) and minor faults."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kw)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime, after.ru_minflt - before.ru_minflt)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=3600)
    args = parser.parse_args()
    build = os.environ.get("ARVO_BUILD_DIR", os.path.join(ROOT, "build"))
    ensure_ffmpeg()
    subprocess.run(["cmake", "--build", build, "--target", "audiofiles_demopath", "-j4"], check=True,
                   stdout=subprocess.DEVNULL)
    demo = os.path.join(build, "bench", "audiofiles", "audiofiles_demopath")

    results = {"arvo": [], "ffmpeg": []}
    for run in range(args.runs):
        with tempfile.TemporaryDirectory() as ours, tempfile.TemporaryDirectory() as theirs:
            env = dict(os.environ, ARVO_REGISTRY_FILE=os.path.join(ours, "registry.ini"),
                       XDG_STATE_HOME=ours, XDG_CONFIG_HOME=ours)
            results["arvo"].append(measured([demo, "--output", ours, "--seconds", str(args.seconds)], env=env))
            tone = "sine=frequency={}:sample_rate=44100:duration=" + str(args.seconds)
            results["ffmpeg"].append(measured([
                "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error",
                "-f", "lavfi", "-i", tone.format(440), "-f", "lavfi", "-i", tone.format(660),
                # The sine source plays at an eighth of full scale, the virtual tone at half: the
                # same level on both sides, since the encoder works harder on louder audio.
                "-filter_complex", "[0][1]amerge=inputs=2,volume=4,asplit=2[a][b]",
                "-map", "[a]", "-c:a", "pcm_s16le", "-f", "segment", "-segment_time", "30",
                os.path.join(theirs, "%04d.wav"),
                "-map", "[b]", "-c:a", "libmp3lame", "-b:a", "128k", "-f", "segment", "-segment_time", "30",
                os.path.join(theirs, "%04d.mp3")]))
    print(f"{args.seconds} s of audio, WAV + MP3, {args.runs} runs (median)")
    med = {}
    for name, rows in results.items():
        user = statistics.median(r[0] for r in rows)
        system = statistics.median(r[1] for r in rows)
        faults = statistics.median(r[2] for r in rows)
        med[name] = user + system
        print(f"  {name:7s} user {user:7.2f} s  sys {system:6.2f} s  total {user + system:7.2f} s  minflt {faults:9.0f}")
    print(f"  ratio (arvo / ffmpeg CPU): {med['arvo'] / med['ffmpeg']:.3f}")


if __name__ == "__main__":
    main()
