#!/usr/bin/env python3
"""The built zuvok in a real pseudo-terminal, as a user at a terminal sees it,
with line editing (TERM=xterm), on a dumb terminal (TERM=dumb) and with
--no-edit: the first-run hint and its repetition, the greeting, a name and
the prompt, rewrite then ano, a learned and an answered line, the editing
keys and the history, a long pasted line, keys that leave control bytes in a
line, Control-C and Control-\\ (the report on a line of its own, death by the
signal, the terminal settings as before), Control-D at the prompt and after
half a line, Control-Z under a shell with job control, --learn at a
terminal, --help, and what --forget says it did.

    terminal_test.py ZUVOK
"""
import fcntl
import os
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

ZUVOK = sys.argv[1]
HINT = (b"zuvok: tu este nie je databaza; vytvoris ju prikazom rewrite a odpovedou ano\r\n"
        b"zuvok: no database here yet; type rewrite, then ano, to create the data files\r\n"
        b"zuvok: koniec / quit: q alebo / or Ctrl-D\r\n")
UNTYPED = b"zuvok: a line held control characters and was not learned\r\n"
# The ways of conversing at a terminal: the environment and the arguments.
EDITING = ("editing", {"TERM": "xterm"}, [])
DUMB = ("TERM=dumb", {"TERM": "dumb"}, [])
NO_EDIT = ("--no-edit", {"TERM": "xterm"}, ["--no-edit"])
MODES = [EDITING, DUMB, NO_EDIT]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, file=sys.stderr)


def no_core_and_own_terminal():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Terminal:
    """A program on the slave side of a new pseudo-terminal of 24 rows and 80
    columns, its controlling terminal, in a session of its own."""

    def __init__(self, directory, mode=EDITING, args=(), program=None):
        _, environment, mode_args = mode
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        os.set_blocking(self.master, False)
        self.settings_before = self.stty()
        self.output = b""
        env = dict(os.environ, LC_ALL="C.UTF-8", **environment)
        self.process = subprocess.Popen(
            program or [ZUVOK, *mode_args, *args], cwd=directory, env=env, stdin=self.slave,
            stdout=self.slave, stderr=self.slave, start_new_session=True,
            preexec_fn=no_core_and_own_terminal)

    def stty(self):
        return subprocess.run(["stty", "-g"], stdin=self.slave, capture_output=True, check=True).stdout

    def read_some(self, seconds):
        if not select.select([self.master], [], [], seconds)[0]:
            return False
        try:
            self.output += os.read(self.master, 65536)
        except (BlockingIOError, InterruptedError):
            pass
        except OSError:  # the other side is closed
            return False
        return True

    def wait_for(self, text, seconds=20, start=0):
        """Whether text arrives, after the first start bytes of output."""
        deadline = time.monotonic() + seconds
        while text not in self.output[start:]:
            left = deadline - time.monotonic()
            if left <= 0 or not self.read_some(left):
                return text in self.output[start:]
        return True

    def type(self, keys):
        """Types the keys, as fast as the terminal takes them, reading what
        comes back meanwhile."""
        keys = memoryview(keys)
        deadline = time.monotonic() + 60
        while keys and time.monotonic() < deadline:
            readable, writable, _ = select.select([self.master], [self.master], [], 1)
            if readable:
                self.read_some(0)
            if writable:
                try:
                    keys = keys[os.write(self.master, keys[:4096]):]
                except BlockingIOError:
                    pass

    def say(self, keys, shown, what):
        """Types the keys and checks that shown then arrives."""
        typed = len(self.output)
        self.type(keys)
        check(self.wait_for(shown, start=typed), "%s: %r, after %r" % (what, shown, self.output[typed:][-300:]))

    def finish(self, seconds=20):
        try:
            status = self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = None
        while self.read_some(0.2):  # whatever output is still on its way
            pass
        return status


def make_data_files(directory, knowledge=b"", dictionary=b""):
    for name, content in (("zuvok.dat", knowledge), ("dicdt.dat", dictionary)):
        with open(os.path.join(directory, name), "wb") as data:
            data.write(content)


def read_file(directory, name):
    with open(os.path.join(directory, name), "rb") as data:
        return data.read()


def answers_stored(directory):
    return {line[1:] for line in read_file(directory, "zuvok.dat").split(b"\n") if line.startswith(b"-")}


