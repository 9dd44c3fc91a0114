#!/usr/bin/env python3
"""One segment close's conversion, measured per run: the conversion tool as the audio classes start
it (`reencode`, which makes the capture program's MP3 from its temporary WAV with the MP3 encoder
alone) beside the full conversion (`reencode-full`, which loads the codec libraries) on the same
30-second PCM WAV cut from the CPU script's input, the two run in turns. Not a test: run it by hand.

    bench/conversion_per_segment.py [--runs N] [--seconds S] [--programs NAME ...]

Prints the medians per conversion: user and system CPU, wall time from start to end, minor page
faults. The tools run on the fastest processor here (see the CPU script: processors of a virtual
machine can differ by a third), or on the one --cpu names. --programs names the tools in the tool
folder to run in turn (default reencode and reencode-full): a copy of an earlier build put there
under another name is measured interleaved with the current one.
ARVO_BUILD_DIR names the build folder (default: build); ARVO_COMMON_FILES another tool folder.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import record_cpu_vs_ffmpeg as cpu_script  # noqa: E402  (the shared input and processor choice)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def measured(cmd, env, cpu):
    started = time.monotonic()
    proc = cpu_script.start_on(cpu, cmd, env=env, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - started
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{cmd[0]} failed")
    return (usage.ru_utime, usage.ru_stime, usage.ru_minflt, wall)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--seconds", type=int, default=30, help="length of the segment")
    parser.add_argument("--cpu", type=int, help="the processor the tools run on (default: the fastest)")
    parser.add_argument("--programs", nargs="+", default=["reencode", "reencode-full"],
                        help="tools in the tool folder, run in turn")
    args = parser.parse_args()
    build_dir = os.path.abspath(os.environ.get("ARVO_BUILD_DIR", os.path.join(ROOT, "build")))
    cpu_script.ensure_ffmpeg()
    cpu_script.build(build_dir, ["reencode"])
    tools = os.path.join(os.environ.get("ARVO_COMMON_FILES", os.path.join(build_dir, "common-files")),
                         "Brindle Shared", "Reencoder")
    wav = os.path.join(build_dir, "bench-input-tones-noise.wav")
    cpu_script.make_input(wav)
    cpu = args.cpu if args.cpu is not None else (cpu_script.choose_cpus(None, wav, 1) or [None])[0]
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, ARVO_REGISTRY_FILE=os.path.join(folder, "registry.ini"),
                   XDG_STATE_HOME=os.path.join(folder, "state"), XDG_CONFIG_HOME=os.path.join(folder, "config"))
        segment = os.path.join(folder, ".000030b.mp3.wav")
        subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-t", str(args.seconds),
                        "-i", wav, "-c:a", "pcm_s16le", segment], check=True)
        target = os.path.join(folder, "000030b.mp3")
        line = [f"/SRCFILE={segment}", f"/DSTFILE={target}",
                "/DSTFORMAT=FormatType=4;SampleRate=44100;Channels=2;BitRate=128"]
        rows = {name: [] for name in args.programs}
        for _ in range(args.runs):
            for name in rows:
                rows[name].append(measured([os.path.join(tools, name)] + line, env, cpu))
                os.remove(target)
    print(f"one {args.seconds}-second segment, PCM WAV to MP3 128k, {args.runs} runs each (medians per conversion)"
          + (f", on processor {cpu}" if cpu is not None else ""))
    for name, runs in rows.items():
        print(f"  {name:14s} user {statistics.median(r[0] for r in runs):.3f} s  "
              f"sys {statistics.median(r[1] for r in runs):.3f} s  "
              f"total {statistics.median(r[0] + r[1] for r in runs):.3f} s  "
              f"wall {statistics.median(r[3] for r in runs):.3f} s  "
              f"minflt {statistics.median(r[2] for r in runs):6.0f}")


if __name__ == "__main__":
    main()
