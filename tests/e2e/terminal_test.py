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
# Before the greeting, where the knowledge file is missing (NO_FILES) or
# empty, and at the first line that could not be stored (LOST).
NO_FILES = (b"zuvok: tu este nie je databaza; vytvoris ju prikazom rewrite a odpovedou ano\r\n"
            b"zuvok: no database here yet; type rewrite, then ano (yes), to create the data files\r\n")
FIRST = (b"zuvok: \"Kto ma to budi ?\" sa pyta na tvoje meno; Zuvok sa nauci kazdy riadok, ktory napises\r\n"
         b"zuvok: \"Kto ma to budi ?\" (\"Who is waking me up?\") asks your name; Zuvok learns every line you type\r\n"
         b"zuvok: koniec / quit: q alebo / or Ctrl-D; viac / more: zuvok --help\r\n")
HINT = NO_FILES + FIRST
LOST = (b"zuvok: tento riadok sa neulozil: tu nie je databaza (rewrite a ano ju vytvori)\r\n"
        b"zuvok: this line was not stored: there are no data files here (rewrite, then ano, makes them)\r\n")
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
    """Said before the greeting; at the first sentence that was dropped for
    want of data files, that it was not stored, once."""
    with tempfile.TemporaryDirectory() as directory:
        terminal = Terminal(directory)
        check(terminal.wait_for(b"Kto ma to budi ? "), "hint: greeting")
        terminal.say(b"Jano\r", b"Jano >", "hint: the prompt")
        terminal.say(b"a b\r", b"\r\nJano >", "hint: a line without a word")
        typed = len(terminal.output)
        terminal.say(b"ahoj svet\r", b"\r\nJano >", "hint: a sentence dropped")
        check(terminal.output[typed:] == b"ahoj svet\r\n" + LOST + b"Jano >",
              "hint: the line not stored: %r" % terminal.output[typed:])
        for keys, shown in ((b"dalsia veta\r", b"\r\nJano >"), (b"rewrite\r", b"databazu ?\r\n"),
                            (b"ano\r", b"\r\nJano >"), (b"ahoj svet\r", b"\r\nJano >")):
            terminal.say(keys, shown, "hint: %r" % keys)
        terminal.type(b"q\r")
        check(terminal.finish() == 0, "hint: q ends with status 0")
        check(terminal.output.count(HINT) == 1 and terminal.output.count(LOST) == 1,
              "hint: each said once in all: %r" % terminal.output)
        check(answers_stored(directory) == {b"ahoj svet"}, "hint: learned after rewrite")
    # An empty knowledge file, as --init makes it: what the greeting asks,
    # and nothing of making files; none once something is known, nor in a
    # conversation that does not learn.
    for knowledge, args, shown, what in [(b"", [], FIRST, "an empty knowledge file"),
                                         (b"*ahoj:\n-ahoj svet\n", [], b"", "a knowledge file that holds a word"),
                                         (b"", ["-n"], b"", "--no-learn")]:
        with tempfile.TemporaryDirectory() as directory:
            make_data_files(directory, knowledge)
            terminal = Terminal(directory, args=args)
            check(terminal.wait_for(b"Kto ma to budi ? "), "hint: greeting, %s" % what)
            check(terminal.output == shown + b"Kto ma to budi ? ", "hint: %s: %r" % (what, terminal.output))
            terminal.say(b"Jano\r", b"Jano >", "hint: the prompt, %s" % what)
            terminal.say(b"nove slovo\r", b"\r\nJano >", "hint: a line, %s" % what)
            terminal.type(b"q\r")
            check(terminal.finish() == 0, "hint: q ends with status 0, %s" % what)
            check(LOST not in terminal.output, "hint: nothing lost, %s: %r" % (what, terminal.output))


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
        # Every file is looked for before any is learned: no progress and
        # no summary before the message.
        terminal = Terminal(directory, args=["--learn", "text.txt", "missing.txt"])
        check(terminal.finish() == 1, "--learn of a missing file ends with status 1")
        check(terminal.output == b"zuvok: missing.txt: No such file or directory\r\n",
              "only the missing file told: %r" % terminal.output[-300:])


