#!/usr/bin/python3
"""Walks a dialog with the Tab key and names the enabled controls the keyboard never reaches.

Usage (the program running on the same session bus, xdotool on the same display):
  atspi_tabs.py TITLE
The controls are those atspi_whole.py judges (shown, one box each); of them the enabled ones
that can take the keyboard are to be reached. Tab is pressed (xdotool) until the focus has gone
round to a control already seen twice, or twice as many times as there are such controls plus
four; after each press the control holding the focus (itself or a part inside it) is noted. A
radio button counts as reached when another button of its group is (Tab enters a group once).
Prints one line per control never reached and "tabs TITLE reachable=N reached=R presses=P";
exit code 0 when every one is reached, 1 when not, 2 when the dialog is not found.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi  # noqa: E402

from atspi_whole import controls, find_app, find_window, name_of  # noqa: E402


def states(node):
    try:
        return node.getState()
    except Exception:
        return None


def has(node, state, depth=3):
    """Whether the node, or a part of it up to depth levels down, is in the state."""
    s = states(node)
    if s is not None and s.contains(state):
        return True
    if depth == 0:
        return False
    try:
        return any(child is not None and has(child, state, depth - 1) for child in node)
    except Exception:
        return False


def enabled(node):
    s = states(node)
    return s is not None and s.contains(pyatspi.STATE_SENSITIVE) and s.contains(pyatspi.STATE_ENABLED)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: atspi_tabs.py TITLE')
    title = sys.argv[1]
    if find_app() is None:
        print('atspi_tabs: no accessible application "tarvo"')
        return 2
    window = find_window(title)
    if window is None:
        print('atspi_tabs: no window "%s"' % title)
        return 2
    time.sleep(0.3)
    found = []
    controls(window, found)
    wanted = [(node, role) for node, role, _ in found
              if enabled(node) and has(node, pyatspi.STATE_FOCUSABLE) and role not in ('label', 'static')]
    reached = set()
    seen = {}
    presses = 0
    limit = 2 * len(wanted) + 4
    def focused():
        for i, (node, _) in enumerate(wanted):
            if has(node, pyatspi.STATE_FOCUSED):
                return i
        return None

    holder = focused()
    while presses < limit:
        before = holder
        subprocess.run(['xdotool', 'key', 'Tab'], check=False)
        presses += 1
        # The next Tab waits for this one's move (3 s at most): on a loaded machine the program
        # takes its keys late, and Tabs sent ahead of it would pass controls unseen.
        deadline = time.monotonic() + 3
        time.sleep(0.15)
        holder = focused()
        while holder == before and time.monotonic() < deadline:
            time.sleep(0.1)
            holder = focused()
        if holder is None:
            continue
        reached.add(holder)
        seen[holder] = seen.get(holder, 0) + 1
        if seen[holder] > 2 or len(reached) == len(wanted):
            break
    # A group of radio buttons is entered once: a reached button stands for its group.
    groups = set()
    for i in reached:
        node, role = wanted[i]
        if role == 'radio button':
            try:
                groups.add(node.parent)
            except Exception:
                pass
    missed = 0
    for i, (node, role) in enumerate(wanted):
        if i in reached:
            continue
        try:
            if role == 'radio button' and node.parent in groups:
                continue
        except Exception:
            pass
        print('unreached: %s' % name_of(node, role))
        missed += 1
    print('tabs %s reachable=%d reached=%d presses=%d' % (title, len(wanted), len(wanted) - missed, presses))
    return 1 if missed else 0


if __name__ == '__main__':
    sys.exit(main())
