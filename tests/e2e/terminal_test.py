#!/usr/bin/env python3
"""The built zuvok in a real pseudo-terminal, as a user at a terminal sees it:
the first-run hint, the greeting, a name and the prompt, rewrite then ano, a
learned and an answered line, Control-C (the report on a line of its own,
the process killed by SIGINT, the terminal settings as before), Control-D
at the prompt (status 0), the progress of --learn, --help, and what
--forget says it did.

    terminal_test.py ZUVOK
"""
import fcntl
import os
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

ZUVOK = sys.argv[1]
HINT = b"zuvok: v tomto adresari este nie je databaza; vytvori ju prikaz rewrite a odpoved ano"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, file=sys.stderr)


class Terminal:
    """zuvok on the slave side of a new pseudo-terminal, its controlling
    terminal, in a session of its own."""

    def __init__(self, directory, *args):
        self.master, self.slave = os.openpty()
        self.settings_before = self.stty()
        self.output = b""
        self.process = subprocess.Popen(
            [ZUVOK, *args], cwd=directory, stdin=self.slave, stdout=self.slave, stderr=self.slave,
            start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))

    def stty(self):
        return subprocess.run(["stty", "-g"], stdin=self.slave, capture_output=True, check=True).stdout

    def wait_for(self, text, seconds=20, start=0):
        """Whether text arrives, after the first start bytes of output."""
        deadline = time.monotonic() + seconds
        while text not in self.output[start:]:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                return False
            try:
                self.output += os.read(self.master, 65536)
            except OSError:  # the other side is closed
                return text in self.output[start:]
        return True

    def type(self, keys):
        os.write(self.master, keys)

    def finish(self, seconds=20):
        try:
            status = self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = None
        self.wait_for(b"\0", 0.2)  # whatever output is still on its way
        return status


def conversation_and_interrupt():
    with tempfile.TemporaryDirectory() as directory:
        terminal = Terminal(directory)
        check(terminal.wait_for(b"Kto ma to budi ? "), "greeting")
        check(terminal.output.startswith(HINT + b"\r\n"), "the first-run hint before the greeting")
        for keys, shown, what in [
                (b"Jano\r", b"Jano\r\nJano >", "the typed name and the prompt"),
                (b"rewrite\r", b"rewrite\r\nFakt chces vymazat databazu ?\r\n", "the erase question"),
                (b"ano\r", b"ano\r\nJano >", "the prompt after ano"),
                (b"ahoj svet\r", b"ahoj svet\r\nJano >", "the prompt after a learned line"),
                (b"ahoj ty\r", b"Jano >", "the prompt after an answered line")]:
            typed = len(terminal.output)
            terminal.type(keys)
            check(terminal.wait_for(shown, start=typed), what)
        with open(os.path.join(directory, "zuvok.dat"), "rb") as knowledge:
            stored = knowledge.read()
        check(stored == b"*ahoj:\n-ahoj ty\n-ahoj svet\n*svet:\n-ahoj svet\n",
              "what was learned: %r, after %r" % (stored, terminal.output))
        before_interrupt = len(terminal.output)
        terminal.type(b"\x03")
        status = terminal.finish()
        report = terminal.output[before_interrupt:]
        check(status == -signal.SIGINT, "killed by SIGINT, not %r" % status)
        start = report.find(b"Zuvok zastaveny signalom SIGINT")
        check(start > 0 and report[start - 1:start] == b"\n", "the report on a line of its own: %r" % report)
        check(report.endswith(b"Control-C hit.\r\n"), "the report's last line: %r" % report)
        check(terminal.stty() == terminal.settings_before, "the terminal settings as before")


def end_of_input_at_the_prompt():
    with tempfile.TemporaryDirectory() as directory:
        terminal = Terminal(directory)
        check(terminal.wait_for(b"Kto ma to budi ? "), "greeting")
        terminal.type(b"Jano\r")
        check(terminal.wait_for(b"Jano\r\nJano >"), "the prompt")
        terminal.type(b"\x04")
        check(terminal.finish() == 0, "Control-D at the prompt ends with status 0")


def learning_shows_its_progress():
    with tempfile.TemporaryDirectory() as directory:
        for name in ("zuvok.dat", "dicdt.dat"):
            open(os.path.join(directory, name), "wb").close()
        with open(os.path.join(directory, "text.txt"), "w") as text:
            text.write("".join("ahoj slovo%d svet\n" % i for i in range(3000)))
        terminal = Terminal(directory, "--learn", "text.txt")
        check(terminal.finish() == 0, "--learn ends with status 0")
        check(b" of 3000 lines read" in terminal.output, "the progress: %r" % terminal.output[-300:])
        check(terminal.output.rstrip().split(b"\r")[-1].startswith(b"zuvok: learned 3000 lines in "),
              "the summary: %r" % terminal.output[-300:])


def learning_from_a_fifo():
    """The progress counts the lines of files, never of a FIFO, which opened
    and closed to be counted would lose its writer."""
    with tempfile.TemporaryDirectory() as directory:
        for name in ("zuvok.dat", "dicdt.dat"):
            open(os.path.join(directory, name), "wb").close()
        fifo = os.path.join(directory, "text.fifo")
        os.mkfifo(fifo)
        writer = subprocess.Popen(["sh", "-c", 'printf "ahoj svet\\nnove slovo\\n" > "$0"', fifo])
        terminal = Terminal(directory, "--learn", "text.fifo")
        check(terminal.finish() == 0, "--learn of a FIFO ends with status 0")
        check(writer.wait(timeout=20) == 0, "the FIFO's writer wrote everything")
        check(b"zuvok: learned 2 lines in " in terminal.output, "learned from a FIFO: %r" % terminal.output)


def help_at_a_terminal():
    with tempfile.TemporaryDirectory() as directory:
        terminal = Terminal(directory, "--help")
        check(terminal.finish() == 0, "--help ends with status 0")
        check(terminal.output.startswith(b"Usage: zuvok "), "the usage: %r" % terminal.output[:200])
        for option in (b"-C, --directory=DIR", b"-n, --no-learn", b"--init", b"--learn [FILE...]",
                       b"--forget=SENTENCE", b"--stats", b"--show=WORD", b"-h, --help", b"-V, --version"):
            check(option in terminal.output, "--help names %r" % option)


def forget_says_what_it_did():
    """At a terminal --forget says it in words; through a pipe it prints
    the bare count."""
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, "zuvok.dat"), "wb") as knowledge:
            knowledge.write(b"*ahoj:\n-zle\n-dobre\n-raz\n*zle:\n-zle\n")
        for sentence, said, status in [("zle", b"2 answers removed\r\n", 0), ("raz", b"1 answer removed\r\n", 0),
                                       ("zle", b"no answer removed\r\n", 1)]:
            terminal = Terminal(directory, "--forget", sentence)
            check(terminal.finish() == status, "--forget %s ends with status %d" % (sentence, status))
            check(terminal.output == said, "--forget %s at a terminal: %r" % (sentence, terminal.output))


conversation_and_interrupt()
end_of_input_at_the_prompt()
learning_shows_its_progress()
learning_from_a_fifo()
help_at_a_terminal()
forget_says_what_it_did()
sys.exit(1 if failures else 0)
