"""The data of the power-cut test: a knowledge file of a few MiB made the
program's own way, the four operations that change it, the versions that
each operation leaves in an ordinary directory, and the judgement of the
files found after a cut."""
import os
import random
import shutil
import subprocess

DATA_FILES = ("zuvok.dat", "dicdt.dat", "zaloz.dat")
# Pieces of two bytes, which are never words, between the words of a line.
SHORT_PIECES = ("a", "aj", "je", "to", "sa", "na", "ze", "by", "uz", "no", "ty", "ja", "mi", "si")
CORPUS_LINES = 12000  # gives a knowledge file of about 3 MiB
VOCABULARY = 3000


def made_words(rng, count, exclude=()):
    """count distinct Slovak-looking words of four to nine bytes."""
    onsets = ["b", "c", "d", "h", "j", "k", "l", "m", "n", "p", "r", "s", "t", "v", "z", "ch", "st", "pr", "sl"]
    vowels = ["a", "e", "i", "o", "u", "y"]
    words, seen = [], set(exclude)
    while len(words) < count:
        word = "".join(rng.choice(onsets) + rng.choice(vowels) for _ in range(rng.randint(2, 3)))
        if word not in seen:
            seen.add(word)
            words.append(word)
    return words


def made_line(rng, words, weights):
    pieces = rng.choices(words, weights, k=rng.randint(3, 8))
    for _ in range(rng.randint(1, 3)):
        pieces.insert(rng.randrange(len(pieces) + 1), rng.choice(SHORT_PIECES))
    return " ".join(pieces)


class Operation:
    """One thing the program is asked to do: a conversation (stdin holds the
    name line, the lines and q) or an option, with the exit status that
    tells it did it."""

    def __init__(self, name, argv=(), stdin=b"", status=0):
        self.name, self.argv, self.stdin, self.status = name, list(argv), stdin, status

    def run(self, zuvok, directory, timeout=120):
        done = subprocess.run([zuvok, *self.argv], cwd=directory, input=self.stdin, capture_output=True,
                              timeout=timeout)
        if done.returncode != self.status:
            raise RuntimeError(f"{self.name}: zuvok {' '.join(self.argv)} ended with status {done.returncode}, "
                               f"not {self.status}: {done.stderr.decode(errors='replace').strip()}")
        return done


def conversation(name, line):
    return Operation(name, stdin=f"Ucitel\n{line}\nq\n".encode())


class DataSet:
    """The files before any operation (in base/), and each operation with the
    files it leaves there (in reference/NAME/)."""

    def __init__(self, zuvok, directory):
        self.directory = directory
        self.base = os.path.join(directory, "base")
        os.mkdir(self.base)
        rng = random.Random(1905)
        words = made_words(rng, VOCABULARY)
        weights = [1.0 / (rank + 10) for rank in range(len(words))]  # a few words are common
        corpus = [made_line(rng, words, weights) for _ in range(CORPUS_LINES)]
        new_words = made_words(rng, 60, exclude=words)
        # A text of known and new words, in one batch of --learn.
        text = []
        for _ in range(200):
            line = made_line(rng, words, weights).split(" ")
            text.append(" ".join(rng.choice(new_words) if len(p) > 2 and rng.random() < 0.3 else p for p in line))
        self.text_path = os.path.join(directory, "text.txt")
        write_lines(self.text_path, text)
        corpus_path = os.path.join(directory, "corpus.txt")
        write_lines(corpus_path, corpus)

        conversation("rewrite", "rewrite\nano").run(zuvok, self.base)
        Operation("corpus", ["--learn", corpus_path]).run(zuvok, self.base)
        self.old = self.read(self.base)

        self.operations = [
            conversation("answered", f"a ty {words[40]} si {words[700]}"),
            conversation("new-words", " ".join(["no a"] + made_words(rng, 4, exclude=words + new_words))),
            Operation("learn", ["--learn", self.text_path]),
            Operation("forget", ["--forget", corpus[5000]], stdin=b""),
        ]
        self.new = {}
        for operation in self.operations:
            directory = os.path.join(self.directory, "reference", operation.name)
            os.makedirs(directory)
            self.put(directory)
            operation.run(zuvok, directory)
            self.new[operation.name] = self.read(directory)
            if self.new[operation.name]["zuvok.dat"] == self.old["zuvok.dat"]:
                raise RuntimeError(f"{operation.name}: the knowledge file did not change")

    def operation(self, name):
        return next(operation for operation in self.operations if operation.name == name)

    def put(self, directory):
        for name in DATA_FILES:
            shutil.copyfile(os.path.join(self.base, name), os.path.join(directory, name))

    @staticmethod
    def read(directory):
        """The data files, or None for a missing one, read without touching
        their access times (a read must not add to what the journal holds)."""
        files = {}
        for name in DATA_FILES:
            try:
                fd = os.open(os.path.join(directory, name), os.O_RDONLY | os.O_NOATIME)
            except FileNotFoundError:
                files[name] = None
                continue
            with os.fdopen(fd, "rb") as file:
                files[name] = file.read()
        return files