def learning_from_the_terminal():
    """Said first, no progress over what is typed, only typed text learned."""
    with tempfile.TemporaryDirectory() as directory:
        make_data_files(directory)
        terminal = Terminal(directory, args=["--learn"])
        check(terminal.wait_for(b"zuvok: reading the lines typed here until Ctrl-D; "
                                b"command words such as q are not learned\r\n"), "--learn: said first")
        for keys, shown in ((b"ahoj svet\r", b"svet\r\n"), (b"\x1b[Adobry den\r", b"den\r\n"),
                            (b"dobry vecer\r", b"vecer\r\n"), (b"\x0c\r", b"^L\r\n"),
                            (b"q\r", b"zuvok: q: a command word, not learned; Ctrl-D ends the lines\r\n"),
                            (b"credits\r", b"credits: a command word, not learned; Ctrl-D ends the lines\r\n")):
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

def refusal_with_a_terminal_on_standard_input_only():
    """Standard input a terminal, standard output a pipe: no editing, but a
    line that holds a control character is still no typed text, and a file
    given to --learn there is still taken as it is."""
    with tempfile.TemporaryDirectory() as directory:
        make_data_files(directory)
        master, slave = os.openpty()
        process = subprocess.Popen([ZUVOK], cwd=directory, env=dict(os.environ, TERM="xterm", LC_ALL="C.UTF-8"),
                                   stdin=slave, stdout=subprocess.PIPE, stderr=slave, start_new_session=True,
                                   preexec_fn=no_core_and_own_terminal)
        os.write(master, b"Jano\rahoj\x0csvet tu\rdobry den\rq\r")
        out, _ = process.communicate(timeout=20)
        os.set_blocking(master, False)
        err = b""
        while select.select([master], [], [], 0.5)[0]:
            try:
                err += os.read(master, 65536)
            except OSError:
                break
        os.close(master)
        os.close(slave)
        check(process.returncode == 0, "stdin only: q ends with status 0")
        check(out == b"Kto ma to budi ? Jano >Jano >Jano >", "stdin only: the dialogue: %r" % out)
        check(UNTYPED in err, "stdin only: the refusal told: %r" % err)
        check(answers_stored(directory) == {b"dobry den"}, "stdin only: learned %r" % answers_stored(directory))
    with tempfile.TemporaryDirectory() as directory:
        make_data_files(directory)
        with open(os.path.join(directory, "text.txt"), "wb") as text:
            text.write(b"ahoj\x0csvet tu\n")
        terminal = Terminal(directory, args=["--learn", "text.txt"])
        check(terminal.finish() == 0, "--learn of a file at a terminal ends with status 0")
        check(UNTYPED not in terminal.output, "--learn of a file at a terminal: %r" % terminal.output)
        check(answers_stored(directory) == {b"ahoj\x0csvet tu"}, "--learn of a file at a terminal: learned %r"
              % answers_stored(directory))


def terminated_while_editing():
    """SIGTERM ends a conversation without a report, by the signal, with the
    terminal's settings as they were before the line editing."""
    with tempfile.TemporaryDirectory() as directory:
        make_data_files(directory)
        terminal = start(directory)
        terminal.say(b"napol", b"napol", "SIGTERM: half a line typed")
        typed = len(terminal.output)
        terminal.process.send_signal(signal.SIGTERM)
        status = terminal.finish()
        check(status == -signal.SIGTERM, "SIGTERM: killed by the signal, not %r" % status)
        check(terminal.output[typed:] == b"", "SIGTERM: no report: %r" % terminal.output[typed:])
        check(terminal.stty() == terminal.settings_before, "SIGTERM: the terminal settings as before")


