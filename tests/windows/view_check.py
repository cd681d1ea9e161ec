#!/usr/bin/env python3
"""The page view against pdftoppm, run on demand (not in CTest: about a minute a sample set).

For every PDF of SAMPLES the program is started under one virtual X server at fit width; once
page 1 is logged as drawn, the screen is read (`import -window root`), cut to the part of the
logged page rectangle inside the view, and compared with `pdftoppm -scale-to-x W -scale-to-y
-1` of the page cut the same way: `compare -metric AE -fuzz 10%` must stay under 2 % of the
pixels. The 117-page GeoTopo sample is also checked on its last page after `End`. Files over
the limit get the same difference for the renderer alone (`ipdtool render` at the logged zoom
against pdftoppm at that resolution), so the view's share and the renderer's can be told apart.

Usage: view_check.py TARVO IPDTOOL CORPUS [--only NAME...]
Run inside xvfb-run -a -s "-screen 0 1280x1024x24", or it starts one itself.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

LIMIT = 0.02
DRAW = re.compile(r"^draw page=(\d+) x=(-?\d+) y=(-?\d+) w=(\d+) h=(\d+) zoom=([0-9.]+) "
                  r"view=(-?\d+),(-?\d+),(\d+),(\d+) rc=(\d+)")


def wait_for(log, pred, timeout=60):
    """The first log line (from the end) that satisfies pred, waiting for it with a bound."""
    end = time.time() + timeout
    while time.time() < end:
        try:
            with open(log, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            lines = []
        for line in reversed(lines):
            r = pred(line)
            if r:
                return r
        time.sleep(0.1)
    return None


def ae(a, b):
    r = subprocess.run(["compare", "-metric", "AE", "-fuzz", "10%", a, b, "null:"],
                       capture_output=True, text=True, timeout=60)
    try:
        return int(float(r.stderr.split()[0]))
    except (IndexError, ValueError):
        return -1


def crop(src, out, w, h, x, y):
    subprocess.run(["convert", src, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-alpha", "off", out],
                   check=True, timeout=60)


def check_view(tarvo, pdf, page, keys, work, env):
    """Difference fraction of the page as shown against pdftoppm, and the logged draw."""
    log = os.path.join(work, "events.log")
    if os.path.exists(log):
        os.remove(log)
    proc = subprocess.Popen([tarvo, pdf, "/view=Width"], env=dict(env, TARVO_EVENT_LOG=log),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        want = lambda line: DRAW.match(line) if line.startswith(f"draw page={page} ") else None
        if keys:
            if not wait_for(log, lambda l: DRAW.match(l) if l.startswith("draw page=1 ") else None):
                return None, "page 1 not drawn"
            wid = subprocess.run(["xdotool", "search", "--sync", "--limit", "1", "--name", " - Tarvo"],
                                 capture_output=True, text=True, timeout=30).stdout.split()
            if wid:
                subprocess.run(["xdotool", "windowfocus", "--sync", wid[0]], timeout=30)
            for k in keys:
                subprocess.run(["xdotool", "key", k], timeout=30)
        m = wait_for(log, want)
        if not m:
            return None, f"page {page} not drawn"
        # A page drawn with errors shows an alert: close it; the page is drawn again.
        if m.group(11) != "0" and wait_for(log, lambda l: l.startswith("alert "), 10):
            subprocess.run(["xdotool", "key", "Escape"], timeout=30)
            wait_for(log, lambda l: l.startswith("alert-answer"), 10)
            n = sum(1 for l in open(log) if l.startswith(f"draw page={page} "))
            wait_for(log, lambda l: sum(1 for x in open(log) if x.startswith(f"draw page={page} ")) > n or None, 10)
            m = wait_for(log, want)
        x, y, w, h = (int(m.group(i)) for i in (2, 3, 4, 5))
        vx, vy, vw, vh = (int(m.group(i)) for i in (7, 8, 9, 10))
        # The part of the page inside the view, in screen pixels.
        x0, y0 = max(x, vx), max(y, vy)
        x1, y1 = min(x + w, vx + vw), min(y + h, vy + vh)
        if x1 <= x0 or y1 <= y0:
            return None, "page outside the view"
        ref = os.path.join(work, "ref")
        subprocess.run(["pdftoppm", "-png", "-f", str(page), "-l", str(page), "-scale-to-x", str(w),
                        "-scale-to-y", "-1", "-singlefile", pdf, ref], check=True, timeout=120)
        ref += ".png"
        rh = int(subprocess.run(["identify", "-format", "%h", ref], capture_output=True, text=True,
                                timeout=30).stdout or 0)
        y1 = min(y1, y + rh)
        cw, ch = x1 - x0, y1 - y0
        best = None
        for _ in range(3):  # the screen may still be catching up with the logged pass
            shot = os.path.join(work, "screen.png")
            subprocess.run(["import", "-window", "root", shot], check=True, timeout=60)
            crop(shot, os.path.join(work, "a.png"), cw, ch, x0, y0)
            crop(ref, os.path.join(work, "b.png"), cw, ch, x0 - x, y0 - y)
            d = ae(os.path.join(work, "a.png"), os.path.join(work, "b.png"))
            frac = d / float(cw * ch) if d >= 0 else 1.0
            best = frac if best is None else min(best, frac)
            if best < LIMIT:
                break
            time.sleep(0.5)
        return (best, m, (x0 - x, y0 - y, cw, ch)), None
    finally:
        proc.kill()
        proc.wait()


def renderer_only(ipdtool, pdf, page, zoom, region, work):
    """The renderer's file output against pdftoppm at one resolution, over the page part the
    view showed (scaled to that resolution)."""
    dpi = max(1, int(zoom * 72 + 0.5))
    out = os.path.join(work, "rip.png")
    subprocess.run([ipdtool, "render", "--dpi", str(dpi), "--page", str(page), pdf, out],
                   capture_output=True, timeout=300)
    if not os.path.exists(out):
        return None
    ref = os.path.join(work, "ripref")
    subprocess.run(["pdftoppm", "-png", "-r", str(dpi), "-f", str(page), "-l", str(page), "-singlefile", pdf, ref],
                   check=True, timeout=120)
    ref += ".png"
    size = subprocess.run(["identify", "-format", "%w %h", out], capture_output=True, text=True).stdout.split()
    f = dpi / (zoom * 72)
    rx, ry = int(region[0] * f), int(region[1] * f)
    w = min(int(size[0]) - rx, int(region[2] * f))
    h = min(int(size[1]) - ry, int(region[3] * f))
    crop(ref, os.path.join(work, "rb.png"), w, h, rx, ry)
    crop(out, os.path.join(work, "ra.png"), w, h, rx, ry)
    d = ae(os.path.join(work, "ra.png"), os.path.join(work, "rb.png"))
    return d / float(w * h) if d >= 0 else None


def main():
    args = sys.argv[1:]
    if len(args) < 3:
        print(__doc__)
        return 2
    if not os.environ.get("DISPLAY"):
        return subprocess.call(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", sys.executable] + sys.argv)
    tarvo, ipdtool, corpus = (os.path.abspath(a) for a in args[:3])
    only = args[4:] if len(args) > 3 and args[3] == "--only" else None
    samples = os.path.join(corpus, "samples")
    work = tempfile.mkdtemp()
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_DATA_HOME=os.path.join(work, "data"))
    os.makedirs(os.path.join(work, "config", "tarvo"), exist_ok=True)
    with open(os.path.join(work, "config", "tarvo", "profile.ini"), "w") as f:
        f.write("[GeneralInfo]\nUserName=Tester\n")
    cases = [(n, 1, []) for n in sorted(os.listdir(samples)) if n.endswith(".pdf")]
    cases.append(("009-pdflatex-geotopo_GeoTopo-komprimiert.pdf", 117, ["End"]))
    if only:
        cases = [c for c in cases if any(o in c[0] for o in only)]
    over = failed = passed = 0
    try:
        for name, page, keys in cases:
            pdf = os.path.join(samples, name)
            label = f"{name} p{page}" + (" after End" if keys else "")
            result, why = check_view(tarvo, pdf, page, keys, work, env)
            if result is None:
                print(f"SKIP {label}: {why}")
                failed += 1
                continue
            frac, m, region = result
            if frac < LIMIT:
                passed += 1
                print(f"ok   {label}: {frac * 100:.2f} %")
            else:
                over += 1
                rip = renderer_only(ipdtool, pdf, page, float(m.group(6)), region, work)
                rip_text = f"{rip * 100:.2f} %" if rip is not None else "not drawn"
                print(f"OVER {label}: {frac * 100:.2f} % (renderer alone: {rip_text})")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} under {LIMIT * 100:.0f} %, {over} over, {failed} not shown")
    return 0 if over == 0 and failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