def start(directory, mode=EDITING, args=()):
    """A conversation with Jano, at the prompt."""
    terminal = Terminal(directory, mode, args)
    check(terminal.wait_for(b"Kto ma to budi ? "), "%s: greeting" % mode[0])
    terminal.say(b"Jano\r", b"Jano\r\nJano >", "%s: the typed name and the prompt" % mode[0])
    return terminal


def conversation_and_interrupt(mode):
    """The dialogue of today in every mode, then Control-C or Control-\\."""
    for key, number, last_line in [(b"\x03", signal.SIGINT, b"Control-C hit.\r\n"),
                                   (b"\x1c", signal.SIGQUIT, b"Quit key hit.\r\n")]:
        name = "%s, %s" % (mode[0], signal.Signals(number).name)
        with tempfile.TemporaryDirectory() as directory:
            terminal = Terminal(directory, mode)
            check(terminal.wait_for(b"Kto ma to budi ? "), "%s: greeting" % name)
            check(terminal.output == HINT + b"Kto ma to budi ? ",
                  "%s: the first-run hint before the greeting: %r" % (name, terminal.output))
            for keys, shown, what in [
                    (b"Jano\r", b"Jano\r\nJano >", "the typed name and the prompt"),
                    (b"rewrite\r", b"rewrite\r\nFakt chces vymazat databazu ?\r\n", "the erase question"),
                    (b"ano\r", b"ano\r\nJano >", "the prompt after ano"),
                    (b"ahoj svet\r", b"ahoj svet\r\nJano >", "the prompt after a learned line"),
                    (b"ahoj ty\r", b"Jano >", "the prompt after an answered line")]:
                terminal.say(keys, shown, "%s: %s" % (name, what))
            check(read_file(directory, "zuvok.dat") == b"*ahoj:\n-ahoj ty\n-ahoj svet\n*svet:\n-ahoj svet\n",
                  "%s: what was learned, after %r" % (name, terminal.output))
            terminal.say(b"napol nap", b"napol nap", "%s: half a line typed" % name)
            before_interrupt = len(terminal.output)
            terminal.type(key)
            status = terminal.finish()
            report = terminal.output[before_interrupt:]
            check(status == -number, "%s: killed by the signal, not %r" % (name, status))
            begin = report.find(b"Zuvok zastaveny signalom " + signal.Signals(number).name.encode())
            check(begin > 0 and report[begin - 1:begin] == b"\n", "%s: the report on a line of its own: %r"
                  % (name, report))
            check(report.endswith(last_line), "%s: the report's last line: %r" % (name, report))
            check(terminal.stty() == terminal.settings_before, "%s: the terminal settings as before" % name)


def editing_keys_and_history():
    """Each row is typed at the prompt; the lines stored are the edited text."""
    rows = [
        (b"ahoj svt\x1b[De\r", b"ahoj svet", "Left, then a key inserted"),
        (b"bla bla\x15dobre rano\r", b"dobre rano", "Control-U"),
        (b"svet\x01ahoj \x05 krasny\r", b"ahoj svet krasny", "Control-A and Control-E"),
        (b"pekny zly\x17den\r", b"pekny den", "Control-W"),
        (b"velky dom zly\x1b[D\x1b[D\x1b[D\x1b[D\x0b\r", b"velky dom", "Left and Control-K"),
        (b"mesto\x1b[Hstare \x1b[F velke\r", b"stare mesto velke", "Home and End (CSI)"),
        (b"rieka\x1bOHsiroka \x1bOF tecie\r", b"siroka rieka tecie", "Home and End (SS3)"),
        (b"\x1b[A\x1b[A\x1b[A\x01teraz \r", b"teraz velky dom", "Up three times, then edited"),
        (b"\x1b[A\x1b[A\x1b[B\x01nova \r", b"nova teraz velky dom", "Up, Up, Down, then edited"),
        (b"dlhy text\x1b[D\x1b[D\x1b[3~\x1b[3~\r", b"dlhy te", "Delete"),
        (b"abc\xc3\xa9x\x1b[D\x1b[D\x7fslovo\r", b"abslovo\xc3\xa9x", "a two-byte character as one, Backspace"),
    ]
    with tempfile.TemporaryDirectory() as directory:
        make_data_files(directory)
        terminal = start(directory)
        for keys, _, what in rows:
            terminal.say(keys, b"\r\nJano >", "editing: " + what)
        terminal.say(b"q\r", b"q\r\n", "editing: q")
        check(terminal.finish() == 0, "editing: q ends with status 0")
        check(terminal.stty() == terminal.settings_before, "editing: the terminal settings as before, after q")
        stored = answers_stored(directory)
        check(stored == {line for _, line, _ in rows}, "editing: the lines stored: %r" % sorted(stored))