def init_at_a_terminal():
    with tempfile.TemporaryDirectory() as directory:
        os.mkdir(os.path.join(directory, "brain"))
        terminal = Terminal(directory, args=["-C", "brain", "--init"])
        check(terminal.finish() == 0, "--init at a terminal ends with status 0")
        where = os.path.realpath(os.path.join(directory, "brain")).encode()
        check(terminal.output == b"zuvok: made zuvok.dat, dicdt.dat and zaloz.dat in " + where +
              b", for their owner only\r\n", "--init says what it made where: %r" % terminal.output)
        for name in ("zuvok.dat", "dicdt.dat", "zaloz.dat"):
            mode = os.stat(os.path.join(directory, "brain", name)).st_mode & 0o7777
            check(mode == 0o600, "--init: %s has mode %o" % (name, mode))
        os.remove(os.path.join(directory, "brain", "dicdt.dat"))
        terminal = Terminal(directory, args=["-C", "brain", "--init"])
        check(terminal.finish() == 0, "--init of one file ends with status 0")
        check(terminal.output == b"zuvok: made dicdt.dat in " + where + b", for their owner only\r\n",
              "--init of one file: %r" % terminal.output)


def make_text(path, lines, first=0):
    """Lines of new and known words; every 3,000 lines a word comes back as
    an answer line of its own, which starts a new batch, so that --learn
    stores many batches."""
    with open(path, "w") as text:
        for i in range(first, first + lines):
            if i % 3000 == 0:
                text.write("bod%d\n-bod%d tu\n" % (i, i))
            text.write("ahoj slovo%d svet dnes\n" % i)


def learning_interrupted():
    """Control-C, Control-\\ or SIGTERM while --learn stores batch after batch:
    each batch is whole, Zuvok says what is stored and the command that goes
    on, and that command leaves the files that an uninterrupted --learn
    leaves."""
    with tempfile.TemporaryDirectory() as reference:
        make_data_files(reference)
        make_text(os.path.join(reference, "a.txt"), 150000)
        make_text(os.path.join(reference, "b.txt"), 2000, first=7)
        learned = subprocess.run([ZUVOK, "--learn", "a.txt", "b.txt"], cwd=reference, capture_output=True, timeout=120)
        check(learned.returncode == 0, "--learn uninterrupted: %r" % learned.stderr)
        expected = (read_file(reference, "zuvok.dat"), read_file(reference, "dicdt.dat"))
        for how, number, report, args, brain in [
                (b"\x03", signal.SIGINT, b"Control-C hit.\r\n", ["--learn", "a.txt", "b.txt"], ""),
                (b"\x1c", signal.SIGQUIT, b"Quit key hit.\r\n", ["-C", "brain", "--learn", "a.txt", "b.txt"], "brain"),
                (None, signal.SIGTERM, b"", ["--learn", "a.txt", "b.txt"], "")]:
            name = "--learn and %s" % signal.Signals(number).name
            with tempfile.TemporaryDirectory() as directory:
                here = os.path.join(directory, brain)
                os.makedirs(here, exist_ok=True)
                make_data_files(here)
                for text in ("a.txt", "b.txt"):
                    shutil.copy(os.path.join(reference, text), here)
                terminal = Terminal(directory, args=args)
                check(terminal.wait_for(b" learned, ", seconds=60), "%s: progress" % name)
                terminal.wait_for(b"lines read, 3", seconds=5)  # a batch or more stored
                if how:
                    terminal.type(how)
                else:
                    terminal.process.send_signal(number)
                status = terminal.finish()
                check(status == -number, "%s: killed by the signal, not %r" % (name, status))
                said = terminal.output.decode(errors="replace")
                path = os.path.join(brain, "a.txt") if brain else "a.txt"
                zuvok = "zuvok -C brain" if brain else "zuvok"
                stored = said.split("zuvok: stored: the first ")[-1].split(" lines of ")
                lines = int(stored[0]) if stored[0].isdigit() else -1
                check(0 < lines < 150000 and stored[1].startswith(path + "\r\n"),
                      "%s: what is stored: %r" % (name, said[-600:]))
                command = "tail -n +%d %s | %s --learn && %s --learn b.txt" % (lines + 1, path, zuvok, zuvok)
                check("zuvok: to go on from the next line: " + command + "\r\n" in said,
                      "%s: the command: %r" % (name, said[-600:]))
                check(terminal.output.endswith(report + (b"" if report else command.encode() + b"\r\n")),
                      "%s: the report last: %r" % (name, said[-300:]))
                resumed = subprocess.run(["sh", "-c", command.replace("zuvok", "'%s'" % ZUVOK, 2)
                                          .replace("&& zuvok", "&& '%s'" % ZUVOK)],
                                         cwd=directory, capture_output=True, timeout=120)
                check(resumed.returncode == 0, "%s: the command ran: %r" % (name, resumed.stderr))
                check((read_file(here, "zuvok.dat"), read_file(here, "dicdt.dat")) == expected,
                      "%s: the files as after an uninterrupted --learn" % name)


