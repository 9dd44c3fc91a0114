#!/usr/bin/env python3
"""The capture program's recording road beside the ffmpeg command-line tool making the same WAV +
MP3 128 kbit/s segments from the same samples. Not a test: run it by hand.

    bench/record_cpu_vs_ffmpeg.py [--runs N] [--seconds S] [--segments-per-hour N ...]
                                  [--road shipped|engine|harvestor ...] [--input WAV]
                                  [--cpus A,B|none]

Both sides read one WAV file of realistic audio (44.1 kHz stereo: a few tones that swell and fade,
over pink noise), made once by this script with the ffmpeg tool and kept in the build folder;
each side plays it in a loop for S seconds (default one hour). Each pair is started together and
measured as whole processes (the conversion tool's runs count to ours): user and system CPU,
minor page faults, peak resident memory. Medians of the runs, the ratio of the CPU medians and of
the fault medians, each beside its goal (said, never asserted).

Each side runs on a processor of its own, with its children, and the sides change processors
from run to run. On a virtual machine, processors can differ in speed by a third (the host's
neighbours), and a process stays on the one it started on, so an unpinned pair compares
processors as much as programs. Before the runs, each processor usable here encodes the same
ten seconds of the input to MP3 three times, and the two fastest are used (the script says so
when they differ by more than 5 %); --cpus A,B names them instead, --cpus none leaves the
scheduler to place the sides. Which processors are slow can change during a long run; the sides'
changing places evens that out over the runs.

Roads (ours):
  shipped    audiofiles_demopath: log 1 of a seeded settings store read as the main window reads
             it, the program's audio engine and record format, the program-wide indirect-write flag
             (an MP3 output is recorded as a temporary WAV and converted by the conversion tool at
             every close), on the simulated clock as fast as it goes;
  engine     the same with the MP3 encoded in the process (the engine's own road; not shipped);
  harvestor  the capture program itself on the same settings, with the benchmark's simulated-clock
             switch (ARVO_BENCH_SIMULATED_RUN), offscreen.

ARVO_BUILD_DIR names the build folder (default: build). Installs the ffmpeg tool when it is missing.
"""
import argparse
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = 44100
CHANNELS = 2
INPUT_SECONDS = 600


def ensure_ffmpeg():
    if shutil.which("ffmpeg"):
        return
    print("installing the ffmpeg tool", file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "install", "-y", "-q", "ffmpeg"], check=True, env=env)


def make_input(path):
    """Ten minutes of tones that swell and fade (each at its own pace) over pink noise, 16-bit."""
    if os.path.isfile(path) and os.path.getsize(path) > RATE * CHANNELS * 2 * INPUT_SECONDS:
        return
    tones = ("0.22*sin(2*PI*220*t)*(0.55+0.45*sin(2*PI*0.13*t))"
             "+0.16*sin(2*PI*330.5*t)*(0.5+0.5*sin(2*PI*0.31*t+1))"
             "+0.12*sin(2*PI*1318*t)*(0.5+0.5*sin(2*PI*0.07*t+2))"
             "+0.08*sin(2*PI*2637*t)*(0.5+0.5*sin(2*PI*1.7*t))")
    right = tones.replace("220*t", "247*t").replace("1318*t", "1174*t")
    tmp = path + ".part"
    subprocess.run([
        "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
        "-f", "lavfi", "-i", f"aevalsrc=exprs={tones}|{right}:s={RATE}:d={INPUT_SECONDS}",
        "-f", "lavfi", "-i", f"anoisesrc=color=pink:amplitude=0.12:seed=7:r={RATE}:d={INPUT_SECONDS}",
        "-filter_complex", "[1]aformat=channel_layouts=stereo[n];[0][n]amix=inputs=2:normalize=0,"
                           "alimiter=limit=0.95",
        "-c:a", "pcm_s16le", "-f", "wav", tmp], check=True)
    os.replace(tmp, path)


def build(build_dir, targets):
    subprocess.run(["cmake", "--build", build_dir, "--target", *targets, "-j3"], check=True,
                   stdout=subprocess.DEVNULL)


def seed(build_dir, folder, per_hour, wav):
    """A private settings store and log folder: log 1 on the first input, WAV + MP3 128k outputs."""
    env = ours_env(folder, wav)
    subprocess.run([os.path.join(build_dir, "bin", "arvo-capture-demo"), "seed", folder, "BENCH", "bench",
                    "--segments-per-hour", str(per_hour)], check=True, env=env, stdout=subprocess.DEVNULL)