def pasted_long_line():
    """Longer than the terminal driver's 4,095 bytes; stored whole."""
    line = b"ahoj " + b"abcdefghij" * 1999 + b" svet"
    assert len(line) == 20000
    with tempfile.TemporaryDirectory() as directory:
        make_data_files(directory)
        terminal = start(directory)
        terminal.say(line + b"\r", b" svet\r\nJano >", "a pasted line of 20,000 bytes")
        terminal.type(b"\x04")
        check(terminal.finish() == 0, "the pasted line: Control-D ends with status 0")
        check(answers_stored(directory) == {line}, "the pasted line stored whole: %r"
              % [len(answer) for answer in answers_stored(directory)])


def keys_that_are_no_text(mode):
    """Control-L, Tab and function keys: with editing they do their work or
    nothing, and the text typed with them is stored without them; without
    editing they reach the line, which is not learned, and that is said once.
    Control-V takes a key as it is, so with editing too a line can hold one."""
    name = mode[0]
    with tempfile.TemporaryDirectory() as directory:
        make_data_files(directory, b"*pocasie:\n-pekne pocasie\n", b"pocasie:1\n")
        terminal = start(directory, mode)
        if mode == EDITING:
            rows = [(b"\x0c", b"\x1b[H\x1b[2JJano >"), (b"\t\r", b"\r\nJano >"), (b"\x1b[15~\r", b"\r\nJano >"),
                    (b"\x0cdebug on\r", b"debug on\r\nJano >"), (b"\tpocasie\x1b[15~ dnes\r", b"ku pocasie\r\nSlovo : pocasie. Druh : 1\r\nJano >")]
            learned = {b"pekne pocasie", b"pocasie dnes"}
        else:
            rows = [(b"\x0c\r", b"Jano >"), (b"\t\r", b"Jano >"), (b"\x1b[A\r", b"Jano >"),
                    (b"\x0cdebug on\r", b"Jano >"), (b"\x1b[15~pocasie\r", b"Jano >")]
            learned = {b"pekne pocasie"}
        for keys, shown, in rows:
            terminal.say(keys, shown, "%s: %r" % (name, keys))

        if mode == EDITING:
            for keys in (b"\x16\x0cslovo\r", b"\x16\x1b[Aslovo\r"):
                terminal.say(keys, b"\r\nJano >", "%s: Control-V, %r" % (name, keys))
        terminal.say(b"q\r", b"q\r\n", "%s: q" % name)
        check(terminal.finish() == 0, "%s: q ends with status 0" % name)
        check(answers_stored(directory) == learned, "%s: learned %r" % (name, answers_stored(directory)))
        check(b"\x0c" not in read_file(directory, "dicdt.dat") and b"\x1b" not in read_file(directory, "dicdt.dat"),
              "%s: no control bytes in the dictionary" % name)
        check(terminal.output.count(UNTYPED) == 1, "%s: the refused lines told once: %r" % (name, terminal.output))


