#!/usr/bin/env bash
# Makes the real files the format parsers are tested on, with the tools that users' files
# come from: OUTDIR/<extension>/<variant>.<extension>, each a whole file of that type.
#
#   tests/formats/make-fixtures.sh OUTDIR
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
out=$1
export SOURCE_DATE_EPOCH=1577836800 TZ=UTC LC_ALL=C MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1
work=$(mktemp -d "${TMPDIR:-/tmp}/format-fixtures.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
for ext in jpg png gif rtf rar zip 7z rmvb flv; do mkdir -p "$out/$ext"; done
if command -v magick >/dev/null; then IM=magick; else IM=convert; fi

# A small noisy picture, so that the coded data holds every byte value (FF 00 stuffing too).
"$IM" -size 120x80 gradient:red-blue -seed 1 +noise Gaussian "$work/picture.ppm"
"$IM" -size 40x30 gradient:yellow-green "$work/thumb.ppm"

# JPEG: cjpeg's JFIF in each coding mode, ImageMagick's, then metadata added by exiftool.
jpg=$out/jpg
cjpeg -quality 80 "$work/picture.ppm" > "$jpg/baseline.jpg"
cjpeg -progressive "$work/picture.ppm" > "$jpg/progressive.jpg"
cjpeg -restart 3B "$work/picture.ppm" > "$jpg/restart-intervals.jpg"  # RST0..7 wrap round
cjpeg -progressive -restart 1B "$work/picture.ppm" > "$jpg/progressive-restarts.jpg"  # counted again in each scan
cjpeg -grayscale "$work/picture.ppm" > "$jpg/greyscale.jpg"
cjpeg -arithmetic "$work/picture.ppm" > "$jpg/arithmetic.jpg"
cjpeg -progressive -arithmetic "$work/picture.ppm" > "$jpg/progressive-arithmetic.jpg"
"$IM" "$work/picture.ppm" -quality 90 -sampling-factor 1x1 "$jpg/imagemagick.jpg"
printf 'an end of image \xFF\xD9 inside a comment' > "$work/comment.txt"
wrjpgcom -cfile "$work/comment.txt" < "$jpg/baseline.jpg" > "$jpg/comment.jpg"
cjpeg -quality 50 "$work/thumb.ppm" > "$work/thumb.jpg"
exiftool -q -o "$jpg/exif-thumbnail.jpg" -Make=Reclaima -Model=Fixture \
    "-ThumbnailImage<=$work/thumb.jpg" "$jpg/baseline.jpg"
exiftool -q -o "$jpg/xmp.jpg" -XMP-dc:Title="XMP in APP1" -XMP-dc:Creator=Reclaima "$jpg/progressive.jpg"
exiftool -q -o "$jpg/no-app0.jpg" -all= "$jpg/baseline.jpg"  # FF D8 FF DB: tables first

# PNG: ImageMagick's in several colour types, with text chunks, interlaced; APNG from apngasm.
png=$out/png
nodate=(-define png:exclude-chunk=date,time)
"$IM" "$work/picture.ppm" "${nodate[@]}" -depth 8 "$png/rgb.png"
"$IM" "$work/picture.ppm" "${nodate[@]}" -colorspace Gray -depth 8 "$png/greyscale.png"
"$IM" "$work/picture.ppm" "${nodate[@]}" -colors 16 "PNG8:$png/palette.png"
"$IM" "$work/picture.ppm" "${nodate[@]}" -depth 8 -interlace PNG "$png/interlaced.png"
"$IM" "$work/picture.ppm" "${nodate[@]}" -depth 16 "PNG48:$png/16-bit.png"
"$IM" "$work/picture.ppm" "${nodate[@]}" -alpha set -channel A -evaluate set 50% "PNG32:$png/rgba.png"
"$IM" "$work/thumb.ppm" "${nodate[@]}" -depth 8 -set comment "a tEXt chunk" -set Title "IEND inside text" "$png/text.png"
"$IM" "$work/thumb.ppm" "${nodate[@]}" "$work/frame1.png"
"$IM" "$work/thumb.ppm" "${nodate[@]}" -negate "$work/frame2.png"
apngasm "$png/animated.png" "$work/frame1.png" "$work/frame2.png" 1 10 >/dev/null

# GIF: ImageMagick's 87a and 89a, interlaced, animated with local colour tables and a comment;
# gifsicle's optimised animation with an application extension.
gif=$out/gif
"$IM" "$work/picture.ppm" "GIF87:$gif/87a.gif"
"$IM" "$work/picture.ppm" "$gif/89a.gif"
"$IM" "$work/picture.ppm" -interlace GIF "$gif/interlaced.gif"
"$IM" -delay 10 "$work/thumb.ppm" \( "$work/thumb.ppm" -negate \) \( "$work/thumb.ppm" -rotate 180 \) \
    -loop 0 -comment "a comment extension" "$gif/animated.gif"
gifsicle -O2 --comment "gifsicle" --loopcount=3 "$gif/animated.gif" > "$gif/gifsicle-optimised.gif"
# XMP in GIF: raw text where sub-blocks go, made walkable by a trailer of 256 one-byte blocks.
exiftool -q -o "$gif/xmp.gif" -XMP-dc:Title="XMP; in a GIF" "$gif/animated.gif"

# RTF: pandoc's, with nested groups, escapes, \uN characters and a picture as hex; then one
# written here, since no packaged tool writes \binN raw data or 8-bit \'xx text.
rtf=$out/rtf
cat > "$work/text.md" <<'MARKDOWN'
# Braces { and } and a backslash \\ in a heading

Some *emphasis with **strong** inside*, `code {}`, and non-ASCII: café, naïve, 日本語.

- a list item
- another, with a [link](http://example.com/{x})

![a picture](PICTURE)
MARKDOWN
sed -i "s#PICTURE#$work/frame1.png#" "$work/text.md"
pandoc -s -f markdown -t rtf -o "$rtf/pandoc.rtf" "$work/text.md"
python3 - "$rtf/binary-and-escapes.rtf" <<'PYTHON'
import sys
raw = bytes(range(256)) + b"}}}{\\"  # braces and a backslash inside \bin are data
body = (b"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}\r\n"
        b"{\\info{\\title Escapes \\{ \\} \\\\ and \\'e9t\\'e9}}\r\n"
        b"\\f0\\fs24 Nested {\\b bold {\\i and italic}} text, caf\\'e9, \\u8364?.\\par\r\n"
        b"{\\*\\privatedata\\bin" + str(len(raw)).encode() + b" " + raw + b"}\r\n"
        b"{\\object\\objdata\\bin3 {}\\}\\par\r\n"
        b"A control symbol \\~ and \\- and a line end \\\r\nafter it.\\par\r\n"
        b"}\r\n")
open(sys.argv[1], "wb").write(body)
PYTHON

# FLV: ffmpeg's with video and audio, each alone, H.264, and a title in the metadata.
flv=$out/flv
ff=(ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -fflags +bitexact -flags +bitexact)
video=(-f lavfi -i testsrc=size=64x48:rate=10:duration=1)
audio=(-f lavfi -i sine=frequency=440:sample_rate=22050:duration=1)
"${ff[@]}" "${video[@]}" "${audio[@]}" -c:v flv1 -c:a adpcm_swf "$flv/video-and-audio.flv"
"${ff[@]}" "${audio[@]}" -c:a adpcm_swf "$flv/audio-only.flv"
"${ff[@]}" "${video[@]}" -c:v flv1 "$flv/video-only.flv"
"${ff[@]}" "${video[@]}" "${audio[@]}" -c:v libx264 -preset ultrafast -c:a aac \
    -metadata title="FLV with metadata" -metadata comment="filesize is in here too" "$flv/h264-aac-metadata.flv"
# Written to a pipe, ffmpeg cannot go back to fill in the filesize: only the bytes after the
# last tag tell where it ends, so these are tested apart, with bytes after them.
mkdir -p "$out/flv-streamed"
"${ff[@]}" "${video[@]}" "${audio[@]}" -c:v flv1 -c:a adpcm_swf -f flv - > "$out/flv-streamed/video-and-audio.flv"
"${ff[@]}" "${audio[@]}" -c:a libmp3lame -f flv - > "$out/flv-streamed/mp3.flv"
# Archives get the same inputs: text that packs well, bytes that do not, a photo that
# archivers store as it is, an empty file and a folder.
input=$work/archive-input
mkdir -p "$input/folder"
seq 1 4000 > "$input/numbers.txt"
python3 -c 'import random, sys; r = random.Random(7); sys.stdout.buffer.write(r.randbytes(20000))' \
    > "$input/noise.bin"
"$IM" -size 96x64 gradient:orange-purple -seed 2 +noise Gaussian -quality 85 "$input/photo.jpg"
: > "$input/empty.txt"
cp "$input/numbers.txt" "$input/folder/copy.txt"
find "$input" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
members=(numbers.txt noise.bin photo.jpg empty.txt folder)

# 7z: p7zip's LZMA2 (solid by default), LZMA, PPMd and BZip2 not solid, its headers left
# unpacked, a stored photo, headers encrypted.
sevenzip=$(realpath "$out/7z")
make_7z() {
    local name=$1; shift
    (cd "$input" && 7z a -bd -mmt=1 "$@" "$sevenzip/$name.7z" "${members[@]}" >/dev/null)
}
make_7z lzma2-solid -m0=lzma2 -ms=on
make_7z lzma-not-solid -m0=lzma -ms=off
make_7z ppmd -m0=ppmd -ms=off
make_7z bzip2 -m0=bzip2
make_7z headers-unpacked -mhc=off
make_7z stored -mx0
# 7-Zip salts its encryption, so this one differs from run to run; its structure does not.
make_7z encrypted-headers -mhe=on -pReclaima

# RAR: no free tool writes it, so write-rar.py does, and two readers check each archive
# alone (lsar takes archives side by side for volumes): bsdtar the header CRCs, lsar the data.
rar=$out/rar
"$(dirname "$0")/write-rar.py" "$input" "$rar"
for archive in "$rar"/*.rar; do
    check=$(mktemp -d "$work/rar-check.XXXXXX")
    cp "$archive" "$check/archive.rar"
    bsdtar -tf "$check/archive.rar" >/dev/null
    lsar -t "$check/archive.rar" >/dev/null || { echo "lsar rejects $archive" >&2; exit 1; }
done

# RealMedia: ffmpeg's RealVideo 1 and 2 with RealAudio 14.4 or AC-3, sound alone, pictures alone.
realmedia=$out/rmvb
make_rm() {
    local name=$1; shift
    ffmpeg -nostdin -hide_banner -loglevel error -threads 1 "$@" -fflags +bitexact -flags +bitexact \
        -f rm "$realmedia/$name.rmvb"
}
pictures=(-f lavfi -i testsrc=size=96x64:rate=10:duration=2)
sound=(-f lavfi -i sine=frequency=440:sample_rate=8000:duration=2)
make_rm rv10-ra144 "${pictures[@]}" "${sound[@]}" -c:v rv10 -c:a real_144 -ac 1
make_rm rv20-ac3 "${pictures[@]}" "${sound[@]}" -c:v rv20 -c:a ac3 -ar 48000 -b:a 64k
make_rm sound-only "${sound[@]}" -c:a real_144 -ac 1
make_rm pictures-only "${pictures[@]}" -c:v rv20

# ZIP: Info-ZIP's zip deflating (flags 0, or 2 and 4 for its best and fastest), storing,
# through a pipe (sizes after the data, in data descriptors), with descriptors forced, ZIP64,
# a comment, encrypted; 7-Zip's through a pipe; then Python's zipfile in every way it writes
# (write-zip-variants.py).
zipped=$(realpath "$out/zip")
for n in 2 3; do "$IM" -seed $n -size 64x48 plasma:fractal -quality 80 "$input/photo-$n.jpg"; done
find "$input" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
make_zip() {
    local name=$1; shift
    (cd "$input" && zip -q -X -r "$@" "$zipped/$name.zip" "${members[@]}")
}
pipe_zip() {
    local name=$1; shift
    (cd "$input" && zip -q -X -r "$@" - "${members[@]}" | cat > "$zipped/$name.zip")
}
make_zip info-zip-deflated
make_zip info-zip-best -9
make_zip info-zip-fastest -1
make_zip info-zip-stored -0
make_zip info-zip-descriptors -fd
make_zip info-zip-zip64 -fz
printf 'An archive comment, an end record signature PK\005\006 in it\n' | make_zip info-zip-comment -z
pipe_zip info-zip-piped
pipe_zip info-zip-piped-stored -0
# Its end record says ZIP64 for the central directory's offset, with no ZIP64 record to give it.
pipe_zip info-zip-piped-zip64 -fz
# Encryption starts each entry with random bytes, so these differ from run to run.
make_zip info-zip-encrypted -P Reclaima
pipe_zip info-zip-piped-encrypted -P Reclaima
(cd "$input" && 7z a -tzip -mmt=1 -so -bd x.zip "${members[@]}" 2>/dev/null | cat > "$zipped/7-zip-piped.zip")
# A first member larger than a scan holds a candidate for in memory until the record after it.
"$IM" -seed 4 -size 720x720 xc:gray +noise Random "$work/noise.ppm"
touch -d "@$SOURCE_DATE_EPOCH" "$work/noise.ppm"
zip -q -X -j "$zipped/info-zip-large-first.zip" "$work/noise.ppm" "$input/photo-2.jpg"
"$(dirname "$0")/write-zip-variants.py" "$input" "$zipped"
