#!/usr/bin/python3
"""Checks through the accessibility tree (pyatspi over AT-SPI) that a dialog is whole.

Usage (the program running on the same session bus): atspi_whole.py [--default] TITLE|-
The dialog is the program's window named TITLE. Whole means: every shown control lies inside
the dialog, no two controls overlap, and the text of each label, button and check box lies
inside its control; with --default, one push button is the default one (Enter presses it).
Lists, tables, combo boxes and text boxes count as one control each (their items scroll inside
them). Prints one line per fault and "whole TITLE controls=N faults=F default=BUTTON"; exit code
0 when whole, 1 when not, 2 when the program or the dialog is not found. With "-" in place of
TITLE, the titles come from standard input, one a line, each answered as above up to its
"whole ..." line (or a line starting "atspi_whole:"), so that one start serves a run of dialogs.
"""
import sys
import time

import pyatspi

# Roles whose children scroll or pop up inside them: the control is judged as one box.
CLOSED = {
    'list', 'list box', 'table', 'tree table', 'tree', 'combo box', 'text', 'entry', 'spin button',
    'password text', 'scroll pane', 'viewport', 'menu', 'menu bar', 'tool bar', 'page tab list',
}
# Roles of containers: judged through their children.
CONTAINERS = {'filler', 'panel', 'frame', 'dialog', 'window', 'unknown', 'layered pane', 'root pane',
              'split pane', 'page tab', 'redundant object', 'section', 'grouping'}
# Roles whose text must fit their box.
TEXTUAL = {'label', 'push button', 'check box', 'radio button', 'toggle button', 'static', 'link'}
# Pixels two boxes may share (the toolkit's borders meet).
SLACK = 1


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for _ in range(100):
        for app in desktop:
            if app is not None and app.name == 'tarvo':
                return app
        time.sleep(0.2)
    return None


def find_window(title):
    # Every application of the name: a program started after another ended is a new one.
    desktop = pyatspi.Registry.getDesktop(0)
    for _ in range(100):
        for app in desktop:
            try:
                if app is None or app.name != 'tarvo':
                    continue
                for window in app:
                    if window is not None and window.name == title and window.getState().contains(pyatspi.STATE_SHOWING):
                        return window
            except Exception:
                pass
        time.sleep(0.2)
    return None


def extents(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y, e.width, e.height)


def showing(node):
    try:
        states = node.getState()
        return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)
    except Exception:
        return False


def controls(node, out):
    for child in node:
        if child is None or not showing(child):
            continue
        role = child.getRoleName()
        try:
            x, y, w, h = extents(child)
        except Exception:
            continue
        if w <= 0 or h <= 0:
            continue
        if role in CONTAINERS and child.childCount > 0:
            controls(child, out)
        elif role in CLOSED or child.childCount == 0:
            out.append((child, role, (x, y, w, h)))
        else:
            controls(child, out)


def inside(inner, outer, slack=SLACK):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return x >= ox - slack and y >= oy - slack and x + w <= ox + ow + slack and y + h <= oy + oh + slack


def overlap(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    wx = min(ax + aw, bx + bw) - max(ax, bx)
    wy = min(ay + ah, by + bh) - max(ay, by)
    return wx > SLACK and wy > SLACK


def text_box(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    count = text.characterCount
    if count <= 0:
        return None
    x, y, w, h = text.getRangeExtents(0, count, pyatspi.DESKTOP_COORDS)
    if w <= 0 or h <= 0:
        return None
    return (x, y, w, h)


def name_of(node, role):
    return '%s "%s"' % (role, (node.name or '')[:40])


def default_buttons(found):
    names = []
    for node, role, _ in found:
        if role == 'push button':
            try:
                if node.getState().contains(pyatspi.STATE_IS_DEFAULT):
                    names.append(node.name or '')
            except Exception:
                pass
    return names


def judge(title, want_default):
    window = find_window(title)
    if window is None:
        print('atspi_whole: no window "%s"' % title)
        return 2
    # The window settles its layout before it is measured.
    time.sleep(0.3)
    box = extents(window)
    found = []
    controls(window, found)
    faults = 0
    for node, role, rect in found:
        if not inside(rect, box):
            print('outside: %s at %s, dialog %s' % (name_of(node, role), rect, box))
            faults += 1
        if role in TEXTUAL:
            t = text_box(node)
            if t is not None and not inside(t, rect, 2):
                print('text cut: %s text %s in %s' % (name_of(node, role), t, rect))
                faults += 1
    for i in range(len(found)):
        for j in range(i + 1, len(found)):
            a, b = found[i], found[j]
            if overlap(a[2], b[2]):
                print('overlap: %s %s and %s %s' % (name_of(a[0], a[1]), a[2], name_of(b[0], b[1]), b[2]))
                faults += 1
    defaults = default_buttons(found)
    if want_default and len(defaults) != 1:
        print('default: %d default buttons in %s (%s)' % (len(defaults), title, ', '.join(defaults)))
        faults += 1
    print('whole %s controls=%d faults=%d default=%s' % (title, len(found), faults, ','.join(defaults)))
    return 1 if faults else 0


def main():
    args = sys.argv[1:]
    want_default = '--default' in args
    args = [a for a in args if a != '--default']
    if len(args) != 1:
        sys.exit('usage: atspi_whole.py [--default] TITLE|-')
    app = find_app()
    if app is None:
        print('atspi_whole: no accessible application "tarvo"')
        return 2
    if args[0] != '-':
        return judge(args[0], want_default)
    worst = 0
    for line in sys.stdin:
        title = line.rstrip('\n')
        if title:
            worst = max(worst, judge(title, want_default))
            sys.stdout.flush()
    return worst


if __name__ == '__main__':
    sys.exit(main())
