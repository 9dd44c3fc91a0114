#!/usr/bin/env python3
"""The capture program's recording road beside the ffmpeg command-line tool making the same WAV +
MP3 128 kbit/s segments from the same samples. Not a test: run it by hand.

    bench/record_cpu_vs_ffmpeg.py [--runs N] [--seconds S] [--segments-per-hour N ...]
                                  [--road shipped|engine|harvestor|realtime ...] [--input WAV]
                                  [--placement same|apart|none] [--cpus A[,B]]
                                  [--warm-up S] [--window S]

Both sides read one WAV file of realistic audio (44.1 kHz stereo: a few tones that swell and fade,
over pink noise), made once by this script with the ffmpeg tool and kept in the build folder;
each side plays it in a loop for S seconds (default ten minutes). Each pair is started together and
measured as whole process trees: this script is the subreaper of what it starts, so every process
of a side (ours: the program, its spawners, the conversion tool's runs they start) ends as its
child or its child's, and each is counted to the side whose session it was started in (a process
in a session of its own, a detached start, is ours: the ffmpeg tool starts none). User and system
CPU, minor page faults, peak resident memory of the largest process. Each pair's own CPU ratio,
then the medians of the runs, ours split into the program itself and the processes it started,
the ratio of the CPU medians and of the fault medians, each beside its goal (said, never asserted).

Placement (--placement): by default both sides of a pair run on one processor, with their
children, so both see the same processor at the same moments. On a virtual machine processors
can differ in speed by a third and drift with the host's load (two "fastest" processors picked
before the runs gave pair ratios from 0.70 to 1.47 at load 12-15), and a process stays on the one
it started on, so sides on different processors compare processors as much as programs. The
processor is the fastest here (each usable one encodes the same ten seconds of the input to MP3
three times), or the one --cpus names. `apart` puts the sides on the two fastest processors (or
--cpus A,B) and swaps them from run to run; `none` leaves the scheduler to place them.

Roads (ours):
  shipped    audiofiles_demopath: log 1 of a seeded settings store read as the main window reads
             it, the program's audio engine and record format, the program-wide indirect-write flag
             (an MP3 output is recorded as a temporary WAV and converted by the conversion tool at
             every close), on the simulated clock as fast as it goes;
  engine     the same with the MP3 encoded in the process (the engine's own road; not shipped);
  harvestor  the capture program itself on the same settings, with the benchmark's simulated-clock
             switch (ARVO_BENCH_SIMULATED_RUN), offscreen;
  realtime   the capture program in real time on the system clock (offscreen, the input as its
             file-playing input device) against `ffmpeg -re` writing the same segments. Both start
             together; the CPU each side's processes spend (with the children they have reaped)
             between --warm-up seconds after the start and --window seconds later is read from
             /proc/<pid>/stat of every process of its session, so start-up and the first segment's
             set-up stay out of it. Both are then stopped. Our segments end on the
             clock's boundaries, ffmpeg's from its start: a window of whole segments holds as many
             closes on both sides (the default, 60 s, at 120 segments an hour).

ARVO_BUILD_DIR names the build folder (default: build); --no-build measures it as it is (another
build, e.g. an earlier one for a figure before a change). Installs the ffmpeg tool when it is missing.
"""
import argparse
import ctypes
import datetime
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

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


def ffmpeg_realtime_command(wav, per_hour, out):
    """The ffmpeg tool reading the input at its own pace (-re), looping until stopped."""
    cmd = ffmpeg_command(wav, 1, per_hour, out)
    at = cmd.index("-stream_loop")
    return cmd[:at] + ["-re", "-stream_loop", "-1", "-i", wav] + cmd[at + 6:]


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


