#!/usr/bin/env python3
"""Power cuts under the built zuvok, on loop-mounted XFS, ext4 mounted with
noauto_da_alloc, and default ext4, the way xfstests simulates a crash: once
an operation of zuvok has returned, the file system is shut down (it takes
no more writes, and what its journal had not committed is gone), unmounted
and mounted again, which replays the journal. Each operation (an answered
line, a line of new words only, --learn of a text, --forget of a sentence)
is cut once right after another program fsyncs a file of its own on the
same file system, as journald, browsers and databases do all the time, and
once after a delay that lets ext4 commit its journal (every 5 s) but no
file system write the data back.

After the cut zuvok.dat must be the old or the new version byte for byte;
dicdt.dat must hold no NUL byte and no cut entry (the old version, the new
one, or the old one and whole new entries); every word of the dictionary
must have its key line in zuvok.dat. The new version is what the same
operation leaves in an ordinary directory.

A cut proves something only while dirty data is still in memory: a sync
elsewhere on the machine (sync(1) writes every file system back) makes the
case void, and it is tried again; a case still void after its tries neither
passes nor fails, and the summary counts it.

    power_cut_test.py ZUVOK                  every case, in parallel
    power_cut_test.py ZUVOK --list           the names of the cases
    power_cut_test.py ZUVOK --scenario xfs/learn/fsync
                                             one case (or a glob), told step by step
    power_cut_test.py ZUVOK --sync-after     a control: the data files and their
                                             directory are fsynced as each operation
                                             returns, and every case must keep them new

Needs root, loop devices, xfsprogs (mkfs.xfs, xfs_io) and e2fsprogs; where
one is missing it says so and exits with status 77 (skipped). Exit status 1
when a case left a damaged file or could not be run.
"""
import argparse
import fnmatch
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import power_cut_devices as devices  # noqa: E402
import power_cut_files as files  # noqa: E402

SKIPPED = 77
OPERATIONS = ["answered", "new-words", "learn", "forget"]
VARIANTS = ["fsync", "delay"]


class Interrupted(Exception):
    pass


class Scenario:
    def __init__(self, kind, operation, variant):
        self.kind, self.operation, self.variant = kind, operation, variant
        self.name = f"{kind.name}/{operation}/{variant}"
        self.status, self.text, self.seconds, self.tries = "not run", "", 0.0, 0

    def line(self):
        tries = f"{self.tries} tries, " if self.tries > 1 else ""
        return (f"{self.kind.name:21} {self.operation:10} {self.variant:6} {self.status:8} "
                f"{self.text} ({tries}{self.seconds:.1f} s)")


