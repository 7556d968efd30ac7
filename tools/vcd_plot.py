#!/usr/bin/env python3
"""Plots variables of a VCD file (as --vcd writes it) over simulated time into a PNG.

Needs nothing beyond Python 3: the PNG is drawn and written here.

    tools/vcd_plot.py trace.vcd aout3 --from-ms 1 --to-ms 3 -o sine.png

Each variable is drawn as the card holds it: a level that steps at each change.
"""
import argparse
import struct
import sys
import zlib

# 5 x 7 glyphs of the few characters the axes need; '#' is a lit pixel.
GLYPHS = {
    '0': [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    '1': ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    '2': [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    '3': ["####.", "....#", "....#", ".###.", "....#", "....#", "####."],
    '4': ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    '5': ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    '6': [".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."],
    '7': ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    '8': [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    '9': [".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."],
    '.': [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."],
    '-': [".....", ".....", ".....", "#####", ".....", ".....", "....."],
    ' ': [".....", ".....", ".....", ".....", ".....", ".....", "....."],
    '[': [".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."],
    ']': [".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."],
    ',': [".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."],
    'a': [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    'c': [".....", ".....", ".###.", "#....", "#....", "#...#", ".###."],
    'd': ["....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"],
    'e': [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    'i': ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    'm': [".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"],
    'n': [".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    'o': [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    's': [".....", ".....", ".####", "#....", ".###.", "....#", "####."],
    't': [".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."],
    'u': [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"],
    'b': ["#....", "#....", "####.", "#...#", "#...#", "#...#", "####."],
    'f': ["..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."],
    'g': [".....", ".####", "#...#", "#...#", ".####", "....#", ".###."],
    'h': ["#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    'j': ["...#.", ".....", "..##.", "...#.", "...#.", "#..#.", ".##.."],
    'k': ["#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."],
    'l': [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    'p': [".....", ".....", "####.", "#...#", "####.", "#....", "#...."],
    'q': [".....", ".....", ".####", "#...#", ".####", "....#", "....#"],
    'r': [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    'v': [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    'w': [".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."],
    'x': [".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"],
    'y': [".....", ".....", "#...#", "#...#", ".####", "....#", ".###."],
    'z': [".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"],
    ':': [".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."],
    '=': [".....", ".....", "#####", ".....", "#####", ".....", "....."],
    'V': ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
}

COLOURS = [(0, 90, 200), (200, 60, 0), (0, 140, 60), (150, 0, 150)]
BACKGROUND = (255, 255, 255)
GRID = (225, 225, 225)
AXIS = (60, 60, 60)


def read_vcd(path, names):
    """The changes [(time_ns, value)] of the named variables, and the last timestamp."""
    ids = {}
    changes = {name: [] for name in names}
    time = 0
    with open(path) as vcd:
        words = iter(vcd.read().split())
    for word in words:
        if word == '$var':
            _kind, _width, ident, name = next(words), next(words), next(words), next(words)
            if name in changes:
                ids[ident] = name
        elif word[0] == '#':
            time = int(word[1:])
        elif word[0] in 'rb':
            ident = next(words)
            if ident in ids:
                value = float(word[1:]) if word[0] == 'r' else float(int(word[1:], 2))
                changes[ids[ident]].append((time, value))
        elif word[0] in '01' and word[1:] in ids:
            changes[ids[word[1:]]].append((time, float(word[0])))
    missing = [name for name in names if not changes[name]]
    if missing:
        sys.exit('no such variable in %s: %s' % (path, ', '.join(missing)))
    return changes, time


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [bytearray(BACKGROUND * width) for _ in range(height)]

    def dot(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][3 * x:3 * x + 3] = bytes(colour)

    def line(self, x0, y0, x1, y1, colour, thick=1):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = round(x0 + (x1 - x0) * i / steps)
            y = round(y0 + (y1 - y0) * i / steps)
            for d in range(thick):
                self.dot(x, y + d, colour)

    def text(self, x, y, text, colour=AXIS):
        for i, char in enumerate(text):
            for row, bits in enumerate(GLYPHS.get(char, GLYPHS[' '])):
                for column, bit in enumerate(bits):
                    if bit == '#':
                        self.dot(x + 6 * i + column, y + row, colour)

    def write_png(self, path):
        raw = b''.join(b'\x00' + bytes(row) for row in self.pixels)

        def chunk(kind, data):
            return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

        header = struct.pack('>IIBBBBB', self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, 'wb') as png:
            png.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9))
                      + chunk(b'IEND', b''))


def nice_step(span, count):
    """A step of 1, 2 or 5 times a power of ten giving about count divisions."""
    raw = span / count
    power = 1.0
    while power * 10 <= raw:
        power *= 10
    while power > raw:
        power /= 10
    for factor in (1, 2, 5, 10):
        if power * factor >= raw:
            return power * factor
    return power * 10


def label(value):
    text = ('%.3f' % value).rstrip('0').rstrip('.')
    return '0' if text in ('-0', '') else text


def plot(changes, end_ns, from_ns, to_ns, width, height, caption):
    canvas = Canvas(width, height)
    left, right, top, bottom = 60, width - 15, 25, height - 35
    values = [v for series in changes.values() for _, v in series]
    low, high = min(values), max(values)
    if high == low:
        high, low = high + 1, low - 1
    margin = (high - low) * 0.05
    low, high = low - margin, high + margin

    def x_of(t):
        return round(left + (t - from_ns) * (right - left) / (to_ns - from_ns))

    def y_of(v):
        return round(bottom - (v - low) * (bottom - top) / (high - low))

    step = nice_step(high - low, 6)
    v = step * int(low / step)
    while v <= high:
        if v >= low:
            canvas.line(left, y_of(v), right, y_of(v), GRID)
            canvas.text(left - 8 - 6 * len(label(v)), y_of(v) - 3, label(v))
        v += step
    span_ms = (to_ns - from_ns) / 1e6
    step_ms = nice_step(span_ms, 8)
    t = step_ms * int(from_ns / 1e6 / step_ms)
    while t <= to_ns / 1e6 + 1e-12:
        if t >= from_ns / 1e6 - 1e-12:
            x = x_of(t * 1e6)
            canvas.line(x, top, x, bottom, GRID)
            canvas.text(x - 3 * len(label(t)), bottom + 8, label(t))
        t += step_ms
    canvas.line(left, top, left, bottom, AXIS)
    canvas.line(left, bottom, right, bottom, AXIS)
    canvas.text(left, 8, caption)

    for colour, series in zip(COLOURS * 4, changes.values()):
        points = []
        for i, (time, value) in enumerate(series):
            until = series[i + 1][0] if i + 1 < len(series) else end_ns
            if until < from_ns or time > to_ns:
                continue
            points.append((max(time, from_ns), value, min(until, to_ns)))
        previous = None
        for start, value, until in points:
            y = y_of(value)
            if previous is not None:
                canvas.line(x_of(start), previous, x_of(start), y, colour)
            canvas.line(x_of(start), y, x_of(until), y, colour, thick=2)
            previous = y
    return canvas


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('vcd')
    parser.add_argument('variables', nargs='+')
    parser.add_argument('--from-ms', type=float, default=0.0)
    parser.add_argument('--to-ms', type=float)
    parser.add_argument('--width', type=int, default=800)
    parser.add_argument('--height', type=int, default=300)
    parser.add_argument('--caption', help='text above the plot (default: the variables, volts over ms)')
    parser.add_argument('-o', '--output', required=True)
    args = parser.parse_args()
    changes, end_ns = read_vcd(args.vcd, args.variables)
    from_ns = int(args.from_ms * 1e6)
    to_ns = int(args.to_ms * 1e6) if args.to_ms is not None else end_ns
    if to_ns <= from_ns:
        sys.exit('nothing to plot between %g and %g ms' % (from_ns / 1e6, to_ns / 1e6))
    caption = args.caption or ', '.join(args.variables) + ' [V]  over  t [ms]'
    plot(changes, end_ns, from_ns, to_ns, args.width, args.height, caption).write_png(args.output)


if __name__ == '__main__':
    main()
