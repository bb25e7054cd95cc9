#!/usr/bin/env python3
"""End-to-end tests of reclaima-cli: real runs on disk images, checked from outside.

ctest runs one class per test:  python3 -B cli_e2e.py CLASSNAME
From the environment: RECLAIMA_CLI (the program), RECLAIMA_FAULTY_READS (the
preloaded library that fails or slows reads), RECLAIMA_SAMPLE (folder of
sample.img and sample.truth.tsv), RECLAIMA_FORMAT_FIXTURES (the format parsers' real
files, tests/formats/make-fixtures.sh's), RECLAIMA_SCRATCH (a folder to work in),
RECLAIMA_VERSION (the product's version).
Exits 77, which ctest counts as skipped, when every test it ran was skipped.

Runs on made-up files, which only a header and a footer make, carve with --classic; the
default, validated carving is run on real files, each followed through its structure.
"""
import collections
import contextlib
import fcntl
import hashlib
import os
import pty
import random
import re
import resource
import select
import shutil
import signal
import socket
import stat
import struct
import subprocess
import zlib
import sys
import tempfile
import termios
import time
import unittest
import xml.etree.ElementTree as ElementTree

CLI = os.environ.get("RECLAIMA_CLI", "")
FAULTY_READS = os.environ.get("RECLAIMA_FAULTY_READS", "")
SAMPLE = os.environ.get("RECLAIMA_SAMPLE", "")
FIXTURES = os.environ.get("RECLAIMA_FORMAT_FIXTURES", "")
SCRATCH = os.environ.get("RECLAIMA_SCRATCH", tempfile.gettempdir())
VERSION = os.environ.get("RECLAIMA_VERSION", "")

SECTOR = 512
# The catalogue, written out again so the tests do not take the program's word for it.
TYPES = [("JPG", "jpg"), ("PNG", "png"), ("GIF", "gif"), ("RTF", "rtf"), ("RAR", "rar"),
         ("ZIP", "zip"), ("7Z", "7z"), ("RMVB", "rmvb"), ("FLV", "flv")]
LABELS = [label for label, _ in TYPES]
EXTENSIONS = [ext for _, ext in TYPES]
HEADERS = {
    "jpg": bytes.fromhex("FFD8FFE000104A464946"), "png": bytes.fromhex("89504E470D0A1A0A"),
    "gif": b"GIF89a", "rtf": b"{\\rtf", "rar": b"Rar!", "zip": bytes.fromhex("504B030414000000"),
    "7z": bytes.fromhex("377ABCAF271C"), "rmvb": b".RMF", "flv": bytes.fromhex("464C560105000000"),
}
FOOTERS = {"jpg": b"\xff\xd9", "png": bytes.fromhex("49454E44AE426082")}
CLASSIC = "--classic"


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


# classic: "yes" when the classic scan reads the file whole, "no" for a variant it misreads.
SampleFile = collections.namedtuple("SampleFile", "kind name size digest offset classic data")


def sample_files():
    """The sample image's bytes, and its files as its truth table lists them."""
    image = read(os.path.join(SAMPLE, "sample.img"), "rb")
    files = []
    for line in read(os.path.join(SAMPLE, "sample.truth.tsv")).splitlines()[1:]:
        kind, name, size, digest, _, offset, classic = line.split("\t")
        size, offset = int(size), int(offset)
        files.append(SampleFile(kind, name, size, digest, offset, classic, image[offset:offset + size]))
    return image, files


def scratch(name):
    """A fresh folder of that name; the last run's is removed, so runs do not pile up."""
    folder = os.path.join(SCRATCH, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def fake_file(kind, size, seed):
    """The type's header, filler holding no zero byte and no header or footer of any
    type, and the type's footer when it has one."""
    rng = random.Random(seed)
    head, foot = HEADERS[kind], FOOTERS.get(kind, b"")
    while True:
        data = head + rng.randbytes(size - len(head) - len(foot)).replace(b"\0", b"\1") + foot
        body = data[1:len(data) - len(foot)] if foot else data[1:]
        if not any(p in body for p in list(HEADERS.values()) + list(FOOTERS.values())):
            return data


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_file(seed, rows, blank=False):
    """A real PNG of 64 grey pixels by `rows`, random or all black, each row 65 bytes of the
    file: its pixel data is stored as it is."""
    pixels = bytes(64 * rows) if blank else random.Random(seed).randbytes(64 * rows)
    raw = b"".join(b"\0" + pixels[row * 64:(row + 1) * 64] for row in range(rows))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 64, rows, 8, 0, 0, 0, 0)) +
            png_chunk(b"IDAT", zlib.compress(raw, 0)) + png_chunk(b"IEND", b""))


PNG_PIXELS_AT = 8 + 25  # the pixel data's chunk, after the signature and the header chunk


def broken_png(seed, rows):
    """png_file's picture with a wrong CRC on its pixel data: it breaks at PNG_PIXELS_AT."""
    data = bytearray(png_file(seed, rows))
    data[len(data) - 12 - 1] ^= 0xFF  # the CRC before the end chunk's 12 bytes
    return bytes(data)


def rtf_file(seed, words):
    """A real RTF document of `words` words."""
    return ("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 %s\\par}\r\n" % text_of(seed, words)).encode()


def text_of(seed, words):
    rng = random.Random(seed)
    return " ".join(rng.choice(["disk", "sector", "photo", "file", "lost", "found"]) for _ in range(words))


def write_image(path, sectors, placements):
    """An image of `sectors` zero sectors with each (sector, bytes) laid in."""
    image = bytearray(sectors * SECTOR)
    for sector, data in placements:
        image[sector * SECTOR:sector * SECTOR + len(data)] = data
    with open(path, "wb") as f:
        f.write(image)


def lay_image(name, sectors, placements):
    """write_image's image in a fresh scratch folder `name`: its path, and OUTDIR's beside it."""
    work = scratch(name)
    image = os.path.join(work, "image.img")
    write_image(image, sectors, placements)
    return image, os.path.join(work, "out")


def faulty_env(fail_sectors="", delay_us=0):
    env = {"LD_PRELOAD": FAULTY_READS, "RECLAIMA_FAIL_SECTORS": fail_sectors,
           "RECLAIMA_READ_DELAY_US": str(delay_us)}
    # A sanitizer build wants its runtime first in the preload list; this library is no threat to it.
    asan = os.environ.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
    return env


