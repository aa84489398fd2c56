"""Loop-mounted file systems for the power-cut test: images, mounts in a mount
namespace of the test's own, the cut itself (the shutdown ioctl, as xfstests
simulates a crash), and a look at whether dirty data is still only in
memory."""
import ctypes
import errno
import fcntl
import glob
import os
import shutil
import struct
import subprocess
import tempfile
import threading

IMAGE_SIZE = 1 << 30  # sparse; big enough for ext4's 4 KiB blocks
SEARCH_PATH = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin"])
TOOLS = {"mkfs.xfs": "xfsprogs", "xfs_io": "xfsprogs", "mkfs.ext4": "e2fsprogs", "mount": "mount",
         "umount": "mount", "sync": "coreutils"}
# FS_IOC_GOINGDOWN, which is XFS_IOC_GOINGDOWN and EXT4_IOC_SHUTDOWN, with
# the flag that drops the log instead of flushing it.
GOINGDOWN = 0x8004587D
GOINGDOWN_NOLOGFLUSH = 2
FS_IOC_FIEMAP = 0xC020660B
FIEMAP_EXTENT_DELALLOC = 0x4
CLONE_NEWNS = 0x00020000


class FileSystem:
    def __init__(self, name, mkfs, options):
        self.name, self.mkfs, self.options = name, mkfs, options


FILE_SYSTEMS = [
    FileSystem("xfs", ["mkfs.xfs", "-q", "-f"], []),
    FileSystem("ext4-noauto_da_alloc", ["mkfs.ext4", "-q", "-F"], ["noauto_da_alloc"]),
    FileSystem("ext4", ["mkfs.ext4", "-q", "-F"], []),
]


def tool(name):
    return shutil.which(name, path=SEARCH_PATH)


def run(argv, timeout=60, check=True):
    done = subprocess.run([tool(argv[0]) or argv[0], *argv[1:]], capture_output=True, timeout=timeout)
    if check and done.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)}: status {done.returncode}: "
                           f"{(done.stderr or done.stdout).decode(errors='replace').strip()}")
    return done


class Mounts:
    """The file systems this run has mounted, each on a loop device of its own
    that goes with its unmount (mount -o loop sets autoclear). They live in
    the process's own mount namespace, so that even a killed run leaves no
    mount and no loop device behind."""

    def __init__(self):
        self.lock = threading.Lock()
        self.mounted = set()

    def mount(self, image, point, options):
        with self.lock:  # two loop set-ups at once may pick the same device
            run(["mount", "-o", ",".join(["loop", *options]), image, point])
            self.mounted.add(point)

    def umount(self, point):
        with self.lock:
            if point not in self.mounted:
                return
            self.mounted.discard(point)
        if run(["umount", point], check=False).returncode != 0:
            run(["umount", "-l", point], check=False)

    def umount_all(self):
        for point in list(self.mounted):
            self.umount(point)


class Image:
    """A sparse file system image made by mkfs, held only by an open
    descriptor once it is made, so that a killed run leaves no image behind.
    Its source is the name by which mount -o loop opens it."""

    def __init__(self, path, mkfs):
        self.fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o600)
        try:
            os.ftruncate(self.fd, IMAGE_SIZE)
            run([*mkfs, path])
        except BaseException:
            os.close(self.fd)
            raise
        finally:
            os.unlink(path)
        self.source = f"/proc/{os.getpid()}/fd/{self.fd}"

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        os.close(self.fd)


def work_directory():
    """A new directory for this run, after removing those of earlier runs
    that were killed (their process is gone)."""
    prefix = os.path.join(tempfile.gettempdir(), "zuvok-power-cut-")
    for path in glob.glob(prefix + "*-*"):
        pid = path[len(prefix):].split("-")[0]
        if pid.isdigit() and not os.path.exists(f"/proc/{pid}"):
            shutil.rmtree(path, ignore_errors=True)
    return tempfile.mkdtemp(prefix=f"zuvok-power-cut-{os.getpid()}-")


def enter_private_mount_namespace():
    """Why the process could not get a mount namespace of its own, or None.
    Call it before any thread starts."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        return f"cannot make a mount namespace of its own: {os.strerror(ctypes.get_errno())}"
    done = run(["mount", "--make-rprivate", "/"], check=False)
    if done.returncode != 0:
        return f"cannot make its mounts private: {done.stderr.decode(errors='replace').strip()}"
    return None


def cut(point):
    """Shuts the file system on point down without flushing its log: no write
    reaches the device after this."""
    done = run(["xfs_io", "-x", "-c", "shutdown", point], check=False)
    if done.returncode != 0 or done.stderr or done.stdout:  # an xfs_io that knows only XFS
        fd = os.open(point, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.ioctl(fd, GOINGDOWN, struct.pack("I", GOINGDOWN_NOLOGFLUSH))
        finally:
            os.close(fd)
    try:
        os.close(os.open(os.path.join(point, "probe"), os.O_CREAT | os.O_WRONLY, 0o600))
    except OSError as error:
        if error.errno == errno.EIO:
            return
        raise
    raise RuntimeError("the file system still takes writes after the shutdown")


def awaits_allocation(path):
    """Whether some of the file's data has no place on the device yet, so is
    only in memory (an extent that FIEMAP marks delalloc)."""
    count = 64
    request = bytearray(struct.pack("=QQIIII", 0, 0xFFFFFFFFFFFFFFFF, 0, 0, count, 0) + bytes(56 * count))
    fd = os.open(path, os.O_RDONLY)
    try:
        fcntl.ioctl(fd, FS_IOC_FIEMAP, request)
    finally:
        os.close(fd)
    mapped = struct.unpack_from("=I", request, 20)[0]
    return any(struct.unpack_from("=I", request, 32 + 56 * i + 40)[0] & FIEMAP_EXTENT_DELALLOC
               for i in range(mapped))


def missing_prerequisite(mounts, directory):
    """Why the test cannot run here, or None. Leaves the process in a mount
    namespace of its own."""
    if os.geteuid() != 0:
        return "needs root, to mount file systems on loop devices"
    absent = [name for name in TOOLS if not tool(name)]
    if absent:
        packages = sorted({TOOLS[name] for name in absent})
        return f"needs {', '.join(absent)} (Debian packages {', '.join(packages)})"
    if not os.path.exists("/dev/loop-control"):
        return "needs loop devices, and /dev/loop-control is missing"
    reason = enter_private_mount_namespace()
    if reason:
        return reason
    # A mount and a cut of each kind, so that a machine that cannot do them
    # says why rather than failing every case.
    point = os.path.join(directory, "trial")
    os.mkdir(point)
    for kind in FILE_SYSTEMS:
        try:
            with Image(point + ".img", kind.mkfs) as image:
                try:
                    mounts.mount(image.source, point, kind.options)
                    cut(point)
                finally:
                    mounts.umount(point)
        except (RuntimeError, OSError, subprocess.TimeoutExpired) as error:
            return f"cannot cut the power of a loop-mounted {kind.name}: {error}"
    return None
