#!/usr/bin/env python3
"""What the log processor leaves of hours that hold a segment's later recordings (`_n` files), as a
whole process on a log folder written by hand as the capture program writes it. Not a test: run it
by hand, once per build to compare.

    bench/agetrim_n_files.py BIN_FOLDER [--again BIN_FOLDER] [--segments N] [--keep FOLDER]

BIN_FOLDER is a build's bin folder (its agetrim and arvo-capture-demo are run; its build's
common-files hold the conversion tool). The log (seeded by arvo-capture-demo, then its periods set
by hand) has two outputs: a, PCM WAV in production, IMA ADPCM WAV standard, MP3 128 kbit/s archive;
b, MP3 128 kbit/s in all three. Its delete period is 72 hours. Four hours of N segments (default 4)
of 30 s, each output's own file, a "_2" file of every segment and a "_3" file of the first, the
"_n" files' runs noted in the information file's [Recordings] section:

  delete     four days old, its delete point passed
  archive    two days old, its standard and archive points passed
  standard   a day old, its standard point passed
  leftover   five days old, no information file: "_n" files only, as an earlier processor left an
             hour it deleted

agetrim runs once (/SILENT, with the log list key), then, with --again, another build's agetrim on
what the first left (an earlier build first, this one second: what the newer one does with the
older one's leftovers). Printed per run and hour: the files left, with their codec as ffprobe reads
it and their size, and whether the hour and day folders are left; then the load average.
"""
import argparse
import datetime
import os
import shutil
import subprocess
import sys
import tempfile

KEY = "SOFTWARE\\Brindle\\Arvo v4\\Capture"
SEGMENT_SECONDS = 30
HOURS = {  # name: (days back, hour, information file points or None)
    "delete": (4, 10, ("-1", "-1", "past")),
    "archive": (2, 10, ("past", "past", "future")),
    "standard": (1, 10, ("past", "future", "future")),
    "leftover": (5, 9, None),
}


def load():
    return ", ".join(f"{x:.1f}" for x in os.getloadavg())


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"] + args, check=True)


def set_periods(ini):
    """Output a: PCM, IMA ADPCM, MP3; output b: MP3 throughout; delete after 72 hours."""
    with open(ini, encoding="latin-1") as f:
        text = f.read()
    mp3 = "SampleRate=44100\nBitrate=128\nChannels=2\nFormatTag=17\n"
    replacements = {
        "FormatType2a=2": "FormatType2a=4",
        "[OutputFormat1a]\nSampleRate=44100\nChannels=2\nFormatTag=1\n":
            "[OutputFormat1a]\nSampleRate=44100\nChannels=2\nFormatTag=17\n",
        "[OutputFormat2a]\nSampleRate=44100\nChannels=2\nFormatTag=1\n": "[OutputFormat2a]\n" + mp3,
        "StandardAudioAfterHours=48": "StandardAudioAfterHours=24",
        "ArchiveAudioAfterHours=336": "ArchiveAudioAfterHours=48",
        "DeleteAudioAfterHours=1008": "DeleteAudioAfterHours=72",
        "MinLegalLog=1008": "MinLegalLog=72",
        "MaxAllowedLog=1008": "MaxAllowedLog=72",
    }
    for old, new in replacements.items():
        if old not in text:
            sys.exit(f"the seeded settings file has no {old!r}")
        text = text.replace(old, new)
    with open(ini, "w", encoding="latin-1") as f:
        f.write(text)


def point(text, day, hour):
    if text == "-1":
        return "-1"
    moment = datetime.datetime.combine(day, datetime.time(hour))
    moment += datetime.timedelta(days=-1 if text == "past" else 5)
    return moment.strftime("%Y-%m-%d %H:00")