def choose_cpus(wanted, wav, count=2):
    """The processors the sides run on: count of them from --cpus (A or A,B) or the fastest measured
    here; None for "none" or when this process may use fewer than count."""
    if wanted == "none":
        return None
    if wanted:
        cpus = [int(c) for c in wanted.split(",")]
        if len(cpus) != count:
            sys.exit("--cpus takes " + ("one processor, A" if count == 1 else "two processors, A,B"))
        return cpus
    usable = sorted(os.sched_getaffinity(0))
    if len(usable) < count:
        return None
    speeds = {cpu: cpu_speed(cpu, wav) for cpu in usable}
    print("processor speed, CPU seconds for 10 s of MP3: "
          + ", ".join(f"{cpu}: {speeds[cpu]:.3f}" for cpu in usable))
    fastest = sorted(usable, key=lambda cpu: speeds[cpu])[:count]
    if count > 1 and speeds[fastest[-1]] > speeds[fastest[0]] * 1.05:
        print("  the two fastest differ by more than 5 %: the ratios below carry that difference too")
    return fastest


def placement_of(args, wav):
    """Per run, the processor of each side (ours, ffmpeg): None entries leave it to the scheduler."""
    if args.placement == "none":
        return lambda run: (None, None), "the sides placed by the scheduler"
    if args.placement == "same":
        cpus = choose_cpus(args.cpus, wav, 1)
        if not cpus:
            return lambda run: (None, None), "the sides placed by the scheduler"
        return lambda run: (cpus[0], cpus[0]), f"both sides on processor {cpus[0]}"
    cpus = choose_cpus(args.cpus, wav, 2)
    if not cpus:
        return lambda run: (None, None), "the sides placed by the scheduler"
    return (lambda run: tuple(cpus) if run % 2 == 0 else tuple(cpus[::-1]),
            f"the sides on processors {cpus[0]} and {cpus[1]}, changing places each run")


def become_subreaper():
    """What the processes this script starts leave behind when they end (a spawner, the tools it
    started) comes to this script instead of init, to be counted."""
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit(f"cannot follow the process trees: prctl failed ({os.strerror(ctypes.get_errno())})")


