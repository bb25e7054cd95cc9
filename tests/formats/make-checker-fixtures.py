#!/usr/bin/env python3
"""Makes what the content checkers are tested on, with the tools real files come from.

    tests/formats/make-checker-fixtures.py OUTDIR

OUTDIR/deflate: raw DEFLATE streams made by zlib, NAME-VARIANT.deflate from NAME.raw, and
corruptions.tsv, zlib's own verdict on streams with one byte changed:
    stream  offset  xor  verdict(ends|broken|more)  used  crc  length
OUTDIR/jpeg: JPEG files made by cjpeg, one for each way of coding the entropy data; the files
of donor/ come from another picture, to splice into them.
OUTDIR/zip: ZIP files made by Python's zipfile and Info-ZIP, one for each way of laying out
the members; the files of donor/ hold other text laid out alike.
OUTDIR/png: PNG files of part of the same picture, made by ImageMagick and written here
with one IDAT chunk or many small ones; those of donor/ of the other picture.
"""
import struct
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile
import zlib

WORDS = ("sector cluster carve header footer fragment partition volume file table entry data "
         "block stream offset length window archive member image picture scan marker").split()


def text(size, seed=1):
    rng = random.Random(seed)
    out = []
    while sum(map(len, out)) < size:
        out.append(" ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14))) + ".\n")
    return "".join(out).encode()[:size]


def far_repeats():
    # Matches at the longest distance, then the longest length over and over.
    block = random.Random(3).randbytes(32768)
    return block + block + b"a" * 5000


SOURCES = {
    "empty": b"",
    "text": text(150000),
    "random": random.Random(2).randbytes(70000),
    "far": far_repeats(),
}

# name -> (level, strategy)
VARIANTS = {str(level): (level, zlib.Z_DEFAULT_STRATEGY) for level in range(10)}
VARIANTS.update({"fixed": (6, zlib.Z_FIXED), "huffman": (6, zlib.Z_HUFFMAN_ONLY), "rle": (6, zlib.Z_RLE)})

CORRUPTED = ["text-1", "text-6", "text-9", "text-fixed", "far-9", "random-6"]
CORRUPTIONS_EACH = 40


def deflate(data, level, strategy):
    compressor = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    return compressor.compress(data) + compressor.flush()


def zlib_verdict(stream):
    inflater = zlib.decompressobj(-15)
    try:
        output = inflater.decompress(stream)
    except zlib.error:
        return "broken", 0, 0, 0
    if not inflater.eof:
        return "more", 0, 0, 0
    return "ends", len(stream) - len(inflater.unused_data), zlib.crc32(output), len(output)


def make_deflate(out):
    os.makedirs(out)
    streams = {}
    for name, data in SOURCES.items():
        with open(os.path.join(out, name + ".raw"), "wb") as f:
            f.write(data)
        for variant, (level, strategy) in VARIANTS.items():
            stream = deflate(data, level, strategy)
            streams[f"{name}-{variant}"] = stream
            with open(os.path.join(out, f"{name}-{variant}.deflate"), "wb") as f:
                f.write(stream)
    rng = random.Random(4)
    with open(os.path.join(out, "corruptions.tsv"), "w") as f:
        for name in CORRUPTED:
            stream = streams[name]
            for _ in range(CORRUPTIONS_EACH):
                offset = rng.randrange(len(stream))
                xor = rng.randrange(1, 256)
                changed = bytearray(stream)
                changed[offset] ^= xor
                verdict = zlib_verdict(bytes(changed))
                f.write("\t".join(map(str, (name + ".deflate", offset, xor) + verdict)) + "\n")


# name -> cjpeg options; every one from the same picture, of a size that fills no whole MCU.
JPEG_VARIANTS = {
    "baseline-420": [],
    "baseline-422": ["-sample", "2x1"],
    "baseline-444": ["-sample", "1x1"],
    "grey": ["-grayscale"],
    "optimized": ["-optimize"],
    "restart-rows": ["-restart", "1"],
    "restart-mcus": ["-restart", "7B"],
    "progressive-420": ["-progressive"],
    "progressive-444": ["-progressive", "-sample", "1x1"],
    "progressive-grey": ["-progressive", "-grayscale"],
    "progressive-restart": ["-progressive", "-restart", "1"],
}


MAGICK = shutil.which("magick") or "convert"


def make_pictures(work):
    pictures = {}
    for name, size, seed in (("picture", "517x389", 1), ("donor", "480x360", 2)):
        pictures[name] = os.path.join(work, name + ".ppm")
        subprocess.run([MAGICK, "-size", size, "-seed", str(seed), "plasma:fractal", pictures[name]], check=True)
    return pictures


def make_jpeg(out, pictures):
    os.makedirs(os.path.join(out, "donor"))
    for variant, options in JPEG_VARIANTS.items():
        for folder, picture in ((out, pictures["picture"]), (os.path.join(out, "donor"), pictures["donor"])):
            subprocess.run(["cjpeg", "-quality", "85", *options, "-outfile",
                            os.path.join(folder, variant + ".jpg"), picture], check=True)


class Unseekable:
    """A stream zipfile cannot seek back in, so that it writes data descriptors."""

    def __init__(self, path):
        self.file = open(path, "wb")

    def write(self, data):
        return self.file.write(data)

    def flush(self):
        self.file.flush()

    def close(self):
        self.file.close()


def members(seed):
    """name -> (bytes, method): text, incompressible bytes, and text again."""
    rng = random.Random(seed)
    return [("notes.txt", text(60000, seed), zipfile.ZIP_DEFLATED),
            ("noise.bin", rng.randbytes(9000), zipfile.ZIP_DEFLATED),
            ("readme.txt", text(30000, seed + 10), zipfile.ZIP_DEFLATED)]


def write_zip(path, entries, seekable=True, zip64=False):
    target = path if seekable else Unseekable(path)
    with zipfile.ZipFile(target, "w") as archive:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            with archive.open(info, "w", force_zip64=zip64) as member:
                member.write(data)
    if not seekable:
        target.close()


def stored(entries):
    # Small enough that a member the break falls in lies within the joiner's back window.
    return [(name, data[:12000], zipfile.ZIP_STORED) for name, data, _ in entries]


def many(seed):
    # A central directory of several clusters.
    return [(f"part{i:03}.txt", text(400, seed + i), zipfile.ZIP_DEFLATED) for i in range(150)]


def large(seed):
    # Deflated data far longer than the joiner's back window.
    return [("book.txt", text(1000000, seed), zipfile.ZIP_DEFLATED)] + members(seed)[1:]


# name -> how to write one from a seed
ZIP_VARIANTS = {
    "deflated": lambda path, seed: write_zip(path, members(seed)),
    "stored": lambda path, seed: write_zip(path, stored(members(seed))),
    "descriptors": lambda path, seed: write_zip(path, members(seed), seekable=False),
    "stored-descriptors": lambda path, seed: write_zip(path, stored(members(seed)), seekable=False),
    "zip64": lambda path, seed: write_zip(path, members(seed), zip64=True),
    "zip64-descriptors": lambda path, seed: write_zip(path, members(seed), seekable=False, zip64=True),
    "many": lambda path, seed: write_zip(path, many(seed)),
    "large": lambda path, seed: write_zip(path, large(seed)),
    "infozip": lambda path, seed: info_zip(path, members(seed)),
}


def info_zip(path, entries):
    with tempfile.TemporaryDirectory() as work:
        for name, data, _ in entries:
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
            os.utime(os.path.join(work, name), (1577836800, 1577836800))
        subprocess.run(["zip", "-q", "-X", os.path.abspath(path), *[name for name, _, _ in entries]],
                       cwd=work, check=True)


def make_zip(out):
    os.makedirs(os.path.join(out, "donor"))
    for variant, write in ZIP_VARIANTS.items():
        write(os.path.join(out, variant + ".zip"), 1)
        write(os.path.join(out, "donor", variant + ".zip"), 2)


PNG_CROP = (160, 120)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def written_png(picture, idat_size):
    """The picture's corner as an RGB PNG, its compressed data in IDAT chunks of `idat_size`."""
    width, height = PNG_CROP
    rgb = subprocess.run([MAGICK, picture, "-crop", "%dx%d+0+0" % PNG_CROP, "+repage", "-depth", "8", "rgb:-"],
                         check=True, capture_output=True).stdout
    rows = b"".join(b"\0" + rgb[row * width * 3:(row + 1) * width * 3] for row in range(height))
    data = zlib.compress(rows, 9)
    idats = b"".join(png_chunk(b"IDAT", data[at:at + idat_size]) for at in range(0, len(data), idat_size))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            png_chunk(b"tEXt", b"Comment\0a corner of a plasma picture") + idats + png_chunk(b"IEND", b""))


def make_png(out, pictures):
    for folder, picture in ((out, pictures["picture"]), (os.path.join(out, "donor"), pictures["donor"])):
        os.makedirs(folder)
        subprocess.run([MAGICK, picture, "-crop", "%dx%d+0+0" % PNG_CROP, "+repage",
                        os.path.join(folder, "magick.png")], check=True)
        for variant, idat_size in (("one-idat", 1 << 30), ("small-idat", 3000)):
            with open(os.path.join(folder, variant + ".png"), "wb") as f:
                f.write(written_png(picture, idat_size))


def main():
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} OUTDIR")
    out = sys.argv[1]
    os.environ.update(MAGICK_THREAD_LIMIT="1", OMP_NUM_THREADS="1", SOURCE_DATE_EPOCH="1577836800")
    shutil.rmtree(out, ignore_errors=True)
    make_deflate(os.path.join(out, "deflate"))
    make_zip(os.path.join(out, "zip"))
    with tempfile.TemporaryDirectory() as work:
        pictures = make_pictures(work)
        make_jpeg(os.path.join(out, "jpeg"), pictures)
        make_png(os.path.join(out, "png"), pictures)


if __name__ == "__main__":
    main()