def waiting_names_the_directory():
    """A wait for another Zuvok is told with the directory as the user named
    it, on a line of its own after the progress."""
    with tempfile.TemporaryDirectory() as directory:
        brain = os.path.join(directory, "brain")
        os.mkdir(brain)
        make_data_files(brain)
        make_text(os.path.join(brain, "text.txt"), 60000)
        subprocess.run([ZUVOK, "-C", "brain", "--init"], cwd=directory, check=True, capture_output=True)
        lock = os.open(os.path.join(brain, "zaloz.dat"), os.O_RDONLY)
        terminal = Terminal(directory, args=["-C", "brain", "--learn", "text.txt"])
        check(terminal.wait_for(b" learned, "), "waiting: progress")
        fcntl.flock(lock, fcntl.LOCK_EX)
        check(terminal.wait_for(b"zuvok: brain: waiting for another Zuvok"), "waiting: told: %r" % terminal.output[-300:])
        fcntl.flock(lock, fcntl.LOCK_UN)
        os.close(lock)
        check(terminal.finish(seconds=60) == 0, "waiting: --learn ends with status 0")
        check(b"/s\x1b[K\r\nzuvok: brain: waiting for another Zuvok that is using the data files in this directory\r\n"
              in terminal.output, "waiting: after the progress line: %r" % terminal.output[-400:])


