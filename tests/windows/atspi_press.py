#!/usr/bin/python3
"""Works a control of a program window through the accessibility tree (pyatspi over AT-SPI).

Usage (the program running on the same session bus): atspi_press.py TITLE press NAME
presses the button (or radio button, check box) named NAME; atspi_press.py TITLE choose
NAME=ITEM makes ITEM the choice of the drop-down list named NAME; atspi_press.py TITLE set
NAME=TEXT puts TEXT into the text field (or the number into the spin box) named NAME;
atspi_press.py TITLE fill LABEL=TEXT puts TEXT into the first editable text field after the
label LABEL in the tree's order (for fields without a name of their own; and for letters the
test's X keyboard lacks: typing them through a key bound for the moment loses some under load). The window is the program's one named TITLE. Exit code 0 when done, 1 when the control (or the
item) is not found, 2 when the program or the window is not found.
"""
import sys
import time

import pyatspi

from atspi_whole import find_window

ROLES = {'press': {'push button', 'radio button', 'toggle button', 'check box'}, 'choose': {'combo box'},
         'set': {'text', 'spin button', 'entry'}, 'fill': {'text', 'entry'}}


def find(node, roles, name):
    for child in node:
        if child is None:
            continue
        try:
            if child.getRoleName() in roles and child.name.replace('_', '').replace('&', '') == name:
                return child
        except Exception:
            continue
        found = find(child, roles, name)
        if found is not None:
            return found
    return None


def flatten(node, found):
    for child in node:
        if child is None:
            continue
        found.append(child)
        try:
            flatten(child, found)
        except Exception:
            continue
    return found


def field_after(node, roles, label):
    seen = False
    for child in flatten(node, []):
        try:
            role = child.getRoleName()
            if role == 'label' and child.name.replace('_', '').replace('&', '') == label:
                seen = True
            elif seen and role in roles and child.getState().contains(pyatspi.STATE_EDITABLE):
                return child
        except Exception:
            continue
    return None


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ROLES:
        print(__doc__)
        return 2
    title, verb, name = sys.argv[1], sys.argv[2], sys.argv[3]
    value = None
    if verb != 'press':
        name, _, value = name.partition('=')
    window = find_window(title)
    if window is None:
        print('no window %r' % title)
        return 2
    for _ in range(50):
        if verb == 'fill':
            node = field_after(window, ROLES[verb], name)
        else:
            node = find(window, ROLES[verb], name)
        if node is not None:
            break
        time.sleep(0.2)
    else:
        print('no %s %r in %r' % (verb, name, title))
        return 1
    if verb == 'press':
        node.queryAction().doAction(0)
    elif verb == 'choose':
        # The items are the children of the list's menu.
        items = [c for menu in node for c in menu] if node.childCount else []
        names = [c.name for c in items]
        if value not in names:
            print('no item %r in %r: %r' % (value, name, names))
            return 1
        node.querySelection().selectChild(names.index(value))
    elif node.getRoleName() == 'spin button':
        node.queryValue().currentValue = float(value)
    else:
        node.queryEditableText().setTextContents(value)
    print('%s %s' % (verb, name if value is None else name + '=' + value))
    return 0


if __name__ == '__main__':
    sys.exit(main())