def write_hour(log, tone, name, segments):
    back, hour, points = HOURS[name]
    day = datetime.date.today() - datetime.timedelta(days=back)
    folder = os.path.join(log, day.strftime("%Y%m%d"), f"{hour:02d}00")
    os.makedirs(folder, exist_ok=True)
    recordings = []
    for s in range(segments):
        base = f"{hour:02d}{s // 2:02d}{(s % 2) * 30:02d}"
        copies = ["", "_2"] + (["_3"] if s == 0 else [])
        for copy in copies:
            if points is None and copy == "":
                continue   # the leftover hour keeps only its later recordings
            ffmpeg(["-i", tone, "-c:a", "pcm_s16le", "-bitexact", "-map_metadata", "-1",
                    os.path.join(folder, f"{base}a{copy}.wav")])
            ffmpeg(["-i", tone, "-c:a", "libmp3lame", "-b:a", "128k", "-bitexact", "-map_metadata", "-1",
                    os.path.join(folder, f"{base}b{copy}.mp3")])
            if copy:
                recordings += [f"{base}a{copy}=5.000000-", f"{base}b{copy}=5.000000-"]
    if points is not None:
        standard, archive, delete = (point(p, day, hour) for p in points)
        with open(os.path.join(folder, f"{hour:02d}0000.INF"), "w", encoding="latin-1") as f:
            f.write(f"[General]\r\nVersion=4.0\r\n[ActionDates]\r\nStandardAudioAt={standard}\r\n"
                    f"ArchiveAudioAt={archive}\r\nDeleteAudioAt={delete}\r\n[Segments]\r\nNumSegs=120\r\n"
                    "[Recordings]\r\n" + "".join(r + "\r\n" for r in recordings))
    return folder


def codec(path):
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name",
                            "-of", "default=nw=1:nk=1", path], capture_output=True, text=True)
    return probe.stdout.strip() or "?"


def report(title, folders):
    print(title)
    for name, folder in folders.items():
        day = os.path.dirname(folder)
        if not os.path.isdir(folder):
            print(f"  {name:9s} hour folder gone; day folder {'left' if os.path.isdir(day) else 'gone'}")
            continue
        files = sorted(os.listdir(folder))
        audio = [f for f in files if f.lower().endswith((".wav", ".mp3"))]
        later = [f for f in audio if "_" in f]
        size = sum(os.path.getsize(os.path.join(folder, f)) for f in audio)
        kinds = {}
        for f in audio:
            key = ("_n " if "_" in f else "own ") + codec(os.path.join(folder, f))
            kinds[key] = kinds.get(key, 0) + 1
        other = [f for f in files if f not in audio]
        print(f"  {name:9s} {len(audio)} audio files ({len(later)} _n), {size / 1e6:.1f} MB: "
              + ", ".join(f"{n} {k}" for k, n in sorted(kinds.items()))
              + (f"; also {', '.join(other)}" if other else ""))
    print(f"  (load average {load()})")


def run_agetrim(bin_folder, env):
    started = datetime.datetime.now()
    done = subprocess.run([os.path.join(bin_folder, "agetrim"), "/SILENT", KEY], env=env, capture_output=True,
                          text=True, timeout=1800)
    seconds = (datetime.datetime.now() - started).total_seconds()
    if done.returncode != 0:
        sys.exit(f"agetrim ended with {done.returncode}: {done.stderr}")
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_folder")
    parser.add_argument("--again", help="another build's bin folder, run on what the first left")
    parser.add_argument("--segments", type=int, default=4)
    parser.add_argument("--keep", help="build the log in this (new) folder and leave it there")
    args = parser.parse_args()
    bins = [os.path.abspath(args.bin_folder)] + ([os.path.abspath(args.again)] if args.again else [])
    for b in bins:
        if not os.access(os.path.join(b, "agetrim"), os.X_OK):
            sys.exit(f"no agetrim in {b}")
    root = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="agetrim-n-files-")
    os.makedirs(root, exist_ok=True)
    try:
        runtime = os.path.join(root, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(os.environ, ARVO_REGISTRY_FILE=os.path.join(root, "registry.ini"), QT_QPA_PLATFORM="offscreen",
                   XDG_STATE_HOME=os.path.join(root, "state"), XDG_CONFIG_HOME=os.path.join(root, "config"),
                   XDG_RUNTIME_DIR=runtime)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        subprocess.run([os.path.join(bins[0], "arvo-capture-demo"), "seed", root, "--outputs", "wav,mp3"], env=env,
                       check=True, stdout=subprocess.DEVNULL)
        log = os.path.join(root, "Log1")
        set_periods(os.path.join(log, "Arvo.ini"))
        tone = os.path.join(root, "tone.wav")
        ffmpeg(["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=44100:duration={SEGMENT_SECONDS}",
                "-ac", "2", "-c:a", "pcm_s16le", tone])
        folders = {name: write_hour(log, tone, name, args.segments) for name in HOURS}
        os.remove(tone)
        report("before any run", folders)
        for b in bins:
            seconds = run_agetrim(b, env)
            report(f"after {b}/agetrim ({seconds:.1f} s)", folders)
    finally:
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