def end_of_input(mode):
    """Control-D: at an empty prompt the line is ended and the status is 0;
    after half a line, with editing, it deletes the character under the
    cursor and does nothing at the end of the line; without editing the half
    line is taken, and its reply starts on a line of its own."""
    name = mode[0]
    with tempfile.TemporaryDirectory() as directory:
        terminal = start(directory, mode)
        terminal.type(b"\x04")
        check(terminal.finish() == 0, "%s: Control-D at the prompt ends with status 0" % name)
        check(terminal.output.endswith(b"Jano >\r\n"), "%s: an LF after the prompt: %r" % (name, terminal.output))
        check(terminal.stty() == terminal.settings_before, "%s: the terminal settings as before" % name)
    with tempfile.TemporaryDirectory() as directory:
        make_data_files(directory, b"*ahoj:\n-ahoj svet\n", b"ahoj:1\n")
        terminal = start(directory, mode)
        if mode == EDITING:
            terminal.say(b"ahoj\x04", b"\x07", "%s: Control-D at the end of half a line beeps" % name)
            terminal.say(b"\x01\x04\x05\x04 svet\r", b"\r\nJano >", "%s: Control-D deletes" % name)
            check(answers_stored(directory) == {b"ahoj svet", b"hoj svet"}, "%s: Control-D in a line: %r"
                  % (name, answers_stored(directory)))
            terminal.type(b"\x04")
        else:
            terminal.say(b"ahoj\x04", b"ahoj", "%s: half a line" % name)
            typed = len(terminal.output)
            terminal.type(b"\x04")
            check(terminal.wait_for(b"Jano >\r\n", start=typed), "%s: the end after half a line" % name)
            check(terminal.output[typed:].startswith(b"\r\n"), "%s: the reply on a line of its own: %r"
                  % (name, terminal.output[typed:]))
            check(answers_stored(directory) == {b"ahoj svet", b"ahoj"}, "%s: the half line learned: %r"
                  % (name, answers_stored(directory)))
        check(terminal.finish() == 0, "%s: Control-D ends with status 0" % name)
        check(terminal.output.endswith(b"Jano >\r\n"), "%s: an LF at the end: %r" % (name, terminal.output[-40:]))


def first_run_hint():
    """Said before the greeting, once more at the first sentence that was
    dropped for want of data files, and not again."""
    with tempfile.TemporaryDirectory() as directory:
        terminal = Terminal(directory)
        check(terminal.wait_for(b"Kto ma to budi ? "), "hint: greeting")
        terminal.say(b"Jano\r", b"Jano >", "hint: the prompt")
        terminal.say(b"a b\r", b"\r\nJano >", "hint: a line without a word")
        typed = len(terminal.output)
        terminal.say(b"ahoj svet\r", b"\r\nJano >", "hint: a sentence dropped")
        check(terminal.output[typed:] == b"ahoj svet\r\n" + HINT + b"Jano >",
              "hint: said once more: %r" % terminal.output[typed:])
        for keys, shown in ((b"dalsia veta\r", b"\r\nJano >"), (b"rewrite\r", b"databazu ?\r\n"),
                            (b"ano\r", b"\r\nJano >"), (b"ahoj svet\r", b"\r\nJano >")):
            terminal.say(keys, shown, "hint: %r" % keys)
        terminal.type(b"q\r")
        check(terminal.finish() == 0, "hint: q ends with status 0")
        check(terminal.output.count(HINT) == 2, "hint: said twice in all: %r" % terminal.output)
        check(answers_stored(directory) == {b"ahoj svet"}, "hint: learned after rewrite")


def stopped_by_control_z():
    """Under a shell with job control: while stopped the terminal has its
    own settings, and when continued the line is drawn again and edited on."""
    bash = shutil.which("bash")
    if not bash:
        print("Control-Z not tried: no bash for job control", file=sys.stderr)
        return
    with tempfile.TemporaryDirectory() as directory:
        make_data_files(directory)
        shell = Terminal(directory, program=[bash, "--norc", "--noprofile", "-i"])
        # The prompt "sh> ", which the echo of its setting does not hold.
        shell.say(b"PS1=sh\\>\\ ; stty -g > before.txt\r", b"sh> ", "Control-Z: the shell")
        shell.say(b"'%s'\r" % ZUVOK.encode(), b"Kto ma to budi ? ", "Control-Z: the greeting")
        shell.say(b"Jano\r", b"Jano >", "Control-Z: the prompt")
        shell.say(b"ahoj sv", b"ahoj sv", "Control-Z: half a line")
        shell.say(b"\x1a", b"sh> ", "Control-Z: stopped")
        shell.say(b"stty -g > stopped.txt; fg\r", b"Jano >ahoj sv", "Control-Z: drawn again")
        shell.say(b"et\r", b"\r\nJano >", "Control-Z: the line ended")
        shell.say(b"q\r", b"sh> ", "Control-Z: q")
        shell.say(b"stty -g > after.txt; exit\r", b"exit", "Control-Z: the shell ends")
        shell.finish()
        before = read_file(directory, "before.txt")
        check(before and read_file(directory, "stopped.txt") == before, "Control-Z: the settings while stopped")
        check(read_file(directory, "after.txt") == before, "Control-Z: the settings after q")
        check(answers_stored(directory) == {b"ahoj svet"}, "Control-Z: the line stored: %r"
              % answers_stored(directory))