class Runner:
    def __init__(self, zuvok, data, mounts, directory, args):
        self.zuvok, self.data, self.mounts, self.directory, self.args = zuvok, data, mounts, directory, args
        self.stop = threading.Event()
        self.start = time.monotonic()
        self.print_lock = threading.Lock()

    def say(self, text):
        with self.print_lock:
            print(text, flush=True)

    def log(self, scenario, text):
        if self.args.verbose:
            self.say(f"  [{time.monotonic() - self.start:6.1f} s] {scenario.name}: {text}")

    def run(self, scenario):
        began = time.monotonic()
        try:
            while scenario.tries <= self.args.retries and scenario.status in ("not run", "void"):
                if self.stop.is_set() or time.monotonic() - self.start > self.args.time_limit:
                    scenario.text = scenario.text or "no time left"
                    break
                scenario.tries += 1
                self.cut_after(scenario)
        except Interrupted:
            scenario.status, scenario.text = "not run", "interrupted"
        except (RuntimeError, OSError, subprocess.TimeoutExpired) as error:
            scenario.status, scenario.text = "ERROR", str(error)
        finally:
            scenario.seconds = time.monotonic() - began
        self.say(scenario.line())
        return scenario

    def cut_after(self, scenario):
        point = os.path.join(self.directory, scenario.name.replace("/", "-"))
        os.mkdir(point)
        try:
            with devices.Image(point + ".img", scenario.kind.mkfs) as image:
                self.cut_on(scenario, image.source, point)
        finally:
            self.mounts.umount(point)
            shutil.rmtree(point, ignore_errors=True)

    def cut_on(self, scenario, image, point):
        old, new = self.data.old, self.data.new[scenario.operation]
        try:
            self.mounts.mount(image, point, scenario.kind.options)
            self.data.put(point)
            journal = os.path.join(point, "journal.log")  # another program's file
            with open(journal, "wb") as file:
                file.write(b"\n" * 4096)
            devices.run(["sync", "-f", point])  # the old files are on the device
            # Another program's data, never synced: while it waits for a place
            # on the device, nothing has written the file system back.
            canary = os.path.join(point, "canary")
            with open(canary, "wb") as file:
                file.write(b"\n" * 65536)
            watched = devices.awaits_allocation(canary)
            self.log(scenario, f"mounted ({' '.join(scenario.kind.options) or 'defaults'}); old files in place "
                               f"and synced{'' if watched else '; cannot tell when data is written back'}")

            operation = self.data.operation(scenario.operation)
            operation.run(self.zuvok, point)
            if self.args.sync_after:
                sync_data_files(point)
            if files.DataSet.read(point) != new:
                raise RuntimeError("the operation did not leave the files it leaves in an ordinary directory")
            self.log(scenario, f"zuvok {' '.join(operation.argv) or '(conversation)'} returned; files as expected")

            if scenario.variant == "fsync":
                offset = os.stat(journal).st_size
                devices.run(["xfs_io", "-c", f"pwrite -q {offset} 4096", "-c", "fsync", journal])
                self.log(scenario, "another program appended to journal.log and fsynced it")
            elif self.stop.wait(self.args.delay):
                raise Interrupted()
            else:
                self.log(scenario, f"waited {self.args.delay:g} s")
            written_back = watched and not devices.awaits_allocation(canary)
            devices.cut(point)
            self.log(scenario, "shut down without a log flush: writes fail with EIO"
                               + ("; but dirty data had been written back before" if written_back else ""))
            self.mounts.umount(point)
            self.mounts.mount(image, point, scenario.kind.options)
            self.log(scenario, "unmounted and mounted again (journal replayed)")
            after = files.DataSet.read(point)
        finally:
            self.mounts.umount(point)
        self.judge(scenario, after, old, new, written_back)

    def judge(self, scenario, after, old, new, written_back):
        problems = []
        knowledge = files.knowledge_damage(after, old, new)
        if knowledge:
            problems.append(f"zuvok.dat {knowledge}")
        dictionary = files.dictionary_damage(after, old, new)
        if dictionary:
            problems.append(f"dicdt.dat {dictionary}")
        # A line of NUL bytes is the dictionary's own damage, and without an
        # intact knowledge file every word lacks its key line.
        keyless = [word for word in files.words_without_key_line(after) if bytes(1) not in word]
        if keyless and (not knowledge or self.args.verbose):
            words = "word" if len(keyless) == 1 else "words"
            first = keyless[0].decode(errors="replace")[:40]
            problems.append(f"{len(keyless)} dictionary {words} without a key line, the first {first!r}")
        versions = {name: files.version_of(after, old, new, name) for name in ("zuvok.dat", "dicdt.dat")}
        if problems:
            scenario.status, scenario.text = "DAMAGED", "; ".join(problems)
        elif written_back:
            scenario.status = "void"
            scenario.text = "dirty data was written back before the cut (a sync elsewhere on the machine?)"
        else:
            scenario.status = "whole"
            scenario.text = ", ".join(f"{name} {version}" for name, version in versions.items())
            if self.args.require_new and any(version not in ("new", "unchanged") for version in versions.values()):
                scenario.status = "LOST"
        if self.args.verbose:
            for name in files.DATA_FILES:
                data = after[name]
                if data is None:
                    self.log(scenario, f"{name}: missing")
                    continue
                nuls = data.count(b"\0")
                self.log(scenario, f"{name}: {len(data)} bytes (old {len(old[name])}, new {len(new[name])}), "
                                   f"{nuls} NUL bytes, ends {data[-40:]!r}")


def sync_data_files(point):
    """What a program that makes its files durable does before it returns:
    fsync of each data file, then of their directory."""
    for name in [*files.DATA_FILES, "."]:
        fd = os.open(os.path.join(point, name), os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)


def chosen_scenarios(patterns):
    scenarios = [Scenario(kind, operation, variant)
                 for variant in reversed(VARIANTS)  # the delays first: they take longest
                 for kind in devices.FILE_SYSTEMS for operation in OPERATIONS]
    if patterns:
        scenarios = [s for s in scenarios if any(fnmatch.fnmatchcase(s.name, p) for p in patterns)]
    return scenarios