def ours_env(folder, wav):
    env = dict(os.environ, ARVO_REGISTRY_FILE=os.path.join(folder, "registry.ini"),
               ARVO_CAPTURE_DATA=os.path.join(folder, "capture-data"), XDG_STATE_HOME=os.path.join(folder, "state"),
               XDG_DATA_HOME=os.path.join(folder, "data"), XDG_CONFIG_HOME=os.path.join(folder, "config"),
               XDG_RUNTIME_DIR=os.path.join(folder, "runtime"), ARVO_NO_ALSA_CARDS="1", QT_QPA_PLATFORM="offscreen")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    if wav:
        env["ARVO_VIRTUAL_DEVICES"] = f"in:file:{wav};out:sink"
    return env


def simulated_run(seconds):
    """The capture program's benchmark switch: from today's midnight, a segment boundary (recording
    starts with the first buffer in the segment that holds the start, so it records as long as ffmpeg
    does with no silence ahead), for seconds of audio. Today's date, because the log processor the
    program starts every hour runs on the real clock: older recordings would be due for re-encoding
    or deletion under it."""
    start = datetime.datetime.combine(datetime.date.today(), datetime.time())
    return f"{start.isoformat(timespec='seconds')}/{seconds}"


def ours_command(build_dir, road, seconds):
    if road == "harvestor":
        return [os.path.join(build_dir, "bin", "harvestor")]
    cmd = [os.path.join(build_dir, "bench", "audiofiles", "audiofiles_demopath"), "--seconds", str(seconds)]
    return cmd + (["--direct"] if road == "engine" else [])


def ffmpeg_command(wav, seconds, per_hour, out):
    length = str(3600 // per_hour)
    return ["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error",
            "-stream_loop", "-1", "-t", str(seconds), "-i", wav,
            "-map", "0:a", "-c:a", "pcm_s16le", "-f", "segment", "-segment_time", length, os.path.join(out, "%04d.wav"),
            "-map", "0:a", "-c:a", "libmp3lame", "-b:a", "128k", "-f", "segment", "-segment_time", length,
            os.path.join(out, "%04d.mp3")]


def start_on(cpu, cmd, **kwargs):
    """Starts cmd confined to one processor, with all it starts; None leaves it to the scheduler. The
    mask is set on this thread around the start and inherited, so no Python code runs in the child
    (its page faults would count to the measured process)."""
    if cpu is None:
        return subprocess.Popen(cmd, **kwargs)
    saved = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {cpu})
    try:
        return subprocess.Popen(cmd, **kwargs)
    finally:
        os.sched_setaffinity(0, saved)


def cpu_speed(cpu, wav):
    """Best of three user+system CPU seconds the ffmpeg tool takes to encode ten seconds of wav to
    MP3 on this processor."""
    best = None
    for _ in range(3):
        proc = start_on(cpu, ["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-t", "10", "-i", wav,
                              "-c:a", "libmp3lame", "-b:a", "128k", "-f", "null", "-"], stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"calibration on processor {cpu} failed")
        spent = usage.ru_utime + usage.ru_stime
        best = spent if best is None else min(best, spent)
    return best


def choose_cpus(wanted, wav):
    """The two processors the sides run on, from --cpus or measured."""
    if wanted == "none":
        return None
    if wanted:
        cpus = [int(c) for c in wanted.split(",")]
        if len(cpus) != 2:
            sys.exit("--cpus takes two processors, A,B")
        return cpus
    usable = sorted(os.sched_getaffinity(0))
    if len(usable) < 2:
        return None
    speeds = {cpu: cpu_speed(cpu, wav) for cpu in usable}
    print("processor speed, CPU seconds for 10 s of MP3: "
          + ", ".join(f"{cpu}: {speeds[cpu]:.3f}" for cpu in usable))
    fastest = sorted(usable, key=lambda cpu: speeds[cpu])[:2]
    if speeds[fastest[1]] > speeds[fastest[0]] * 1.05:
        print("  the two fastest differ by more than 5 %: the ratios below carry that difference too")
    return fastest


def run_pair(commands, cpus=None):
    """Starts every (name, command, env) at once, the i-th on cpus[i] when given; each one's CPU,
    faults and peak memory at its end."""
    started = {}
    for i, (name, cmd, env) in enumerate(commands):
        cpu = cpus[i] if cpus else None
        started[start_on(cpu, cmd, env=env, stdout=subprocess.DEVNULL).pid] = name
    results = {}
    while started:
        pid, status, usage = os.wait4(-1, 0)
        name = started.pop(pid, None)
        if name is None:
            continue
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"{name} failed (status {os.waitstatus_to_exitcode(status)})")
        results[name] = (usage.ru_utime, usage.ru_stime, usage.ru_minflt, usage.ru_maxrss)
    return results