def stat_fields(pid):
    """The fields of /proc/<pid>/stat after the name, numbered from 3 (the state) on; None when gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None


def session_of(pid):
    fields = stat_fields(pid)
    return int(fields[6 - 3]) if fields else None


def reap_sessions(sessions, timeout=60):
    """Waits until no process of these sessions lives, reaping what comes to this script meanwhile, so
    that nothing of one pair is counted in the next."""
    deadline = time.monotonic() + timeout
    while True:
        while True:
            try:
                info = os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOHANG)
            except ChildProcessError:
                break
            if info is None:
                break
        alive = [e for e in os.listdir("/proc") if e.isdigit() and session_of(int(e)) in sessions]
        if not alive or time.monotonic() > deadline:
            return
        time.sleep(0.1)


def tree_readings(session):
    """CPU seconds (user, system and those of the children each has reaped) and minor faults of every
    living process of a session."""
    cpu = faults = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        fields = stat_fields(int(entry))
        if not fields or int(fields[6 - 3]) != session:
            continue
        # utime, stime, cutime, cstime are fields 14..17; minflt and cminflt 10 and 11.
        cpu += sum(int(fields[i - 3]) for i in (14, 15, 16, 17))
        faults += int(fields[10 - 3]) + int(fields[11 - 3])
    return cpu / os.sysconf("SC_CLK_TCK"), faults


def realtime_pair(commands, cpus, warm_up, window):
    """Starts every (name, command, env) at once on cpus; the CPU and minor faults each spends in
    the window from warm_up seconds after the start for window seconds; then stops them."""
    procs = {}
    for (name, cmd, env), cpu in zip(commands, cpus):
        procs[name] = start_on(cpu, cmd, env=env, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                               start_new_session=True)
    started = time.monotonic()
    try:
        readings = []
        for at in (warm_up, warm_up + window):
            time.sleep(max(0.0, started + at - time.monotonic()))
            for name, proc in procs.items():
                if proc.poll() is not None:
                    sys.exit(f"{name} ended early (status {proc.returncode})")
            readings.append({name: tree_readings(p.pid) for name, p in procs.items()})
    finally:
        for proc in procs.values():
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
        for proc in procs.values():
            try:
                proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        reap_sessions({p.pid for p in procs.values()})
    return {name: (readings[1][name][0] - readings[0][name][0], readings[1][name][1] - readings[0][name][1])
            for name in procs}


def run_pair(commands, cpus):
    """Starts every (name, command, env) at once, the i-th on cpus[i] (None: anywhere), each in a
    session of its own; once every process of both trees has ended, each side's CPU, faults and
    peak memory, and the CPU of its first process alone."""
    sides = {}
    for (name, cmd, env), cpu in zip(commands, cpus):
        sides[start_on(cpu, cmd, env=env, stdout=subprocess.DEVNULL, start_new_session=True).pid] = name
    totals = {name: [0.0, 0.0, 0, 0, 0.0] for name in sides.values()}   # user, sys, minflt, peak, first alone
    while True:
        # Which side a process was is read from its session before it is reaped (its stat then goes).
        try:
            info = os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOWAIT)
        except ChildProcessError:
            break
        session = session_of(info.si_pid)
        pid, status, usage = os.wait4(info.si_pid, 0)
        name = sides.get(session, "ours")
        t = totals[name]
        t[0] += usage.ru_utime
        t[1] += usage.ru_stime
        t[2] += usage.ru_minflt
        t[3] = max(t[3], usage.ru_maxrss)
        if pid in sides:
            t[4] = usage.ru_utime + usage.ru_stime
            if os.waitstatus_to_exitcode(status) != 0:
                sys.exit(f"{name} failed (status {os.waitstatus_to_exitcode(status)})")
    return {name: tuple(t) for name, t in totals.items()}


def goal_for(road, per_hour):
    """The CPU ratio the road should keep to, its whole process tree against the ffmpeg tool's: the
    engine's own road within 1.1; the shipped road (one conversion per segment) at most 1.0, at 120
    segments an hour as at 4."""
    if road == "engine":
        return 1.1
    return 1.0


def audio_files(folder, ext):
    count = 0
    for _, _, files in os.walk(folder):
        count += sum(1 for f in files if f.endswith(ext) and not f.startswith("."))
    return count


def print_rows(rows, road, per_hour):
    """The pairs' own ratios, then the medians and their ratios beside the goals."""
    ratios = [o[0] / t[0] if t[0] > 0 else float("inf") for o, t in zip(rows["ours"], rows["ffmpeg"])]
    print("  CPU ratio ours / ffmpeg per pair: " + ", ".join(f"{r:.3f}" for r in ratios)
          + f" (median {statistics.median(ratios):.3f})")
    med = {}
    for name, runs in rows.items():
        total = statistics.median(r[0] for r in runs)
        faults = statistics.median(r[1] for r in runs)
        med[name] = (total, faults)
        spread = ", ".join(f"{r[0]:.2f}" for r in runs)
        line = f"  {name:7s} CPU {total:7.2f} s ({spread})  minflt {faults:9.0f}"
        if len(runs[0]) > 2:
            line += (f"  user {statistics.median(r[2] for r in runs):7.2f} s  sys {statistics.median(r[3] for r in runs):6.2f} s"
                     f"  peak {statistics.median(r[4] for r in runs) / 1024:6.1f} MB")
        if len(runs[0]) > 5 and name == "ours":
            alone = statistics.median(r[5] for r in runs)
            line += f"\n          of which the program itself {alone:7.2f} s, the processes it started {total - alone:7.2f} s"
        print(line)
    cpu_ratio = med["ours"][0] / med["ffmpeg"][0]
    fault_ratio = med["ours"][1] / max(med["ffmpeg"][1], 1)
    goal = goal_for(road, per_hour)
    print(f"  ratio of the medians ours / ffmpeg: CPU {cpu_ratio:.3f} (goal at most {goal}: "
          f"{'met' if cpu_ratio <= goal else 'NOT met'}), minor faults {fault_ratio:.2f} "
          f"(goal at most 3: {'met' if fault_ratio <= 3 else 'NOT met'})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=600, help="audio per run (simulated-clock roads)")
    parser.add_argument("--segments-per-hour", type=int, nargs="+", default=[120, 4])
    parser.add_argument("--road", nargs="+", default=["shipped"], choices=["shipped", "engine", "harvestor", "realtime"])
    parser.add_argument("--input", help="the WAV file both sides read (default: made once in the build folder)")
    parser.add_argument("--placement", choices=["same", "apart", "none"], default="same",
                        help="both sides on one processor (default), on two, or where the scheduler puts them")
    parser.add_argument("--cpus", help="the processor (same) or two processors A,B (apart) instead of the fastest")
    parser.add_argument("--warm-up", type=float, default=30, help="realtime road: seconds before the window")
    parser.add_argument("--window", type=float, default=60, help="realtime road: seconds measured")
    parser.add_argument("--no-build", action="store_true", help="measure the build folder as it is")
    args = parser.parse_args()
    build_dir = os.path.abspath(os.environ.get("ARVO_BUILD_DIR", os.path.join(ROOT, "build")))
    ensure_ffmpeg()
    if not args.no_build:
        build(build_dir, ["audiofiles_demopath", "arvo-capture-demo", "reencode"]
              + (["harvestor"] if {"harvestor", "realtime"} & set(args.road) else []))
    wav = os.path.abspath(args.input or os.path.join(build_dir, "bench-input-tones-noise.wav"))
    if not args.input:
        make_input(wav)

    place, placed = placement_of(args, wav)
    become_subreaper()
    print(f"WAV + MP3 128k from {wav}, {args.runs} runs each, {placed}, load {os.getloadavg()[0]:.1f}")
    for road in args.road:
        for per_hour in args.segments_per_hour:
            rows = {"ours": [], "ffmpeg": []}
            for run in range(args.runs):
                with tempfile.TemporaryDirectory() as ours, tempfile.TemporaryDirectory() as theirs:
                    seed(build_dir, ours, per_hour, wav)
                    env = ours_env(ours, wav)
                    if road == "realtime":
                        result = realtime_pair([("ours", ours_command(build_dir, "harvestor", 0), env),
                                                ("ffmpeg", ffmpeg_realtime_command(wav, per_hour, theirs), None)],
                                               place(run), args.warm_up, args.window)
                        made = (audio_files(os.path.join(ours, "Log1"), ".wav"), audio_files(os.path.join(ours, "Log1"), ".mp3"))
                        theirs_made = (audio_files(theirs, ".wav"), audio_files(theirs, ".mp3"))
                        if made[0] == 0:
                            sys.exit(f"{road}: our run recorded nothing")
                        for name in rows:
                            rows[name].append(result[name])
                        continue
                    if road == "harvestor":
                        env["ARVO_BENCH_SIMULATED_RUN"] = simulated_run(args.seconds)
                    result = run_pair([("ours", ours_command(build_dir, road, args.seconds), env),
                                       ("ffmpeg", ffmpeg_command(wav, args.seconds, per_hour, theirs), None)],
                                      place(run))
                    log = os.path.join(ours, "Log1")
                    made = (audio_files(log, ".wav"), audio_files(log, ".mp3"))
                    theirs_made = (audio_files(theirs, ".wav"), audio_files(theirs, ".mp3"))
                    if made[0] == 0 or made[0] != made[1]:
                        sys.exit(f"{road}: our run left {made[0]} WAV and {made[1]} MP3 files")
                    for name in rows:
                        u, st, faults, peak, alone = result[name]
                        rows[name].append((u + st, faults, u, st, peak, alone))
            if road == "realtime":
                print(f"\n{road} road, {per_hour} segments an hour, CPU from {args.warm_up:g} s to "
                      f"{args.warm_up + args.window:g} s after the start (last run: ours {made[0]} + {made[1]} "
                      f"files, ffmpeg {theirs_made[0]} + {theirs_made[1]})")
            else:
                print(f"\n{road} road, {args.seconds} s of audio, {per_hour} segments an hour (ours {made[0]} + "
                      f"{made[1]} files, ffmpeg {theirs_made[0]} + {theirs_made[1]})")
            print_rows(rows, road, per_hour)


if __name__ == "__main__":
    main()
