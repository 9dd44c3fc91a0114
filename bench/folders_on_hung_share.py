#!/usr/bin/env python3
"""The capture program with its data folder, then its runtime folder, on a share that stops
answering every call, as whole processes. Not a test: run it by hand, with a program before and
after a change.

    bench/folders_on_hung_share.py [--program PATH]

It runs two cases of the share tests (harvestor_share_tests, a FUSE share of their own in a mount
namespace of their own: root, or the right to mount, and /dev/fuse) against the harvestor given
(default: this build's) and prints their figures with the load average:

data     the data folder stops answering a little after the start, before the backup expiry's first
         check and the disk space watch's first tick (whose warning is mailed: a message file in the
         data folder); held past them and the capture queue. The longest reply of a DLS client
         meanwhile, the audio log 1 (on the local disk) lost, and SIGTERM to the end with the share
         still not answering.
runtime  SIGTERM to the end with the runtime folder (message sockets, single-copy lock) answering,
         and not answering; and with the settings store not answering (the event loop reads it,
         so the stop watch ends that stop: the time until only the thread held in the share's
         call is left).

ARVO_BUILD_DIR names this build's folder (default: build). A case whose program misbehaves fails its
checks; its figures are printed all the same.
"""
import argparse
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CASES = {"data": "HarvestorHungShare.ADataFolderThatStopsAnsweringHoldsNoCheckNorMail",
         "runtime": "HarvestorHungShare.AStopWithTheRuntimeFolderNotAnsweringEndsInItsBound"}


def load():
    return ", ".join(f"{x:.1f}" for x in os.getloadavg())


def main():
    build = os.path.join(ROOT, os.environ.get("ARVO_BUILD_DIR", "build"))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(build, "bin", "harvestor"))
    parser.add_argument("--measure", nargs="+", choices=sorted(CASES), default=sorted(CASES))
    args = parser.parse_args()
    tests = os.path.join(build, "capture", "shell", "app", "tests", "harvestor_share_tests")
    if not os.access(tests, os.X_OK):
        sys.exit(f"{tests} is not built (cmake --build {build} --target harvestor_share_tests)")
    env = dict(os.environ, ARVO_TEST_HARVESTOR=os.path.abspath(args.program), QT_QPA_PLATFORM="offscreen")
    print(f"program {args.program}")
    for name in args.measure:
        print(f"== {name} (load before: {load()})", flush=True)
        run = subprocess.run([tests, f"--gtest_filter={CASES[name]}"], env=env, capture_output=True, text=True)
        for line in run.stdout.splitlines():
            if line.startswith("case ") or "[  FAILED  ]" in line or "[  SKIPPED ]" in line:
                print(line)
        print(f"   (load after: {load()}; the case {'passed' if run.returncode == 0 else 'failed'})", flush=True)


if __name__ == "__main__":
    main()