def summary(scenarios, seconds):
    lines = ["cases that failed, of those run and not void, by file system and operation:",
             f"  {'':21} " + " ".join(f"{operation:>10}" for operation in OPERATIONS)]
    for kind in devices.FILE_SYSTEMS:
        cells = []
        for operation in OPERATIONS:
            cases = [s for s in scenarios
                     if s.kind is kind and s.operation == operation and s.status not in ("not run", "void")]
            failed = sum(s.status != "whole" for s in cases)
            cells.append(f"{failed}/{len(cases)}" if cases else "-")
        lines.append(f"  {kind.name:21} " + " ".join(f"{cell:>10}" for cell in cells))
    count = {status: sum(s.status == status for s in scenarios)
             for status in ("whole", "DAMAGED", "LOST", "void", "ERROR", "not run")}
    lost = f", {count['LOST']} kept an old file" if count["LOST"] else ""
    lines.append(f"summary: {len(scenarios)} power cuts, {count['DAMAGED']} left a damaged file, "
                 f"{count['whole']} left whole files{lost}, {count['void']} void, {count['ERROR']} errors, "
                 f"{count['not run']} not run; {seconds:.0f} s")
    if count["void"]:
        lines.append(f"warning: {count['void']} cases were void in every try, as dirty data went to the device "
                     "before the cut (sync(1) elsewhere writes back every file system): they prove nothing")
    return "\n".join(lines)


def parsed_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("zuvok", help="the built zuvok binary")
    parser.add_argument("--scenario", action="append", metavar="FS/OPERATION/VARIANT",
                        help="run only the cases that match this glob (repeatable), step by step")
    parser.add_argument("--list", action="store_true", help="print the names of the cases and exit")
    parser.add_argument("--verbose", action="store_true", help="tell every step and the files found")
    parser.add_argument("--jobs", type=int, default=8, help="cases at once, each on a loop device (8)")
    parser.add_argument("--delay", type=float, default=8.0,
                        help="seconds between the operation and the cut in the delay cases (8)")
    parser.add_argument("--retries", type=int, default=5, help="tries again of a void case (5)")
    parser.add_argument("--time-limit", type=float, default=150.0,
                        help="start no case after this many seconds (150)")
    parser.add_argument("--require-new", action="store_true",
                        help="count a cut that kept the old version of a file as a failure too")
    parser.add_argument("--sync-after", action="store_true",
                        help="a control: fsync the data files and their directory as each operation returns, "
                             "as a program that makes its files durable would; every case must then keep the "
                             "new files")
    args = parser.parse_args()
    args.require_new = args.require_new or args.sync_after
    args.verbose = args.verbose or bool(args.scenario)
    args.scenarios = chosen_scenarios(args.scenario)
    if not args.scenarios:
        parser.error("no case matches")
    return args


def main():
    args = parsed_arguments()
    if args.list:
        print("\n".join(s.name for s in args.scenarios))
        return 0
    zuvok = os.path.abspath(args.zuvok)

    # A termination (a test driver's time-out) ends the run through the same
    # clean-up as a failure.
    def terminate(number, frame):
        raise KeyboardInterrupt()
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, terminate)

    began = time.monotonic()
    mounts = devices.Mounts()
    directory = devices.work_directory()
    runner = None
    try:
        reason = devices.missing_prerequisite(mounts, directory)
        if reason:
            print(f"SKIPPED: the power-cut test {reason}", flush=True)
            return SKIPPED
        data = files.DataSet(zuvok, directory)
        entries = data.old["dicdt.dat"].count(b"\n")
        print(f"zuvok.dat {files.size_text(len(data.old['zuvok.dat']))}, dicdt.dat {entries} entries; "
              f"each cut {args.delay:g} s after the operation, or right after another program's fsync", flush=True)
        runner = Runner(zuvok, data, mounts, directory, args)
        with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            pending = {pool.submit(runner.run, scenario) for scenario in args.scenarios}
            try:
                while pending:
                    _, pending = wait(pending, timeout=0.5, return_when=FIRST_COMPLETED)
            except KeyboardInterrupt:
                runner.stop.set()
                for future in pending:
                    future.cancel()
                raise
    except KeyboardInterrupt:
        print("interrupted; mounts and loop devices cleaned up", file=sys.stderr)
        return 1
    finally:
        if runner:
            runner.stop.set()
        mounts.umount_all()
        shutil.rmtree(directory, ignore_errors=True)
    print(summary(args.scenarios, time.monotonic() - began), flush=True)
    # A void case could only have kept the new files, whatever the program
    # does: it neither passes nor fails, and the summary counts it.
    return 0 if all(s.status in ("whole", "void") for s in args.scenarios) else 1


if __name__ == "__main__":
    sys.exit(main())
