#!/usr/bin/env python3
"""Draws the toolset's icons from a render of the sample tank.

    build/release/bin/viewshot --size 512x512 --frames 12 --offset -2.6,-0.45,-34 \\
        --out /tmp/shots samples/tank.3ds
    packaging/icons/make_icons.py /tmp/shots/frame_011.png packaging/icons

writes brickcast-<size>.png and quaver-<size>.png (16 to 256 pixels) and brickcast.svg and
quaver.svg. Both icons are a rounded square cut from the render; quaver's has film-strip bands
with sprocket holes over the top and bottom. The SVG files hold the 256-pixel picture and
draw the rounding and the film strip as vectors. Only the standard library is used (zlib for
PNG), so nothing beyond Python is needed.
"""
import base64
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
CROP = (106, 96, 300)  # left, top, side of the square taken from the 512 x 512 render
RADIUS = 0.17          # corner radius, share of the side
BAND = 0.16            # film-strip band height, share of the side
HOLES = 5              # sprocket holes per band


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    pos, idat, width, height, kind = 8, b"", 0, 0, 0
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and kind in (2, 6) and interlace == 0, "only 8-bit RGB or RGBA, not interlaced"
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind_of_filter = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + a) & 255
            elif kind_of_filter == 2:
                line[i] = (line[i] + b) & 255
            elif kind_of_filter == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind_of_filter == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return rows


def png_bytes(pixels):
    size = len(pixels)
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in pixels)

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def area_scale(rows, size):
    """The crop scaled to size x size by area averaging."""
    left, top, side = CROP
    scale = side / size
    out = []
    for y in range(size):
        y0, y1 = top + y * scale, top + (y + 1) * scale
        line = []
        for x in range(size):
            x0, x1 = left + x * scale, left + (x + 1) * scale
            total, acc = 0.0, [0.0, 0.0, 0.0]
            for sy in range(int(y0), min(int(y1 + 0.999), top + side)):
                wy = min(y1, sy + 1) - max(y0, sy)
                for sx in range(int(x0), min(int(x1 + 0.999), left + side)):
                    w = wy * (min(x1, sx + 1) - max(x0, sx))
                    px = rows[sy][sx]
                    for i in range(3):
                        acc[i] += w * px[i]
                    total += w
            line.append([v / total for v in acc])
        out.append(line)
    return out


def coverage(inside, x, y, grid=4):
    """Share of pixel (x, y) inside a shape, from grid x grid samples."""
    hits = sum(inside(x + (i + 0.5) / grid, y + (j + 0.5) / grid) for i in range(grid) for j in range(grid))
    return hits / (grid * grid)


def rounded(size):
    r = RADIUS * size

    def inside(x, y):
        cx = min(max(x, r), size - r)
        cy = min(max(y, r), size - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def film(size):
    """Inside the dark bands, outside their holes."""
    band = BAND * size
    pitch = size / HOLES
    hole_w, hole_h = pitch * 0.45, band * 0.45

    def in_hole(x, y):
        local = (x % pitch) - (pitch - hole_w) / 2
        if not 0 <= local <= hole_w:
            return False
        for top in ((band - hole_h) / 2, size - band + (band - hole_h) / 2):
            if top <= y <= top + hole_h:
                return True
        return False

    def inside(x, y):
        return (y < band or y > size - band) and not in_hole(x, y)
    return inside


def icon(picture, size, strip):
    shape = rounded(size)
    bands = film(size) if strip else None
    out = []
    for y in range(size):
        line = []
        for x in range(size):
            alpha = coverage(shape, x, y)
            colour = picture[y][x]
            if bands:
                dark = coverage(bands, x, y)
                colour = [c * (1 - dark) + 24 * dark for c in colour]
            line.append(tuple(int(round(v)) for v in colour) + (int(round(alpha * 255)),))
        out.append(line)
    return out


def svg(png_256, strip):
    r = RADIUS * 256
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
        'width="256" height="256" viewBox="0 0 256 256">',
        '<defs><clipPath id="corner"><rect width="256" height="256" rx="%.1f"/></clipPath></defs>' % r,
        '<g clip-path="url(#corner)">',
        '<image width="256" height="256" xlink:href="data:image/png;base64,%s"/>'
        % base64.b64encode(png_256).decode("ascii"),
    ]
    if strip:
        band = BAND * 256
        pitch = 256 / HOLES
        hole_w, hole_h = pitch * 0.45, band * 0.45
        path = "M0 0H256V%.2fH0Z M0 %.2fH256V256H0Z" % (band, 256 - band)
        for i in range(HOLES):
            x = i * pitch + (pitch - hole_w) / 2
            for top in ((band - hole_h) / 2, 256 - band + (band - hole_h) / 2):
                path += " M%.2f %.2fh%.2fv%.2fh%.2fZ" % (x, top, hole_w, hole_h, -hole_w)
        parts.append('<path d="%s" fill="#181818" fill-rule="evenodd"/>' % path)
    parts.append("</g></svg>\n")
    return "\n".join(parts)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_icons.py <render.png> <icons folder>")
    rows = read_png(sys.argv[1])
    folder = sys.argv[2]
    for size in SIZES:
        picture = area_scale(rows, size)
        for name, strip in (("brickcast", False), ("quaver", True)):
            with open("%s/%s-%d.png" % (folder, name, size), "wb") as f:
                f.write(png_bytes(icon(picture, size, strip)))
    # The SVG's picture is the plain square; the rounding and the strip are drawn over it.
    plain = area_scale(rows, 256)
    square = [[tuple(int(round(v)) for v in px) + (255,) for px in row] for row in plain]
    png_256 = png_bytes(square)
    for name, strip in (("brickcast", False), ("quaver", True)):
        with open("%s/%s.svg" % (folder, name), "w") as f:
            f.write(svg(png_256, strip))


if __name__ == "__main__":
    main()
