#!/usr/bin/env bash
# Makes the GIF fixtures of the decoder tests with Debian's ImageMagick and
# giflib tools (package groups "fixtures" of scripts/install-deps), plus one
# file whose LZW stream no common encoder writes (see deferred-clear below).
# The fixtures are committed; run this only to remake them:
#   tests/data/support/gif/make-fixtures.sh
set -euo pipefail
cd "$(dirname "$0")"
convert=${CONVERT:-convert-im6.q16}
command -v "$convert" >/dev/null || convert=convert

# Interlaced, 37 rows (not a multiple of 8, so every pass ends early).
"$convert" -size 61x37 -seed 3 plasma:fractal -colors 64 -interlace GIF interlaced.gif

# Animated, three frames with their own colour tables after the first.
"$convert" -delay 25 -size 40x30 -seed 5 plasma:red-yellow \
  -delay 250 -size 40x30 -seed 6 plasma:blue-green \
  -delay 400 -size 40x30 -seed 7 plasma:white-black \
  -colors 32 -loop 0 local-tables.gif

# Animated with one global table and frames smaller than the screen.
"$convert" -size 50x40 xc:white -fill black -draw 'circle 25,20 25,5' \
  \( -size 20x10 xc:red \) \( -size 10x30 xc:blue \) -delay 10 -loop 0 \
  -layers optimize animated.gif

# Two colours: the smallest code size GIF allows.
"$convert" -size 33x17 pattern:checkerboard -monochrome two-colour.gif

# 256 colours of noise: long runs of codes fill the table at 12 bits, and
# the encoder clears it each time.
"$convert" -size 300x200 -seed 11 xc: +noise Random -colors 256 noise-256.gif

# The same kind of file written by giflib's own encoder.
"$convert" -size 48x32 -seed 13 plasma:fractal -colors 16 plasma-16.gif
gifbuild -d plasma-16.gif | gifbuild > giflib-written.gif
rm plasma-16.gif

# A table that fills at 12 bits and an encoder that goes on without a clear
# code (a "deferred clear"), which giflib accepts and our decoder refuses;
# and a file with a plain text extension and a comment after its last image.
python3 - <<'PY'
import random, struct

def lzw(pixels, min_size, clear_when_full):
    clear, end = 1 << min_size, (1 << min_size) + 1
    codes = [(clear, min_size + 1)]
    table = {bytes([i]): i for i in range(clear)}
    next_code, size = end + 1, min_size + 1
    current = b""
    for p in pixels:
        candidate = current + bytes([p])
        if candidate in table:
            current = candidate
            continue
        codes.append((table[current], size))
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        elif clear_when_full:
            codes.append((clear, size))
            table = {bytes([i]): i for i in range(clear)}
            next_code, size = end + 1, min_size + 1
        current = bytes([p])
    codes.append((table[current], size))
    codes.append((end, size))
    out, acc, bits = bytearray(), 0, 0
    for code, width in codes:
        acc |= code << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc)
    return bytes(out)

def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out += bytes([len(chunk)]) + chunk
    return bytes(out + b"\0")

def gif(width, height, pixels, clear_when_full, before_image=b"", before_trailer=b""):
    palette = b"".join(bytes([i, 255 - i, (i * 7) & 255]) for i in range(256))
    head = b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + palette
    image = b"," + struct.pack("<HHHHB", 0, 0, width, height, 0)
    image += bytes([8]) + sub_blocks(lzw(pixels, 8, clear_when_full))
    return head + before_image + image + before_trailer + b";"

rng = random.Random(17)
pixels = [rng.randrange(256) for _ in range(120 * 80)]
open("deferred-clear.gif", "wb").write(gif(120, 80, pixels, clear_when_full=False))

# Text "Hello" (a second string is ignored) in colours 1 on 2, drawn on the
# image it precedes; a comment after the image makes a frame of its own.
text = b"!\x01" + bytes([12]) + struct.pack("<HHHHBBBB", 2, 3, 40, 10, 8, 10, 1, 2)
text += bytes([5]) + b"Hello" + sub_blocks(b"second")
comment = b"!\xfe" + sub_blocks(b"made for the tests")
small = [(x * 3 + y) % 256 for y in range(12) for x in range(44)]
open("text-and-trailing-comment.gif", "wb").write(
    gif(44, 12, small, True, before_image=text, before_trailer=comment))
PY
echo "fixtures made in $(pwd)"