def run_cli(*args, env=None, timeout=60):
    full_env = dict(os.environ)
    full_env.update(env or {})
    done = subprocess.run([CLI, *args], capture_output=True, env=full_env, timeout=timeout,
                          stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def interrupt_cli(folder, *args, signal_number=signal.SIGINT):
    """Runs the program on a slow source, sends the signal (Ctrl-C) once it has made three
    files in `folder`, and returns what run_cli does."""
    env = dict(os.environ)
    env.update(faulty_env(delay_us=3000))  # many seconds for a whole image of thousands of sectors
    process = subprocess.Popen([CLI, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and process.poll() is None:
        if os.path.isdir(folder) and len(os.listdir(folder)) >= 3:
            break
        time.sleep(0.02)
    process.send_signal(signal_number)
    out, err = process.communicate(timeout=30)
    return process.returncode, out.decode("utf-8"), err.decode("utf-8")


def parse_summary(test, stdout):
    """{label: count}, files and bytes from the summary; fails the test when it is malformed."""
    found = re.search(r"^Found: (.*)$", stdout, re.M)
    test.assertIsNotNone(found, stdout)
    pairs = re.findall(r"([0-9A-Z]+):(\d+)", found.group(1))
    test.assertEqual([label for label, _ in pairs], LABELS, found.group(0))
    recovered = re.search(r"^Recovered: (\d+) (?:whole )?files?, .* \((\d+) bytes\), in (.*)/<type>/$",
                          stdout, re.M)
    test.assertIsNotNone(recovered, stdout)
    counts = {label: int(n) for label, n in pairs}
    return counts, int(recovered.group(1)), int(recovered.group(2))


def damaged_summary(stdout):
    """Files and bytes the summary counts as damaged: none without its line."""
    damaged = re.search(r"^Damaged: (\d+) files?, .* \((\d+) bytes\), in (.*)/damaged/<type>/$", stdout, re.M)
    return (int(damaged.group(1)), int(damaged.group(2))) if damaged else (0, 0)


def validated_name(ext, offset, sectors=None):
    """Where the default carving puts a whole file that begins at byte `offset`: named by its
    sector, 9 digits or as many as the last sector needs, and the byte in it when not 0."""
    width = max(9, len(str(sectors - 1))) if sectors else 9
    stem = "f%0*d" % (width, offset // SECTOR) + ("_%03d" % (offset % SECTOR) if offset % SECTOR else "")
    return os.path.join(ext, stem + "." + ext)


def carved_files(outdir):
    """{extension: {path: bytes}} of every file under outdir/<extension>/."""
    carved = {}
    for ext in EXTENSIONS:
        folder = os.path.join(outdir, ext)
        if os.path.isdir(folder):
            carved[ext] = {}
            for name in sorted(os.listdir(folder)):
                carved[ext][os.path.join(folder, name)] = read(os.path.join(folder, name), "rb")
    return carved


def match_originals(test, originals, carved):
    """Each original (kind, name, bytes) must be a distinct carved file of its kind:
    the whole of it for types with a footer, a prefix of it for the rest, which run on
    to the next header. Returns the carved paths left over."""
    unused = {kind: dict(files) for kind, files in carved.items()}
    for kind, name, data in originals:
        pool = unused.get(kind, {})
        if kind in FOOTERS:
            hit = next((p for p, d in pool.items() if sha256(d) == sha256(data)), None)
        else:
            hit = next((p for p, d in pool.items() if d.startswith(data)), None)
        test.assertIsNotNone(hit, "%s (%s, %d bytes) was not recovered" % (name, kind, len(data)))
        del pool[hit]
    return [p for files in unused.values() for p in files]


class UsageTests(unittest.TestCase):
    def test_bad_arguments_print_usage_on_stderr_with_status_2(self):
        known = "; the types are " + ", ".join(EXTENSIONS)
        cases = [  # arguments, and the problem told when the case is about its words
            ([], None),
            (["only-one"], None),
            (["a", "b", "c"], None),
            (["--bogus", "a", "b"], None),
            (["a", "b", "-x"], None),
            (["", "b"], None),
            ([os.fsdecode(b"image\xff.img"), "b"], None),  # not UTF-8: the engine would open another name
            (["a", "b", "--report"], None),
            (["--report=", "a", "b"], None),
            (["--report", "r.xml", "a"], None),
            (["--types", "jpg,bogus", "a", "b"], "unknown type 'bogus'" + known),
            (["--types=JPEG", "a", "b"], "unknown type 'JPEG'" + known),
            (["--types=", "a", "b"], "--types needs type names separated by commas" + known),
            (["--types", "jpg,,png", "a", "b"], "--types needs type names separated by commas" + known),
            (["a", "b", "--types"], "--types needs type names separated by commas" + known),
            (["--classic", "--types", "jpg", "a", "b"],
             "--types limits the default, validated scan; --classic looks for every type"),
        ]
        for args, problem in cases:
            with self.subTest(args=args):
                status, out, err = run_cli(*args)
                self.assertEqual(status, 2)
                self.assertEqual(out, "")
                self.assertTrue(err.startswith("reclaima-cli: "), err)
                if problem:
                    self.assertEqual(err.splitlines()[0], "reclaima-cli: " + problem)
                self.assertIn("Usage: reclaima-cli", err)

    def test_help_prints_usage_on_stdout_with_status_0(self):
        for flag in ["--help", "-h"]:
            with self.subTest(flag=flag):
                status, out, err = run_cli(flag)
                self.assertEqual((status, err), (0, ""))
                self.assertTrue(out.startswith("Usage: reclaima-cli [--classic | --types LIST] "
                                               "[--allow-same-device] [--report FILE]\n"))
                self.assertIn("130", out)

    def test_version_prints_the_products_version(self):
        for args in [["--version"], ["--version", "a", "b"], ["a", "--version"]]:
            with self.subTest(args=args):
                self.assertEqual(run_cli(*args), (0, "reclaima-cli %s\n" % VERSION, ""))


class SourceErrorTests(unittest.TestCase):
    def test_a_source_that_cannot_be_scanned_gives_one_line_and_status_1(self):
        work = scratch("source")
        os.makedirs(os.path.join(work, "folder"))
        fifo = os.path.join(work, "fifo")
        os.mkfifo(fifo)  # no writer: opening it for reading would wait for one
        socket_path = os.path.join(work, "socket")
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(socket_path)
        self.addCleanup(listener.close)
        header = fake_file("jpg", 400, 2)
        tiny = {"empty.img": b"", "header.img": header, "511.img": header + bytes(SECTOR - 1 - len(header))}
        for name, content in tiny.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(content)
        not_sectors = "cannot open %s: not a block device or a disk-image file"
        cases = [
            (os.path.join(work, "missing.img"), "cannot open %s: No such file or directory"),
            (os.path.join(work, "folder"), not_sectors),
            ("/dev/null", not_sectors),
            ("/dev/zero", not_sectors),
            (fifo, not_sectors),
            (socket_path, not_sectors),
        ] + [(os.path.join(work, name), "cannot scan %%s: it holds %d bytes, not one whole sector of 512"
              % len(content)) for name, content in tiny.items()]
        for source, message in cases:
            with self.subTest(source=source):
                outdir = os.path.join(work, "out")
                status, out, err = run_cli(source, outdir, timeout=10)
                self.assertEqual(status, 1)
                self.assertEqual(out, "")
                self.assertEqual(err, "reclaima-cli: %s\n" % (message % source))
                self.assertFalse(os.path.exists(outdir), "OUTDIR made for a scan that never ran")


class OutDirErrorTests(unittest.TestCase):
    def test_an_outdir_that_cannot_be_written_gives_one_line_and_status_1(self):
        work = scratch("outdir")
        image = os.path.join(work, "one.img")
        write_image(image, 4, [(0, fake_file("jpg", 1000, 1))])
        blocker = os.path.join(work, "a-file")
        open(blocker, "w").close()
        # Root passes every permission check: these fail for other reasons.
        cases = [
            (os.path.join(blocker, "out"), "cannot create"),       # parent is a regular file
            (os.path.join(blocker, "deeper", "out"), "cannot create"),
            (blocker, "cannot create"),                           # OUTDIR is a regular file
            ("/proc/self/out", "cannot create"),                  # procfs makes no folders
            ("/proc/self", "cannot write to"),                    # nor files
        ]
        for outdir, what in cases:
            with self.subTest(outdir=outdir):
                status, out, err = run_cli(image, outdir)
                self.assertEqual(status, 1)
                self.assertEqual(out, "")
                self.assertRegex(err, r"^reclaima-cli: %s %s: .+\n$" % (what, re.escape(outdir)))


def file_hash(path):
    return sha256(read(path, "rb"))


def settled_image(image):
    """The image's bytes once a sync changes them no more: what a file system stacked on a file
    on the image writes reaches the image only when a later sync passes its writes on."""
    last = None
    for _ in range(5):
        os.sync()
        now = read(image, "rb")
        if now == last:
            break
        last = now
    return last


def changed_blocks(before, after, size=4096):
    """The numbers of the blocks of `size` bytes that differ, to tell what changed them."""
    return [at // size for at in range(0, max(len(before), len(after)), size)
            if before[at:at + size] != after[at:at + size]]


class BadInputTests(unittest.TestCase):
    """Sources no scan should trip over: a clear line or a clean empty scan, never a crash,
    and never a byte written to the source."""

    def test_images_of_awkward_lengths_scan_their_whole_sectors_only(self):
        work = scratch("awkward")
        header = fake_file("gif", 600, 11)
        for length, gifs in [(512, 1), (513, 1), (1023, 1)]:
            with self.subTest(length=length):
                image = os.path.join(work, "%d.img" % length)
                with open(image, "wb") as f:
                    f.write(header[:length])
                before = file_hash(image)
                status, out, err = run_cli(CLASSIC, image, os.path.join(work, "out%d" % length))
                rest = os.path.getsize(image) % SECTOR
                left = "" if rest == 0 else (
                    "reclaima-cli: the last %d bytes of %s are less than a sector and were not scanned\n"
                    % (rest, image))
                self.assertEqual((status, err), (0, left))
                counts, files, written = parse_summary(self, out)
                self.assertEqual((counts["GIF"], files, written), (gifs, gifs, 512 * gifs))
                self.assertEqual(file_hash(image), before)

    def test_a_source_the_user_may_not_read_is_named_with_the_reason(self):
        work = scratch("forbidden")
        os.chmod(work, 0o777)
        image = os.path.join(work, "secret.img")
        write_image(image, 4, [(0, fake_file("jpg", 1000, 12))])
        os.chmod(image, 0o000)
        # Root reads anything: drop to nobody for this run.
        prefix = []
        if os.geteuid() == 0:
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
            probe = subprocess.run(prefix + [CLI, "--help"], capture_output=True)
            if probe.returncode != 0:
                self.skipTest("reclaima-cli cannot run as nobody here: " + probe.stderr.decode(errors="replace"))
        done = subprocess.run(prefix + [CLI, image, os.path.join(work, "out")], capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.decode(), "reclaima-cli: cannot open %s: Permission denied\n" % image)
        os.chmod(image, 0o600)

    def test_a_source_that_shrinks_during_the_scan_ends_the_scan_cleanly(self):
        work = scratch("shrinking")
        image = os.path.join(work, "shrinks.img")
        write_image(image, 8192, [(0, fake_file("gif", 3000, 13)), (6000, fake_file("jpg", 2000, 14))])
        outdir = os.path.join(work, "out")
        env = dict(os.environ)
        env.update(faulty_env(delay_us=100))  # four blocks of 1 MiB, 0.2 s each
        report = os.path.join(work, "report.xml")
        cli = subprocess.Popen([CLI, CLASSIC, "--report", report, image, outdir], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env)
        time.sleep(0.25)  # into the second block
        os.truncate(image, 100 * SECTOR)
        shrunk = file_hash(image)
        out, err = cli.communicate(timeout=60)
        self.assertEqual(cli.returncode, 0, err)
        self.assertEqual(err.decode(), "reclaima-cli: %s shrank from %d to %d bytes during the scan; "
                         "what lay past its new end was read as zeros\n" % (image, 8192 * SECTOR, 100 * SECTOR))
        counts, files, _ = parse_summary(self, out.decode())
        self.assertEqual(counts["JPG"], 0)  # it lay past the new end
        self.assertEqual(counts["GIF"], files)
        self.assertEqual(file_hash(image), shrunk)
        self.assertEqual(os.path.getsize(image), 100 * SECTOR)
        # The report, read alone, says so too.
        self.assertIn("  <reclaima:source_shrank_to>%d</reclaima:source_shrank_to>\n" % (100 * SECTOR),
                      read(report, "r"))


class UnreadableSectorTests(unittest.TestCase):
    def test_the_scan_names_each_run_of_unreadable_sectors_once_and_goes_on(self):
        work = scratch("unreadable")
        files = [("jpg", "a.jpg", 0, fake_file("jpg", 1500, 3)),
                 ("png", "b.png", 10, fake_file("png", 2000, 4)),
                 ("gif", "c.gif", 16, fake_file("gif", 1000, 5)),
                 ("zip", "d.zip", 22, fake_file("zip", 3000, 6))]
        placements = [(sector, data) for _, _, sector, data in files]
        placements.append((6, b"\7" * 2 * SECTOR))  # data no file claims, unreadable
        image = os.path.join(work, "bad.img")
        write_image(image, 8192, placements)
        outdir = os.path.join(work, "out")
        # 6 and 7 lie between files, 19 inside the run-on of the footer-less gif, and a long
        # run of blank sectors later.
        status, out, err = run_cli(CLASSIC, image, outdir, env=faulty_env("6-7,19,2048-6143"))
        self.assertEqual(status, 0, err)
        self.assertEqual(err.splitlines(), ["reclaima-cli: cannot read sectors 6 to 7: Input/output error",
                                            "reclaima-cli: cannot read sector 19: Input/output error",
                                            "reclaima-cli: cannot read sectors 2048 to 6143: Input/output error"])
        self.assertIn("\nUnreadable: 4099 sectors, read as zeros\n", out)
        counts, nfiles, _ = parse_summary(self, out)
        self.assertEqual(counts, {label: int(label in ("JPG", "PNG", "GIF", "ZIP")) for label in LABELS})
        left = match_originals(self, [(k, n, d) for k, n, _, d in files], carved_files(outdir))
        self.assertEqual(left, [])
        self.assertEqual(nfiles, 4)

    def test_an_unreadable_sector_damages_its_file_and_is_told_once(self):
        hit, after = png_file(30, 20), png_file(31, 20)
        image, outdir = lay_image("unreadable-validated", 16, [(0, hit), (10, after)])
        # The broken file's inside is searched again, which reads sector 1 a second time.
        status, out, err = run_cli(image, outdir, env=faulty_env("1"))
        self.assertEqual((status, err), (0, "reclaima-cli: cannot read sector 1: Input/output error\n"))
        self.assertIn("\nUnreadable: 1 sector, read as zeros\n", out)
        self.assertEqual(carved_files(outdir),
                         {"png": {os.path.join(outdir, validated_name("png", 10 * SECTOR)): after}})
        damaged = read(os.path.join(outdir, "damaged", validated_name("png", 0)), "rb")
        self.assertEqual(damaged, (hit[:SECTOR] + bytes(SECTOR) + hit[2 * SECTOR:])[:len(damaged)])
        self.assertGreaterEqual(len(damaged), PNG_PIXELS_AT)
        self.assertEqual(damaged_summary(out), (1, len(damaged)))


class WrittenBytesTests(unittest.TestCase):
    def test_blank_sectors_inside_a_file_are_written_and_counted(self):
        work = scratch("written")
        photo = bytearray(fake_file("jpg", 4 * SECTOR - 100, 10))
        photo[SECTOR:3 * SECTOR] = bytes(2 * SECTOR)  # two blank sectors the file holds
        black = png_file(0, 30, blank=True)  # its second to fourth sectors are blank
        self.assertEqual(black[SECTOR:3 * SECTOR], bytes(2 * SECTOR))
        for options, data in [([CLASSIC], bytes(photo)), ([], black)]:
            with self.subTest(options=options):
                image = os.path.join(work, "gap.img")
                write_image(image, 8, [(0, data)])
                outdir = os.path.join(work, "out%d" % len(options))
                status, out, err = run_cli(*options, image, outdir)
                self.assertEqual((status, err), (0, ""))
                _, nfiles, written = parse_summary(self, out)
                self.assertEqual([d for fs in carved_files(outdir).values() for d in fs.values()], [data])
                self.assertEqual((nfiles, written), (1, len(data)))


class ProgressTests(unittest.TestCase):
    """Progress is drawn on stderr only when it is a terminal."""

    def run_on_terminal(self, columns, *options):
        work = scratch("progress")
        image = os.path.join(work, "slow.img")
        write_image(image, 400, [(0, fake_file("jpg", 2000, 7)), (100, png_file(7, 20)),
                                 (200, fake_file("gif", 900, 8)), (300, broken_png(8, 20))])
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        env = dict(os.environ)
        env.update(faulty_env(delay_us=2000))  # about a second in all: several redraws
        process = subprocess.Popen([CLI, *options, image, os.path.join(work, "out")], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=slave, env=env)
        os.close(slave)
        drawn = b""
        while True:
            ready, _, _ = select.select([master], [], [], 30)
            if not ready:
                break
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the terminal closes with the program
                break
            if not chunk:
                break
            drawn += chunk
        os.close(master)
        with process.stdout:
            out = process.stdout.read().decode("utf-8")
        self.assertEqual(process.wait(timeout=30), 0)
        return drawn.decode("utf-8"), out

    def test_one_line_redrawn_in_place_then_cleared(self):
        # The default carving tells its whole and damaged files, the made-up jpg and gif no file.
        for options, verdicts, found in [([CLASSIC], "", {"JPG": 1, "PNG": 2, "GIF": 1}),
                                         ([], r"\d whole, \d damaged  ", {"PNG": 2})]:
            with self.subTest(options=options):
                drawn, out = self.run_on_terminal(200, *options)
                lines = [part[:-len("\x1b[K")] for part in drawn.split("\r") if part.endswith("\x1b[K")]
                shown = [line for line in lines if line]
                self.assertGreaterEqual(len(shown), 2, repr(drawn))
                pattern = (r"^ *\d+\.\d%  \d+(\.\d)? (B|KiB) / 200\.0 KiB  \d+\.\d MiB/s  (--|\d.*s) left  " +
                           verdicts + ", ".join(label + r":\d+" for label in LABELS) + "$")
                for line in shown:
                    self.assertRegex(line, pattern)
                self.assertTrue(drawn.endswith("\r\x1b[K"), "the progress line is left on the screen")
                self.assertNotIn("\n", drawn)
                self.assertEqual(parse_summary(self, out)[0], {label: found.get(label, 0) for label in LABELS})

    def test_a_narrow_terminal_gets_a_cut_line(self):
        drawn, _ = self.run_on_terminal(40)
        lines = [part[:-len("\x1b[K")] for part in drawn.split("\r") if part.endswith("\x1b[K")]
        self.assertTrue(any(lines))
        self.assertTrue(all(len(line) <= 37 for line in lines), lines)  # room for an echoed ^C


class InterruptTests(unittest.TestCase):
    def test_ctrl_c_stops_the_scan_keeps_the_files_and_exits_130(self):
        work = scratch("interrupt")
        photos = [fake_file("jpg", 3000, 100 + i) for i in range(300)]
        pictures = [png_file(100 + i, 45) for i in range(300)]
        # The file open at the stop keeps what it holds: among the others, or among the damaged.
        for options, ext, originals in [([CLASSIC], "jpg", photos), ([], "png", pictures)]:
            with self.subTest(options=options):
                image = os.path.join(work, "slow.img")
                write_image(image, 300 * 8, [(i * 8, data) for i, data in enumerate(originals)])
                outdir = os.path.join(work, ext)
                status, out, err = interrupt_cli(os.path.join(outdir, ext), *options, image, outdir)
                self.assertEqual(status, 130, err)
                self.assertEqual(err, "")
                self.assertIn("(stopped by Ctrl-C)", out)
                counts, nfiles, written = parse_summary(self, out)
                carved = carved_files(outdir)[ext]
                damaged = carved_files(os.path.join(outdir, "damaged")).get(ext, {})
                self.assertEqual(counts[ext.upper()], len(carved) + len(damaged))
                self.assertEqual(nfiles, len(carved))
                self.assertTrue(3 <= len(carved) < len(originals), len(carved))
                self.assertEqual(written, sum(len(d) for d in carved.values()))
                self.assertEqual(damaged_summary(out), (len(damaged), sum(len(d) for d in damaged.values())))
                whole = {sha256(data) for data in originals}
                partial = [d for d in carved.values() if sha256(d) not in whole] + list(damaged.values())
                self.assertLessEqual(len(partial), 1)
                self.assertEqual(len(damaged), 0 if options else len(partial))
                for data in partial:
                    self.assertTrue(any(o.startswith(data) for o in originals))


class DefaultCarvingTests(unittest.TestCase):
    """Without --classic each file is followed through its own structure: whole files go to
    OUTDIR/<type>/ named by where they begin, damaged ones to OUTDIR/damaged/<type>/."""

    def test_whole_and_damaged_files_are_kept_apart_and_neither_is_a_failure(self):
        whole, broken, notes, after = png_file(40, 20), broken_png(41, 20), rtf_file(42, 90), png_file(43, 8)
        # notes and the picture after it back to back; a made-up jpg that no structure confirms
        image, outdir = lay_image("default", 64, [(0, whole), (10, broken), (20, notes + after),
                                                  (40, fake_file("jpg", 2000, 44))])
        status, out, err = run_cli(image, outdir)
        self.assertEqual((status, err), (0, ""))
        expected = {"png": {validated_name("png", 0): whole, validated_name("png", 20 * SECTOR + len(notes)): after},
                    "rtf": {validated_name("rtf", 20 * SECTOR): notes}}
        self.assertEqual(carved_files(outdir), {ext: {os.path.join(outdir, name): data for name, data in files.items()}
                                                for ext, files in expected.items()})
        damaged = [(path, data) for files in carved_files(os.path.join(outdir, "damaged")).values()
                   for path, data in files.items()]
        self.assertEqual([path for path, _ in damaged],
                         [os.path.join(outdir, "damaged", validated_name("png", 10 * SECTOR))])
        kept = damaged[0][1]
        self.assertTrue(broken.startswith(kept) and len(kept) >= PNG_PIXELS_AT, len(kept))
        counts, nfiles, written = parse_summary(self, out)
        self.assertEqual(counts, {label: {"PNG": 3, "RTF": 1}.get(label, 0) for label in LABELS})
        self.assertRegex(out, r"\nRecovered: 3 whole files, ")
        self.assertEqual((nfiles, written), (3, len(whole) + len(notes) + len(after)))
        self.assertEqual(damaged_summary(out), (1, len(kept)))

    def test_types_limits_what_is_looked_for(self):
        image, outdir = lay_image("types", 16, [(0, png_file(50, 10)), (8, rtf_file(51, 40))])
        for i, (options, found) in enumerate([(["--types", "rtf"], ["rtf"]), (["--types=PNG,rtf,png"], ["png", "rtf"]),
                                              (["--types", "gif"], []), ([], ["png", "rtf"])]):
            with self.subTest(options=options):
                status, out, err = run_cli(*options, image, outdir + str(i))
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(sorted(carved_files(outdir + str(i))), found)
                self.assertEqual(parse_summary(self, out)[1], len(found))

    def test_a_whole_file_that_cannot_be_moved_into_its_folder_is_a_failure(self):
        picture, notes = png_file(60, 10), rtf_file(61, 40)
        image, outdir = lay_image("unmoved", 16, [(0, picture), (8, notes)])
        os.makedirs(outdir)
        open(os.path.join(outdir, "png"), "w").close()  # where the type's folder goes
        status, out, err = run_cli(image, outdir)
        left = os.path.join(outdir, "damaged", validated_name("png", 0))
        self.assertEqual((status, err), (1, "reclaima-cli: cannot move a whole file into its type's folder "
                                            "from %s: Not a directory\n" % left))
        self.assertEqual(read(left, "rb"), picture)
        self.assertIn("\nRecovered: 1 whole file, ", out)
        self.assertIn("\nFailed: 1 file not made, cut short or left out of place by a failed write", out)
        self.assertEqual(damaged_summary(out), (0, 0))


class FormatFixturesTests(unittest.TestCase):
    """The format parsers' real files, of every type and variant, laid on one image: each
    comes back whole, byte for byte, wherever it lies and whatever lies after it."""

    def test_every_file_comes_back_whole_and_nothing_else(self):
        files = []
        for folder, _, names in sorted(os.walk(FIXTURES)):
            for name in sorted(names):
                if name.rsplit(".", 1)[-1] in EXTENSIONS:
                    files.append((name.rsplit(".", 1)[-1], read(os.path.join(folder, name), "rb")))
        self.assertGreater(len(files), 20, "no fixtures in %r" % FIXTURES)
        rng = random.Random(2026)
        rng.shuffle(files)
        image, placed = bytearray(), []
        for i, (ext, data) in enumerate(files):
            if i < len(files) // 2:
                # On a sector boundary, random bytes after it to the next, and after every other
                # one random sectors too.
                image += rng.randbytes(-len(image) % SECTOR + (i % 2) * SECTOR * rng.randint(1, 3))
            elif i == len(files) // 2:
                image += rng.randbytes(SECTOR + 77)  # the rest back to back from an odd byte on
            placed.append((ext, len(image), data))
            image += data
        image += rng.randbytes(-len(image) % SECTOR + 4 * SECTOR)
        work = scratch("fixtures")
        path = os.path.join(work, "fixtures.img")
        with open(path, "wb") as f:
            f.write(image)
        outdir = os.path.join(work, "out")
        status, out, err = run_cli(path, outdir)
        self.assertEqual((status, err), (0, ""))
        expected = {}
        for ext, offset, data in placed:
            expected.setdefault(ext, {})[os.path.join(outdir, validated_name(ext, offset))] = data
        carved = carved_files(outdir)
        for ext in expected:
            for name in sorted(set(expected[ext]) | set(carved.get(ext, {}))):
                with self.subTest(file=name):
                    self.assertEqual(carved.get(ext, {}).get(name), expected[ext].get(name))
        self.assertEqual(sorted(carved), sorted(expected))
        # Files over 1 MiB were made among the damaged and moved out: no empty folder says otherwise.
        self.assertFalse(os.path.exists(os.path.join(outdir, "damaged")))
        # A photo an archive stores as it is begins inside the archive, which is whole: no file.
        stored = [offset + data.find(b"\xff\xd8\xff\xe0") for ext, offset, data in placed
                  if ext in ("zip", "7z", "rar") and b"\xff\xd8\xff\xe0" in data]
        self.assertGreater(len(stored), 3)
        for at in stored:
            self.assertNotIn(os.path.join(outdir, validated_name("jpg", at)), carved["jpg"])
        _, nfiles, written = parse_summary(self, out)
        self.assertEqual((nfiles, written), (len(placed), sum(len(data) for _, _, data in placed)))
        self.assertEqual(damaged_summary(out), (0, 0))


def mount_stack(test_class, work):
    """Mounts, with a class cleanup for each step however setUpClass ends:
    an image file on a loop device, ext2 with photo.jpg, at mnt; an inner image, a file on
    mnt, on a second loop device at inner; an overlay at union whose upper folder lies on mnt;
    a tmpfs at tmp; and an overlay at moved whose upper folder has moved. Skips the class
    where the system cannot."""
    if os.geteuid() != 0 or not all(shutil.which(t) for t in ("losetup", "mkfs.ext2", "mount")):
        raise unittest.SkipTest("needs root, losetup, mkfs.ext2 and mount")

    def run(*command):
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            raise unittest.SkipTest("%s: %s" % (" ".join(command), done.stderr.strip()))
        return done.stdout.strip()

    def attach(image, size):
        with open(image, "wb") as f:
            f.truncate(size)
        loop = run("losetup", "--find", "--show", image)
        test_class.addClassCleanup(subprocess.run, ["losetup", "-d", loop])
        run("mkfs.ext2", "-q", "-F", loop)
        return loop

    def mount(*arguments):
        run("mount", *arguments)
        test_class.addClassCleanup(subprocess.run, ["umount", arguments[-1]])

    places = {name: os.path.join(work, name) for name in ("mnt", "inner", "lower", "union", "tmp")}
    for folder in places.values():
        os.makedirs(folder)
    places.update(work=work, image=os.path.join(work, "disk.img"))
    places["loop"] = attach(places["image"], 8 << 20)
    # Without access times, looking into a mount writes nothing onto the image beneath it.
    mount("-o", "noatime", places["loop"], places["mnt"])
    # Within one block: ext2 may place a larger file's blocks apart, and carving cannot join them.
    photo = fake_file("jpg", 1000, 9)
    with open(os.path.join(places["mnt"], "photo.jpg"), "wb") as f:
        f.write(photo)
    places["inner_image"] = os.path.join(places["mnt"], "inner.img")
    mount("-o", "noatime", attach(places["inner_image"], 1 << 20), places["inner"])
    for name in ("upper", "overlay-work"):
        os.makedirs(os.path.join(places["mnt"], name))
    mount("-t", "overlay", "overlay", "-o", "lowerdir=%s,upperdir=%s,workdir=%s" % (
        places["lower"], os.path.join(places["mnt"], "upper"), os.path.join(places["mnt"], "overlay-work")),
        places["union"])
    mount("-t", "tmpfs", "-o", "size=1m", "tmpfs", places["tmp"])
    # An overlay whose upper folder has moved since: the mount table names a folder not there.
    os.makedirs(os.path.join(work, "moved"))
    for name in ("lost-upper", "lost-work"):
        os.makedirs(os.path.join(places["tmp"], name))
    mount("-t", "overlay", "overlay", "-o", "lowerdir=%s,upperdir=%s,workdir=%s" % (
        places["lower"], os.path.join(places["tmp"], "lost-upper"), os.path.join(places["tmp"], "lost-work")),
        os.path.join(work, "moved"))
    os.rename(os.path.join(places["tmp"], "lost-upper"), os.path.join(places["tmp"], "upper-moved"))
    places["moved"] = os.path.join(work, "moved")
    os.sync()
    return places, photo


class SameDeviceTests(unittest.TestCase):
    """A source with file systems stacked on it, and folders inside and outside them."""

    @classmethod
    def setUpClass(cls):
        cls.work = scratch("samedevice")
        cls.places, cls.photo = mount_stack(cls, cls.work)

    def place(self, text):
        return text.format(**self.places)

    # Named to run before the test that is allowed to write onto the source.
    def test_a_refused_folder_or_report_leaves_the_source_untouched(self):
        image = self.places["image"]
        before = settled_image(image)
        outside = os.path.join(self.work, "outside")
        cases = [  # SOURCE, OUTDIR, report or None, what is refused
            ("{loop}", "{mnt}/out", None, "{mnt}/out"),
            ("{loop}", "{mnt}/a/b", None, "{mnt}/a/b"),
            ("{loop}", "{mnt}", None, "{mnt}"),
            ("{loop}", "nosuch/../mnt/out", None, "nosuch/../mnt/out"),  # made elsewhere than its text says
            ("{loop}", outside, "{mnt}/report.xml", "{mnt}/report.xml"),
            ("{image}", "{mnt}/out", None, "{mnt}/out"),            # the image, mounted through a loop device
            ("{loop}", "{inner}/out", None, "{inner}/out"),            # an image on the source, mounted
            ("{image}", "{inner}/out", None, "{inner}/out"),
            ("{loop}", "{union}/out", None, "{union}/out"),            # its upper folder lies on the source
            ("{image}", "{union}/out", None, "{union}/out"),
            ("{inner_image}", "{inner}/out", None, "{inner}/out"),
        ]
        cases.append(("{loop}", "{moved}/out", None, "{moved}/out"))  # where it lies cannot be told
        for source, outdir, report, refused in cases:
            source, outdir, refused = self.place(source), self.place(outdir), self.place(refused)
            args = ["--report", self.place(report)] if report else []
            with self.subTest(source=source, outdir=outdir, report=report):
                done = subprocess.run([CLI, *args, source, outdir], capture_output=True, text=True,
                                      cwd=self.work, timeout=60)
                self.assertEqual((done.returncode, done.stdout), (1, ""), done.stderr)
                if outdir.startswith(self.places["moved"]):
                    message = ("cannot tell whether %s is on %s, for it lies on an overlay mount whose upper "
                               "folder %s/lost-upper cannot be found; give --allow-same-device if it is not"
                               % (refused, source, self.places["tmp"]))
                else:
                    message = ("%s is on %s: writing there may overwrite sectors that still hold lost files; "
                               "choose a place on another disk, or give --allow-same-device" % (refused, source))
                self.assertEqual(done.stderr, "reclaima-cli: %s\n" % message)
                for made in (outdir, os.path.join(self.work, "nosuch"), outside):
                    if made != self.places["mnt"]:
                        self.assertFalse(os.path.exists(os.path.join(self.work, made)), made)
                if report:
                    self.assertFalse(os.path.exists(self.place(report)))
        changed = changed_blocks(before, settled_image(image))
        self.assertEqual(changed, [], "the refused runs wrote onto the source, in these 4 KiB blocks")

    def test_what_lies_elsewhere_or_is_allowed_is_written(self):
        cases = [  # SOURCE, OUTDIR, options
            ("{loop}", "{tmp}/out", []),                        # memory lies on no disk
            ("{loop}", "{work}/beside", []),
            ("{image}", "{work}/next-to-the-image", []),
            ("{inner_image}", "{mnt}/next-to-the-inner-image", []),
            ("{loop}", "{mnt}/allowed", ["--allow-same-device"]),
            ("{loop}", "{moved}/allowed", ["--allow-same-device"]),
        ]
        for source, outdir, options in cases:
            source = self.place(source)
            outdir = self.place(outdir)
            with self.subTest(source=source, outdir=outdir):
                status, out, err = run_cli(CLASSIC, *options, source, outdir)
                self.assertEqual((status, err), (0, ""))
                if source != self.places["inner_image"]:
                    self.assertIn(sha256(self.photo), {sha256(d) for d in carved_files(outdir)["jpg"].values()})


class HostileTests(unittest.TestCase):
    """Runs set up to trip the program: a full destination, a file where a type folder goes,
    a file-size limit, closed or full standard streams, a write-check file left by a killed
    run, a source others may not read, and no thread to be had. Each ends with the truth in
    its status, its messages and its summary, and never in a crash."""

    def test_each_hostile_run_ends_with_the_truth(self):
        work = scratch("hostile")
        photos = [fake_file("jpg", 20000, 300 + i) for i in range(6)]
        gif = fake_file("gif", 2000, 306)
        image = os.path.join(work, "photos.img")
        write_image(image, 7 * 48, [(i * 48, p) for i, p in enumerate(photos + [gif])])
        private = os.path.join(work, "private.img")
        shutil.copy(image, private)
        os.chmod(private, 0o600)
        os.chmod(image, 0o644)
        failed_write = r"^reclaima-cli: cannot write %s/(jpg|gif)/[^/]+\.(jpg|gif): %s$"

        def whole(outdir):
            """How many photos lie whole in outdir, and the gif."""
            carved = carved_files(outdir)
            jpgs = [d for d in carved.get("jpg", {}).values() if d in photos]
            return len(jpgs) + sum(d.startswith(gif) for d in carved.get("gif", {}).values())

        def full_disk(outdir):
            if os.geteuid() != 0:
                self.skipTest("mounting a small tmpfs needs root")
            os.makedirs(outdir)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=48k", "tmpfs", outdir], check=True)
            self.addCleanup(subprocess.run, ["umount", outdir])

        def cut_short(done, outdir, reason):
            kept = whole(outdir)
            self.assertTrue(0 < kept < 7, kept)
            files = lambda n: "%d file%s" % (n, "" if n == 1 else "s")
            self.assertIn("\nRecovered: %s, " % files(kept), done.stdout)
            self.assertIn("\nFailed: %s not made, cut short or left out of place by a failed write"
                          % files(7 - kept), done.stdout)
            lines = done.stderr.splitlines()
            self.assertEqual(len(lines), 7 - kept, done.stderr)
            for line in lines:
                self.assertRegex(line, failed_write % (re.escape(outdir), reason))

        def type_folder_is_a_file(done, outdir):
            self.assertEqual(whole(outdir), 1)
            self.assertIn("\nRecovered: 1 file, 2.0 KiB (2048 bytes), in ", done.stdout)
            self.assertIn("\nFailed: 6 files not made, ", done.stdout)
            self.assertEqual(len(done.stderr.splitlines()), 6, done.stderr)
            for line in done.stderr.splitlines():
                self.assertRegex(line, r"^reclaima-cli: cannot create %s/jpg/[^/]+\.jpg: Not a directory$"
                                 % re.escape(outdir))

        def report_alone_in_its_file(done, outdir):
            root = ElementTree.parse(os.path.join(work, "report.xml")).getroot()
            self.assertEqual(root.findtext("{https://vantobel.example/reclaima/dfxml}outcome"), "completed")
            stray = [text.strip() for text in [root.text] + [child.tail for child in root] if text and text.strip()]
            self.assertEqual(stray, [], "messages written into the report")

        def modes(outdir):
            return {stat.S_IMODE(os.stat(os.path.join(folder, name)).st_mode)
                    for folder, _, names in os.walk(os.path.join(outdir, "jpg")) for name in names}

        def close_standard_output_and_error():
            os.close(1)
            os.close(2)

        def leave_a_write_check_file(outdir):
            """The name the program's own process would give it, left before the program starts."""
            def leave():
                open(os.path.join(outdir, ".reclaima-write-check-%d" % os.getpid()), "w").close()
            os.makedirs(outdir)
            return leave

        def closed_pipe():
            reader, writer = os.pipe()
            os.close(reader)
            self.addCleanup(os.close, writer)
            return writer

        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (16384, 16384))

        all_recovered = lambda done, outdir: self.assertEqual(whole(outdir), 7)
        no_thread = "reclaima-cli: cannot scan %s: cannot start a thread: Resource temporarily unavailable\n" % image
        # name, setting up OUTDIR (which may return what the child does before the program
        # starts), how to run, status, check (given the run and OUTDIR)
        cases = [
            ("full destination", full_disk, {}, 1,
             lambda done, outdir: cut_short(done, outdir, "No space left on device")),
            ("a file where a type folder goes", lambda outdir: os.makedirs(outdir) or open(
                os.path.join(outdir, "jpg"), "w").close(), {}, 1, type_folder_is_a_file),
            ("a file-size limit", None, {"preexec_fn": limit_file_size}, 1,
             lambda done, outdir: cut_short(done, outdir, "File too large")),
            ("standard error a closed pipe", None, {"stderr": "pipe", "env": faulty_env("1,100")}, 0,
             lambda done, outdir: self.assertIn("\nUnreadable: 2 sectors, read as zeros\n", done.stdout)),
            ("standard output and error closed", None,
             {"preexec_fn": close_standard_output_and_error, "report": True, "stdout": None, "stderr": None,
              "env": faulty_env("1")}, 0, report_alone_in_its_file),  # with a message to tell
            ("standard output full", None, {"stdout": "/dev/full"}, 1,
             lambda done, outdir: self.assertEqual(
                 done.stderr, "reclaima-cli: cannot write to standard output: No space left on device\n")),
            ("a write-check file left by a killed run", leave_a_write_check_file, {}, 0, all_recovered),
            ("a source others may not read", None, {"source": private}, 0,
             lambda done, outdir: self.assertEqual(modes(outdir), {0o600})),
            ("a source others may read", None, {}, 0, lambda done, outdir: self.assertEqual(modes(outdir), {0o644})),
            ("no thread for the scan", None, {"env": {**faulty_env(), "RECLAIMA_FAIL_THREADS": "1"}}, 0,
             all_recovered),
            ("no thread at all", None, {"env": {**faulty_env(), "RECLAIMA_FAIL_THREADS": "1-"}}, 1,
             lambda done, outdir: self.assertEqual(done.stderr, no_thread)),
        ]
        for i, (name, prepare, how, status, check) in enumerate(cases):
            with self.subTest(name):
                outdir = os.path.join(work, "out%d" % i)
                preexec = (prepare(outdir) if prepare else None) or how.get("preexec_fn")
                report = os.path.join(work, "report.xml")
                if os.path.exists(report):
                    os.remove(report)
                args = [CLASSIC] + (["--report", report] if how.get("report") else []) + [
                    how.get("source", image), outdir]
                stdout = how.get("stdout", subprocess.PIPE)
                stderr = closed_pipe() if how.get("stderr") == "pipe" else how.get("stderr", subprocess.PIPE)
                env = dict(os.environ, **how.get("env", {}))

                def start():
                    os.umask(0o022)
                    if preexec:
                        preexec()
                with open(stdout, "w") if isinstance(stdout, str) else contextlib.nullcontext(stdout) as out:
                    done = subprocess.run([CLI, *args], stdin=subprocess.DEVNULL, stdout=out, stderr=stderr,
                                          env=env, preexec_fn=start, timeout=60, text=True)
                self.assertEqual(done.returncode, status, done.stderr)
                check(done, outdir)


class SampleImageTests(unittest.TestCase):
    """The sample FAT32 image, carved twice into one OUTDIR by the classic rules and checked
    against its truth table: each file it reads whole comes back as before, and whatever else
    it makes comes from the variants it misreads."""

    @classmethod
    def setUpClass(cls):
        cls.image = os.path.join(SAMPLE, "sample.img")
        cls.image_bytes, truth = sample_files()
        for f in truth:
            assert sha256(f.data) == f.digest, f.name
        cls.originals = [(f.kind, f.name, f.data) for f in truth if f.classic == "yes"]
        cls.misread = [(f.offset, f.offset + f.size) for f in truth if f.classic == "no"]
        cls.outdir = os.path.join(scratch("sample"), "recovered")
        cls.first = run_cli(CLASSIC, cls.image, cls.outdir)
        cls.after_first = carved_files(cls.outdir)
        cls.second = run_cli(CLASSIC, cls.image, cls.outdir)
        cls.after_second = carved_files(cls.outdir)

    def check_run(self, run, files):
        status, out, err = run
        self.assertEqual((status, err), (0, ""), "stderr is not a terminal: nothing but the summary")
        counts, nfiles, written = parse_summary(self, out)
        for label, ext in TYPES:
            self.assertEqual(len(files.get(ext, {})), counts[label], ext)
        self.assertTrue(all(files_of_type for files_of_type in files.values()))
        self.assertTrue(all(len(d) > 0 for fs in files.values() for d in fs.values()))
        self.assertEqual(nfiles, sum(counts.values()))
        self.assertEqual(written, sum(len(d) for fs in files.values() for d in fs.values()))
        carved = {path: data for fs in files.values() for path, data in fs.items()}
        for path in match_originals(self, self.originals, files):
            at = self.image_bytes.find(carved[path][:SECTOR])
            self.assertTrue(any(start <= at < end for start, end in self.misread), "%s from byte %d" % (path, at))
        return counts

    def test_first_run_recovers_every_file(self):
        self.check_run(self.first, self.after_first)

    def test_second_run_leaves_the_first_runs_files_alone(self):
        for ext, files in self.after_first.items():
            for path, data in files.items():
                self.assertEqual(self.after_second[ext].get(path), data, path)

    def test_second_run_recovers_every_file_again_beside_them(self):
        new = {ext: {p: d for p, d in files.items() if p not in self.after_first.get(ext, {})}
               for ext, files in self.after_second.items()}
        for ext, files in self.after_first.items():
            self.assertEqual(len(self.after_second.get(ext, {})), 2 * len(files), ext)
        self.assertEqual(self.check_run(self.second, new), parse_summary(self, self.first[1])[0])


def check_sample_whole(test, outdir, stdout):
    """The default carving of the sample image: every file of it whole, byte for byte, in
    OUTDIR/<type>/ under the sector it begins in, nothing damaged and nothing else (the
    photos stored in its archives and the thumbnails in its photos are no files of their own)."""
    image, truth = sample_files()
    sectors = len(image) // SECTOR
    expected = {}
    for f in truth:
        expected.setdefault(f.kind, {})[os.path.join(outdir, validated_name(f.kind, f.offset, sectors))] = f.data
    test.assertEqual(carved_files(outdir), expected)
    test.assertEqual([p for fs in carved_files(os.path.join(outdir, "damaged")).values() for p in fs], [])
    counts, nfiles, written = parse_summary(test, stdout)
    test.assertEqual(counts, {label: len(expected.get(ext, {})) for label, ext in TYPES})
    test.assertEqual((nfiles, written), (len(truth), sum(f.size for f in truth)))
    test.assertEqual(damaged_summary(stdout), (0, 0))


class SampleImageDefaultTests(unittest.TestCase):
    def test_every_file_comes_back_whole_where_it_begins(self):
        outdir = os.path.join(scratch("sample-default"), "recovered")
        status, out, err = run_cli(os.path.join(SAMPLE, "sample.img"), outdir)
        self.assertEqual((status, err), (0, ""))
        check_sample_whole(self, outdir, out)


def main():
    program = unittest.main(module="__main__", exit=False, verbosity=2)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    # A class skipped in setUpClass counts one skip and no test run.
    if result.skipped and len(result.skipped) >= result.testsRun:
        sys.exit(77)


if __name__ == "__main__":
    main()