def goal_for(road, per_hour):
    """The CPU ratio the road should keep to: the engine's own road within 1.1 of the ffmpeg tool; the
    shipped road (one conversion per segment) within 1.2 at 120 segments an hour, within 1.1 at 4."""
    if road == "engine":
        return 1.1
    return 1.2 if per_hour > 4 else 1.1


def audio_files(folder, ext):
    count = 0
    for _, _, files in os.walk(folder):
        count += sum(1 for f in files if f.endswith(ext) and not f.startswith("."))
    return count


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=3600)
    parser.add_argument("--segments-per-hour", type=int, nargs="+", default=[120, 4])
    parser.add_argument("--road", nargs="+", default=["shipped"], choices=["shipped", "engine", "harvestor"])
    parser.add_argument("--input", help="the WAV file both sides read (default: made once in the build folder)")
    parser.add_argument("--cpus", help="two processors A,B for the two sides, or none (default: the two fastest)")
    args = parser.parse_args()
    build_dir = os.path.abspath(os.environ.get("ARVO_BUILD_DIR", os.path.join(ROOT, "build")))
    ensure_ffmpeg()
    build(build_dir, ["audiofiles_demopath", "arvo-capture-demo", "reencode"]
          + (["harvestor"] if "harvestor" in args.road else []))
    wav = os.path.abspath(args.input or os.path.join(build_dir, "bench-input-tones-noise.wav"))
    if not args.input:
        make_input(wav)

    cpus = choose_cpus(args.cpus, wav)
    print(f"{args.seconds} s of audio from {wav}, WAV + MP3 128k, {args.runs} runs each (medians)"
          + (f", the sides on processors {cpus[0]} and {cpus[1]}, changing places each run" if cpus else ""))
    for road in args.road:
        for per_hour in args.segments_per_hour:
            rows = {"ours": [], "ffmpeg": []}
            for run in range(args.runs):
                with tempfile.TemporaryDirectory() as ours, tempfile.TemporaryDirectory() as theirs:
                    seed(build_dir, ours, per_hour, wav)
                    env = ours_env(ours, wav)
                    if road == "harvestor":
                        env["ARVO_BENCH_SIMULATED_RUN"] = simulated_run(args.seconds)
                    result = run_pair([("ours", ours_command(build_dir, road, args.seconds), env),
                                       ("ffmpeg", ffmpeg_command(wav, args.seconds, per_hour, theirs), None)],
                                      cpus if not cpus or run % 2 == 0 else cpus[::-1])
                    log = os.path.join(ours, "Log1")
                    made = (audio_files(log, ".wav"), audio_files(log, ".mp3"))
                    theirs_made = (audio_files(theirs, ".wav"), audio_files(theirs, ".mp3"))
                    if made[0] == 0 or made[0] != made[1]:
                        sys.exit(f"{road}: our run left {made[0]} WAV and {made[1]} MP3 files")
                    for name in rows:
                        rows[name].append(result[name])
            print(f"\n{road} road, {per_hour} segments an hour (ours {made[0]} + {made[1]} files, "
                  f"ffmpeg {theirs_made[0]} + {theirs_made[1]})")
            med = {}
            for name, runs in rows.items():
                user = statistics.median(r[0] for r in runs)
                system = statistics.median(r[1] for r in runs)
                total = statistics.median(r[0] + r[1] for r in runs)
                faults = statistics.median(r[2] for r in runs)
                peak = statistics.median(r[3] for r in runs)
                med[name] = (total, faults)
                spread = ", ".join(f"{r[0] + r[1]:.1f}" for r in runs)
                print(f"  {name:7s} user {user:7.2f} s  sys {system:6.2f} s  total {total:7.2f} s ({spread})"
                      f"  minflt {faults:9.0f}  peak {peak / 1024:6.1f} MB")
            cpu_ratio = med['ours'][0] / med['ffmpeg'][0]
            fault_ratio = med['ours'][1] / max(med['ffmpeg'][1], 1)
            goal = goal_for(road, per_hour)
            print(f"  ratio ours / ffmpeg: CPU {cpu_ratio:.3f} (goal at most {goal}: "
                  f"{'met' if cpu_ratio <= goal else 'NOT met'}), minor faults {fault_ratio:.2f} "
                  f"(goal at most 3: {'met' if fault_ratio <= 3 else 'NOT met'})")


if __name__ == "__main__":
    main()