class Tmux:
    """A program in a tmux window of its own, whose screen is read back as
    tmux shows it: tmux is a whole terminal emulator, with the wrapping, the
    rewrapping on a resize and the cursor of one, where a pty alone shows
    only the bytes written."""

    made = 0

    def __init__(self, directory, columns, rows, command):
        # A server of its own for each window: the one before may still be
        # ending when the next starts.
        Tmux.made += 1
        self.socket = "zuvok-test-%d-%d" % (os.getpid(), Tmux.made)
        self.run("-f", "/dev/null", "new-session", "-d", "-x", str(columns), "-y", str(rows), "-s", "t",
                 "cd '%s' && exec env LC_ALL=C.UTF-8 TERM=xterm %s" % (directory, command))

    def run(self, *args):
        done = subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, timeout=20)
        if done.returncode != 0:
            raise RuntimeError("tmux %s: %r" % (args[0], done.stderr))
        return done.stdout.decode()

    def keys(self, *keys):
        self.run("send-keys", "-t", "t", *keys)

    def paste(self, text):
        with tempfile.NamedTemporaryFile("w") as pasted:
            pasted.write(text)
            pasted.flush()
            self.run("load-buffer", pasted.name)
        self.run("paste-buffer", "-t", "t")

    def resize(self, columns, rows):
        self.run("resize-window", "-t", "t", "-x", str(columns), "-y", str(rows))

    def screen(self):
        """The rows as shown, and the cursor (column, row)."""
        rows = [row.rstrip(" ") for row in self.run("capture-pane", "-p", "-t", "t").split("\n")[:-1]]
        column, row = self.run("display", "-p", "-t", "t", "#{cursor_x} #{cursor_y}").split()
        return rows, (int(column), int(row))

    def wait_for(self, condition, seconds=20, settle=0.0):
        """The screen once condition holds for it (and, with settle, still
        holds that many seconds later), or the last one seen."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            screen = self.screen()
            if condition(*screen):
                if not settle:
                    return screen
                time.sleep(settle)
                screen = self.screen()
                if condition(*screen):
                    return screen
            time.sleep(0.1)
        return self.screen()

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


def layout(text, columns):
    """An ASCII prompt and line as a terminal wraps them."""
    return [text[i:i + columns].rstrip(" ") for i in range(0, len(text) + 1, columns)]


def long_lines_and_resizing():
    """What the screen shows equals the line: a line of 20,000 characters
    after Home, an edit in its middle and End, and a line that a resize
    rewraps, with the cursor where the line has it."""
    if not shutil.which("tmux"):
        print("long lines and resizing not tried: no tmux", file=sys.stderr)
        return
    words = ["slovo%05d" % i for i in range(1818)]
    line = "ahoj " + " ".join(words)
    line = line + "x" * (20000 - len(line))
    with tempfile.TemporaryDirectory() as directory:
        make_data_files(directory)
        columns, rows = 100, 30
        tmux = Tmux(directory, columns, rows, ZUVOK)
        try:
            tmux.wait_for(lambda shown, cursor: shown[cursor[1]] == "Kto ma to budi ?")
            tmux.keys("Jano", "Enter")
            tmux.wait_for(lambda shown, cursor: shown[cursor[1]] == "Jano >")
            tmux.paste(line)
            wrapped = layout("Jano >" + line, columns)

            def expect(what, first, cursor_at):
                expected = wrapped[first:first + rows] + [""] * (rows - len(wrapped[first:first + rows]))
                row, column = divmod(cursor_at, columns)
                want = (expected, (column, row - first))
                shown = tmux.wait_for(lambda shown, cursor: (shown, cursor) == want, seconds=10)
                check(shown == want, "long line: %s: %r, cursor %r, not %r" % (what, shown[0][:3], shown[1], want[1]))

            expect("pasted", len(wrapped) - rows, len("Jano >" + line))
            tmux.keys("Home")
            expect("Home", 0, len("Jano >"))
            tmux.keys("End")
            expect("End", len(wrapped) - rows, len("Jano >" + line))
            tmux.keys("Home")
            tmux.run("send-keys", "-t", "t", "-N", "900", "M-f")  # to the end of the 900th word
            middle = len("ahoj ") + len(" ".join(words[:899]))
            tmux.keys("NOVE ")
            line = line[:middle] + "NOVE " + line[middle:]
            wrapped = layout("Jano >" + line, columns)
            cursor_at = len("Jano >") + middle + len("NOVE ")
            expect("an edit in the middle", cursor_at // columns, cursor_at)
            tmux.keys("Left")
            expect("Left", (cursor_at - 1) // columns, cursor_at - 1)
            tmux.keys("End")
            expect("End after the edit", len(wrapped) - rows, len("Jano >" + line))
            # Cut from Home, the line is short again and libedit draws it:
            # what it shows matches the screen.
            tmux.keys("Home", "C-k")
            cut = (["Jano >"] + [""] * (rows - 1), (6, 0))
            shown = tmux.wait_for(lambda *screen: screen == cut, seconds=10, settle=0.3)
            check(shown == cut, "long line: cut from Home: %r, cursor %r" % (shown[0][:3], shown[1]))
            tmux.keys("C-y")
            expect("put back", len(wrapped) - rows, len("Jano >" + line))
            tmux.keys("Left", "Left", "Left", "C-u")
            cut = (["Jano >" + line[-3:]] + [""] * (rows - 1), (6, 0))
            shown = tmux.wait_for(lambda *screen: screen == cut, seconds=10, settle=0.3)
            check(shown == cut, "long line: cut to the start: %r, cursor %r" % (shown[0][:3], shown[1]))
            tmux.keys("C-y", "End")
            expect("put back again", len(wrapped) - rows, len("Jano >" + line))
            # Enter with the cursor in the middle: the next prompt follows
            # the line's last row.
            tmux.keys("Home")
            tmux.run("send-keys", "-t", "t", "-N", "300", "M-f")
            tmux.keys("Enter")
            after = (wrapped[-(rows - 1):] + ["Jano >"], (6, rows - 1))
            shown = tmux.wait_for(lambda *screen: screen == after, seconds=10, settle=0.3)
            check(shown == after, "long line: the prompt after it: %r, cursor %r" % (shown[0][-3:], shown[1]))
            check(answers_stored(directory) == {line.encode()}, "long line: stored as edited")

            # A line of 312 characters low on the screen, rewrapped by
            # tmux at each resize: drawn again from its first row, under
            # the dialogue before it, which a terminal keeps as it was.
            tmux.keys("C-l")
            for i in range(12):
                tmux.keys("q%d" % i, "Enter")
            tmux.keys("prve slovo", "Enter")
            short = "START dnes velky " + "slovo " * 48 + "KONIEC"
            tmux.paste(short)
            cursor_at = len("Jano >" + short)
            for columns in (50, 100, "Home", 37, 100):
                if columns == "Home":
                    # Drawn before the resize: what a terminal does with
                    # the moves of a cursor that come in while it rewraps
                    # is its own.
                    tmux.keys("Home")
                    cursor_at = len("Jano >")
                    tmux.wait_for(lambda shown, cursor: cursor[0] == 6 and shown[cursor[1]].startswith("Jano >START"))
                    continue
                tmux.resize(columns, rows)
                wrapped = layout("Jano >" + short, columns)

                def right(shown, cursor):
                    starts = [i for i, row in enumerate(shown) if row.startswith("Jano >START")]
                    return (len(starts) == 1 and shown[starts[0] - 1] == "Jano >prve slovo" and
                            shown[starts[0]:starts[0] + len(wrapped)] == wrapped and
                            all(row == "" for row in shown[starts[0] + len(wrapped):]) and
                            cursor == (cursor_at % columns, starts[0] + cursor_at // columns))
                shown = tmux.wait_for(right, seconds=5, settle=0.5)
                check(right(*shown), "resized to %d columns: %r, cursor %r" % (columns, shown[0], shown[1]))
            tmux.keys("End", "Enter")
            deadline = time.monotonic() + 10
            while short.encode() not in answers_stored(directory) and time.monotonic() < deadline:
                time.sleep(0.1)
            tmux.keys("q", "Enter")
        finally:
            tmux.close()
        check(answers_stored(directory) == {line.encode(), b"q10", b"q11", b"prve slovo", short.encode()},
              "resizing: stored %r" % [answer[:20] for answer in answers_stored(directory)])


def one_column_and_wide_characters():
    """A screen narrowed to one column while a line of wide characters is
    edited, and widened again: libedit lays the line out on 80 columns
    there, the editor too; the conversation goes on, the line shown and
    stored as typed."""
    if not shutil.which("tmux"):
        print("one column not tried: no tmux", file=sys.stderr)
        return
    with tempfile.TemporaryDirectory() as directory:
        make_data_files(directory)
        tmux = Tmux(directory, 30, 10, ZUVOK)
        try:
            tmux.wait_for(lambda shown, cursor: shown[cursor[1]] == "Kto ma to budi ?")
            tmux.keys("Jano", "Enter")
            tmux.wait_for(lambda shown, cursor: shown[cursor[1]] == "Jano >")
            tmux.keys("\u65e5\u672c dnes")
            tmux.wait_for(lambda shown, cursor: shown[cursor[1]] == "Jano >\u65e5\u672c dnes")
            tmux.resize(1, 10)
            time.sleep(0.5)
            tmux.resize(30, 10)
            tmux.keys("X")
            want = ("Jano >\u65e5\u672c dnesX", 16)
            shown = tmux.wait_for(lambda shown, cursor: (shown[cursor[1]], cursor[0]) == want, seconds=5)
            check((shown[0][shown[1][1]], shown[1][0]) == want,
                  "one column: widened again: %r, cursor %r" % (shown[0], shown[1]))
            tmux.keys("Enter")
            deadline = time.monotonic() + 5
            while not answers_stored(directory) and time.monotonic() < deadline:
                time.sleep(0.1)
            tmux.keys("q", "Enter")
        finally:
            tmux.close()
        check(answers_stored(directory) == {"\u65e5\u672c dnesX".encode()},
              "one column: stored %r" % answers_stored(directory))


def continued_under_the_shell():
    """A line of two rows, the cursor on the second, stopped by Control-Z
    and continued by fg: drawn again under what the shell wrote meanwhile,
    whose lines stay on the screen."""
    bash = shutil.which("bash")
    if not shutil.which("tmux") or not bash:
        print("fg at a terminal not tried: no tmux or bash", file=sys.stderr)
        return
    with tempfile.TemporaryDirectory() as directory:
        make_data_files(directory)
        tmux = Tmux(directory, 40, 12, "PS1='sh> ' %s --norc --noprofile -i" % bash)
        line = "ahoj ako sa mas ty dnes vecer ja som doma cely den"
        try:
            tmux.wait_for(lambda shown, cursor: shown[cursor[1]] == "sh>")
            tmux.keys("clear; '%s'" % ZUVOK, "Enter")
            tmux.wait_for(lambda shown, cursor: shown[cursor[1]] == "Kto ma to budi ?")
            tmux.keys("Jano", "Enter")
            tmux.wait_for(lambda shown, cursor: shown[cursor[1]] == "Jano >")
            tmux.keys("C-l", line)
            wrapped = layout("Jano >" + line, 40)
            tmux.wait_for(lambda shown, cursor: shown[:2] == wrapped)
            tmux.keys("C-z")
            tmux.wait_for(lambda shown, cursor: shown[cursor[1]] == "sh>")
            tmux.keys("fg", "Enter")

            def drawn_below(shown, cursor):
                # The shell's lines: its report of the stop, the fg typed
                # and the command it continues.
                if not (shown[:2] == wrapped and "Stopped" in shown[2] and "sh> fg" in shown):
                    return False
                echoed = "".join(shown[shown.index("sh> fg") + 1:cursor[1] - 1])
                return (echoed == "'%s'" % ZUVOK and shown[cursor[1] - 1:cursor[1] + 1] == wrapped and
                        cursor[0] == len(wrapped[1]))
            shown = tmux.wait_for(drawn_below, seconds=10, settle=0.3)
            check(drawn_below(*shown), "continued: %r, cursor %r" % shown)
            tmux.keys("X", "Enter")
            deadline = time.monotonic() + 5
            while not answers_stored(directory) and time.monotonic() < deadline:
                time.sleep(0.1)
            tmux.keys("q", "Enter")
        finally:
            tmux.close()
        check(answers_stored(directory) == {(line + "X").encode()}, "continued: stored %r" % answers_stored(directory))


def learning_interrupted_while_counting():
    """SIGTERM while --learn counts the lines of its text for the progress,
    held there by strace: nothing is stored yet, and Zuvok says so and how
    to learn the text."""
    strace = shutil.which("strace")
    if not strace:
        print("--learn interrupted while counting not tried: no strace", file=sys.stderr)
        return
    with tempfile.TemporaryDirectory() as directory:
        make_data_files(directory)
        make_text(os.path.join(directory, "a b.txt"), 100)
        # The text's first read, that of the count, returns two seconds late.
        terminal = Terminal(directory, program=[
            strace, "-o", "/dev/null", "-P", "a b.txt", "-e", "trace=pread64", "-e",
            "inject=pread64:delay_exit=2000000:when=1", ZUVOK, "--learn", "a b.txt"])
        time.sleep(1)
        children = "/proc/%d/task/%d/children" % (terminal.process.pid, terminal.process.pid)
        with open(children) as listed:
            zuvok = int(listed.read().split()[0])
        os.kill(zuvok, signal.SIGTERM)
        terminal.finish()
        check(terminal.output.endswith(b"zuvok: no line is stored yet\r\n"
                                       b"zuvok: to go on from the next line: zuvok --learn 'a b.txt'\r\n"),
              "--learn interrupted while counting: %r" % terminal.output[-300:])
        check(answers_stored(directory) == set(), "--learn interrupted while counting: nothing stored")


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
refusal_with_a_terminal_on_standard_input_only()
init_at_a_terminal()
terminated_while_editing()
learning_interrupted()
learning_interrupted_while_counting()
waiting_names_the_directory()
long_lines_and_resizing()
one_column_and_wide_characters()
continued_under_the_shell()
sys.exit(1 if failures else 0)
