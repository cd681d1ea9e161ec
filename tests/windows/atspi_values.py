#!/usr/bin/python3
"""Prints what the shown controls of a dialog hold, read through the accessibility tree.

Usage (the program running on the same session bus): atspi_values.py TITLE
One line per shown drop-down list, text box and check box of the program's window named TITLE,
in the tree's order: "combo box|NAME" (a drop-down list's name is its chosen item), "text|TEXT",
"check box|LABEL|1" (1 when checked, else 0), "label|TEXT" or "progress bar|PERCENT" (how much
of the bar is filled, rounded). Exit code 2 when the window is not found.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi  # noqa: E402

from atspi_whole import controls, find_app, find_window  # noqa: E402


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: atspi_values.py TITLE')
    if find_app() is None:
        print('atspi_values: no accessible application "tarvo"')
        return 2
    window = find_window(sys.argv[1])
    if window is None:
        print('atspi_values: no window "%s"' % sys.argv[1])
        return 2
    time.sleep(0.3)
    found = []
    controls(window, found)
    for node, role, _ in found:
        if role == 'combo box':
            print('combo box|%s' % (node.name or ''))
        elif role in ('text', 'entry', 'spin button'):
            try:
                t = node.queryText()
                print('text|%s' % t.getText(0, t.characterCount))
            except NotImplementedError:
                pass
        elif role == 'check box':
            checked = node.getState().contains(pyatspi.STATE_CHECKED)
            print('check box|%s|%d' % (node.name or '', 1 if checked else 0))
        elif role == 'label':
            print('label|%s' % (node.name or ''))
        elif role == 'progress bar':
            v = node.queryValue()
            span = v.maximumValue - v.minimumValue
            print('progress bar|%d' % round(100 * (v.currentValue - v.minimumValue) / span if span > 0 else 0))
    return 0


if __name__ == '__main__':
    sys.exit(main())
