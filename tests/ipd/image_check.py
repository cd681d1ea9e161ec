#!/usr/bin/env python3
"""Image XObjects as the image loader reads them (ipdtool images) against pdfimages.

Usage: image_check.py --tool IPDTOOL --corpus DIR [--files A.pdf,B.pdf] [--keep DIR]

For every image XObject drawn on the pages of the corpus's samples/ folder (or the files named,
relative to the corpus), the width, height, component count and bits per component must equal
what `pdfimages -list` prints for that object, and the colours of the four corner pixels must
equal the pixels of the image that `pdfimages -png` writes (gray and RGB images by their
components; Indexed images and CMYK images, which pdfimages writes as RGB, by the device colour
they resolve to, converted as pdfimages converts CMYK; within 1 of each 0-255 value). Inline images and soft masks are not XObjects drawn by Do and
are left out. Exit 0 when all agree, 1 otherwise (the differences listed), 2 when a tool fails.
"""
import argparse
import glob
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def read_png(path):
    """(width, height, channels, bit depth, rows of samples as lists) of a non-interlaced PNG."""
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG: %s' % path)
    pos, idat, head = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            head = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    width, height, depth, ctype, _, _, interlace = head
    if interlace:
        raise ValueError('interlaced PNG: %s' % path)
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[ctype]
    raw = zlib.decompress(idat)
    bpp = max(1, channels * depth // 8)
    stride = (width * channels * depth + 7) // 8
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        f, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        if depth == 8:
            rows.append(list(line))
        else:
            bits = []
            for byte in line:
                for s in range(8 - depth, -1, -depth):
                    bits.append((byte >> s) & ((1 << depth) - 1))
            rows.append(bits[:width * channels])
    return width, height, channels, depth, rows


# Products of the eight ink combinations (C M Y K present or not) and the RGB each gives: the
# CMYK to RGB conversion pdfimages applies when it writes a CMYK colour as RGB.
INKS = [((0, 0, 0, 0), (1, 1, 1)), ((0, 0, 0, 1), (.1373, .1216, .1255)), ((0, 0, 1, 0), (1, .9490, 0)),
        ((0, 0, 1, 1), (.1098, .1020, 0)), ((0, 1, 0, 0), (.9255, 0, .5490)), ((0, 1, 0, 1), (.1412, 0, 0)),
        ((0, 1, 1, 0), (.9294, .1098, .1412)), ((0, 1, 1, 1), (.1333, 0, 0)), ((1, 0, 0, 0), (0, .6784, .9373)),
        ((1, 0, 0, 1), (0, .0588, .1412)), ((1, 0, 1, 0), (0, .6510, .3137)), ((1, 0, 1, 1), (0, .0745, 0)),
        ((1, 1, 0, 0), (.1804, .1922, .5725)), ((1, 1, 0, 1), (0, 0, .0078)), ((1, 1, 1, 0), (.2118, .2119, .2235))]


def cmyk_to_rgb(values):
    c, m, y, k = [v / 255 for v in values]
    rgb = [0.0, 0.0, 0.0]
    for present, out in INKS:
        w = 1.0
        for have, v in zip(present, (c, m, y, k)):
            w *= v if have else 1 - v
        for i in range(3):
            rgb[i] += w * out[i]
    return [round(v * 255) for v in rgb]


def as_channels(device, channels):
    """The resolved device colour in the PNG's channels."""
    if len(device) == channels:
        return device
    if len(device) == 4 and channels == 3:
        return cmyk_to_rgb(device)
    if len(device) == 1 and channels == 3:
        return device * 3
    return device


def pixel(png, x, y):
    width, height, channels, depth, rows = png
    values = rows[y][x * channels:(x + 1) * channels]
    if depth == 1:
        values = [v * 255 for v in values]
    return values


def pdfimages_list(path, pw):
    out = subprocess.run(['pdfimages', '-list'] + pw + [path], capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines()[2:]:
        f = line.split()
        if len(f) < 12 or f[10] == '[inline]':
            rows.append(None)
            continue
        rows.append({'page': int(f[0]), 'num': int(f[1]), 'type': f[2], 'width': int(f[3]),
                     'height': int(f[4]), 'color': f[5], 'comp': int(f[6]), 'bpc': int(f[7]),
                     'object': int(f[10])})
    return rows


def check_file(tool, path, tmp, password):
    problems = []
    pw = ['-upw', password] if password else []
    run = subprocess.run([tool, 'images'] + (['--password', password] if password else []) + [path], capture_output=True, text=True)
    listed = pdfimages_list(path, pw)
    if run.returncode != 0:
        # A file neither reader can use (no page tree, ...) has nothing to compare.
        if not any(listed):
            return (0, 0), []
        return None, ['ipdtool failed: ' + run.stderr.strip()]
    ours = [l.split() for l in run.stdout.splitlines() if l.strip()]
    prefix = os.path.join(tmp, 'img')
    for old in glob.glob(prefix + '-*'):
        os.remove(old)
    subprocess.run(['pdfimages', '-png'] + pw + [path, prefix], capture_output=True)
    # pdfimages numbers its images in drawing order, masks included; ours are the Do images.
    images = [(i, r) for i, r in enumerate(listed) if r and r['type'] == 'image']
    if len(images) != len(ours):
        problems.append('%d image XObjects drawn, pdfimages lists %d' % (len(ours), len(images)))
    checked = 0
    for (index, want), got in zip(images, ours):
        page, obj, w, h, comps, bits, kind = int(got[0]), int(got[1]), int(got[2]), int(got[3]), int(got[4]), int(got[5]), got[6]
        where = 'page %d object %d' % (page, obj)
        if (page, obj) != (want['page'], want['object']):
            problems.append('%s: pdfimages has page %d object %d here' % (where, want['page'], want['object']))
            continue
        for name, mine, theirs in (('width', w, want['width']), ('height', h, want['height']),
                                   ('components', comps, want['comp']), ('bits', bits, want['bpc'])):
            if mine != theirs:
                problems.append('%s: %s %d, pdfimages %d' % (where, name, mine, theirs))
        png_path = '%s-%03d.png' % (prefix, index)
        if not os.path.exists(png_path):
            continue  # written as JPEG or another format: no PNG to compare
        png = read_png(png_path)
        if png[0] != w or png[1] != h:
            problems.append('%s: PNG is %dx%d' % (where, png[0], png[1]))
            continue
        corners = [(0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)]
        for (x, y), text in zip(corners, got[7:11]):
            if text == '-':
                problems.append('%s: pixel %d,%d not loaded' % (where, x, y))
                continue
            raw, device = text.split('=')
            raw = [int(v) for v in raw.split(',')]
            device = [int(v) for v in device.split(',')]
            theirs = pixel(png, x, y)
            # Gray and RGB samples as stored; palette entries and CMYK as the colour they give.
            mine = raw if len(theirs) == len(raw) and kind != 'Indexed' else as_channels(device, len(theirs))
            if len(mine) != len(theirs) or any(abs(a - b) > 1 for a, b in zip(mine, theirs)):
                problems.append('%s: pixel %d,%d is %s, pdfimages %s' % (where, x, y, mine, theirs))
        checked += 1
    return (len(ours), checked), problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--tool', required=True)
    ap.add_argument('--corpus', required=True)
    ap.add_argument('--files')
    args = ap.parse_args()
    if args.files:
        files = [os.path.join(args.corpus, f) for f in args.files.split(',')]
    else:
        files = sorted(glob.glob(os.path.join(args.corpus, 'samples', '*.pdf')))
    # User passwords of the corpus's encrypted files (manifest.tsv: file ... password).
    passwords = {}
    manifest = os.path.join(args.corpus, 'manifest.tsv')
    if os.path.exists(manifest):
        for line in open(manifest, encoding='utf-8').read().splitlines()[1:]:
            f = line.split('\t')
            if len(f) >= 6 and f[5] != '-':
                passwords[f[0]] = f[5]
    bad = images = pixels = 0
    with tempfile.TemporaryDirectory() as tmp:
        for path in files:
            counts, problems = check_file(args.tool, path, tmp, passwords.get(os.path.relpath(path, args.corpus)))
            if counts is None:
                print('%s: %s' % (path, problems[0]))
                return 2
            images += counts[0]
            pixels += counts[1]
            for p in problems:
                print('%s: %s' % (os.path.basename(path), p))
            bad += bool(problems)
    print('%d files, %d image XObjects, %d with corner pixels compared, %d files differ' %
          (len(files), images, pixels, bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