def learning_shows_its_progress():
    with tempfile.TemporaryDirectory() as directory:
        make_data_files(directory)
        with open(os.path.join(directory, "text.txt"), "w") as text:
            text.write("".join("ahoj slovo%d svet\n" % i for i in range(3000)))
        terminal = Terminal(directory, args=["--learn", "text.txt"])
        check(terminal.finish() == 0, "--learn ends with status 0")
        check(b" of 3000 lines read" in terminal.output, "the progress: %r" % terminal.output[-300:])
        check(terminal.output.rstrip().split(b"\r")[-1].startswith(b"zuvok: learned 3000 lines in "),
              "the summary: %r" % terminal.output[-300:])
        # A message ends the progress line first.
        terminal = Terminal(directory, args=["--learn", "text.txt", "missing.txt"])
        check(terminal.finish() == 1, "--learn of a missing file ends with status 1")
        check(b"/s\x1b[K\r\nzuvok: missing.txt: No such file or directory\r\n" in terminal.output,
              "the progress line ended before the message: %r" % terminal.output[-300:])


def learning_from_the_terminal():
    """Said first, no progress over what is typed, only typed text learned."""
    with tempfile.TemporaryDirectory() as directory:
        make_data_files(directory)
        terminal = Terminal(directory, args=["--learn"])
        check(terminal.wait_for(b"zuvok: reading the lines typed here until Ctrl-D\r\n"), "--learn: said first")
        for keys, shown in ((b"ahoj svet\r", b"svet\r\n"), (b"\x1b[Adobry den\r", b"den\r\n"),
                            (b"dobry vecer\r", b"vecer\r\n"), (b"\x0c\r", b"^L\r\n")):
            terminal.say(keys, shown, "--learn: %r typed" % keys)
        terminal.type(b"\x04")
        check(terminal.finish() == 0, "--learn from the terminal ends with status 0")
        check(b"lines read" not in terminal.output, "--learn: no progress over the typing: %r" % terminal.output)
        check(terminal.output.count(UNTYPED) == 1, "--learn: the refused lines told once: %r" % terminal.output)
        check(b"zuvok: learned 2 lines in " in terminal.output, "--learn: the summary: %r" % terminal.output)
        check(answers_stored(directory) == {b"ahoj svet", b"dobry vecer"}, "--learn: learned %r"
              % answers_stored(directory))


def learning_from_a_fifo():
    """The progress counts the lines of files, never of a FIFO, which opened
    and closed to be counted would lose its writer."""
    with tempfile.TemporaryDirectory() as directory:
        make_data_files(directory)
        fifo = os.path.join(directory, "text.fifo")
        os.mkfifo(fifo)
        writer = subprocess.Popen(["sh", "-c", 'printf "ahoj svet\\nnove slovo\\n" > "$0"', fifo])
        terminal = Terminal(directory, args=["--learn", "text.fifo"])
        check(terminal.finish() == 0, "--learn of a FIFO ends with status 0")
        check(writer.wait(timeout=20) == 0, "the FIFO's writer wrote everything")
        check(b"zuvok: learned 2 lines in " in terminal.output, "learned from a FIFO: %r" % terminal.output)


def help_at_a_terminal():
    with tempfile.TemporaryDirectory() as directory:
        terminal = Terminal(directory, args=["--help"])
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
            terminal = Terminal(directory, args=["--forget", sentence])
            check(terminal.finish() == status, "--forget %s ends with status %d" % (sentence, status))
            check(terminal.output == said, "--forget %s at a terminal: %r" % (sentence, terminal.output))


for each_mode in MODES:
    conversation_and_interrupt(each_mode)
    keys_that_are_no_text(each_mode)
    end_of_input(each_mode)
editing_keys_and_history()
pasted_long_line()
first_run_hint()
stopped_by_control_z()
learning_shows_its_progress()
learning_from_the_terminal()
learning_from_a_fifo()
help_at_a_terminal()
forget_says_what_it_did()
sys.exit(1 if failures else 0)