def write_lines(path, lines):
    with open(path, "w", encoding="ascii") as file:
        file.write("".join(line + "\n" for line in lines))


def size_text(size):
    return f"{size / 1048576:.2f} MiB" if size >= 1048576 else f"{size} B"


def damage_of(data, old, new):
    """What is wrong with a file that should be old or new: None when it is
    one of them, else a short description."""
    if data is None:
        return "missing"
    if data in (old, new):
        return None
    if not data:
        return f"0 bytes (old {size_text(len(old))}, new {size_text(len(new))})"
    first_nul = data.find(b"\0")
    if first_nul >= 0:
        nuls = data.count(b"\0")
        head = data[:first_nul]
        if nuls == len(data) - first_nul:
            return f"NUL tail: {nuls} NUL bytes after {part_of(head, old, new)}"
        return f"{nuls} NUL bytes, the first at offset {first_nul}, in {size_text(len(data))}"
    if new.startswith(data) or old.startswith(data):
        return f"cut: {part_of(data, old, new)}"
    differ = next((i for i, (a, b) in enumerate(zip(data, new)) if a != b), min(len(data), len(new)))
    return f"{size_text(len(data))}, neither version (differs from the new one at offset {differ})"


def part_of(head, old, new):
    """What head is of the two versions of a file."""
    if head == old:
        return f"the whole old version ({size_text(len(old))})"
    versions = [name for name, data in (("old", old), ("new", new)) if data.startswith(head)]
    if not versions:
        return f"{size_text(len(head))} of neither version"
    return f"the first {size_text(len(head))} of the {' and '.join(versions)} version" + \
        f"{'s' if len(versions) > 1 else ''} ({size_text(len(new))} new)"


def knowledge_damage(files, old, new):
    return damage_of(files["zuvok.dat"], old["zuvok.dat"], new["zuvok.dat"])


def dictionary_damage(files, old, new):
    """The dictionary may also end between the old and the new version, after
    whole new entries."""
    data, before, after = files["dicdt.dat"], old["dicdt.dat"], new["dicdt.dat"]
    if data is not None and b"\0" not in data and data.startswith(before) and after.startswith(data):
        if data.endswith(b"\n") or data == before:
            return None
        cut = data[data.rfind(b"\n") + 1:]
        return f"cut entry: ends in {cut!r} after {size_text(len(data))}"
    return damage_of(data, before, after)


def words_without_key_line(files):
    """The dictionary's words that have no key line *word: in the knowledge
    file (their block was lost, or never written)."""
    knowledge = files["zuvok.dat"] or b""
    keys = {line[1:-1] for line in knowledge.split(b"\n") if line.startswith(b"*") and line.endswith(b":")}
    words = [line.split(b":", 1)[0] for line in (files["dicdt.dat"] or b"").split(b"\n") if line]
    return [word for word in words if word not in keys]


def version_of(files, old, new, name):
    """unchanged, old, new or a mix of the two versions of an intact file."""
    if old[name] == new[name]:
        return "unchanged"
    if files[name] == old[name]:
        return "old"
    if files[name] == new[name]:
        return "new"
    return "part"
