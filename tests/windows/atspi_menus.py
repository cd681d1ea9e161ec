#!/usr/bin/python3
"""Reads the program's menus through the accessibility tree (dogtail over AT-SPI).

Usage (the program running on the same session bus, one instance):
  atspi_menus.py bar          the menu bar's menus, one title a line
  atspi_menus.py menu TITLE   opens the menu bar's menu TITLE and prints its items
  atspi_menus.py popup        prints the items of the popup menu on the screen
Items print as "PATH<TAB>1|0" (sensitive or not), a submenu's items as "Sub/Item"; a menu's
items are read once it shows, after the program has brought their states up to date. The
caller closes an opened menu (Escape). Exit code 1 when the program or the menu is not found.
"""
import sys
import time

from dogtail import config

# The session bus of the test has accessibility on for the toolkit; there is no desktop
# setting to look at, and no log files are wanted.
config.config.checkForA11y = False
config.config.logDebugToFile = False
config.config.searchCutoffCount = 10
config.config.actionDelay = 0.2
from dogtail import tree  # noqa: E402  (after the settings above)


def application():
    for _ in range(100):
        try:
            return tree.root.application('tarvo')
        except Exception:
            time.sleep(0.2)
    sys.exit('atspi_menus: no accessible application "tarvo"')


def menu_bar(app):
    bar = app.findChild(lambda n: n.roleName == 'menu bar', retry=True)
    if bar is None:
        sys.exit('atspi_menus: no menu bar')
    return bar


def items(menu, prefix=''):
    out = []
    for child in menu.children:
        if child.roleName == 'separator':
            continue
        name = prefix + child.name
        out.append('%s\t%d' % (name, 1 if child.sensitive else 0))
        if child.roleName == 'menu':
            out.extend(items(child, name + '/'))
    return out


def wait_showing(menu, tenths=100):
    """Until the menu's items are on the screen (10 s at most unless told)."""
    for _ in range(tenths // 2):
        kids = [c for c in menu.children if c.roleName != 'separator']
        if kids and all(c.showing for c in kids):
            return True
        time.sleep(0.2)
    return False


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    app = application()
    what = sys.argv[1]
    if what == 'bar':
        for menu in menu_bar(app).children:
            if menu.roleName == 'menu':
                print(menu.name)
        return 0
    if what == 'menu' and len(sys.argv) == 3:
        menus = [m for m in menu_bar(app).children if m.roleName == 'menu' and m.name == sys.argv[2]]
        if not menus:
            sys.exit('atspi_menus: no menu "%s"' % sys.argv[2])
        # A click that lands while the window is still being set up opens nothing: once more.
        opened = False
        for _ in range(3):
            menus[0].click()
            if wait_showing(menus[0], 50):
                opened = True
                break
        if not opened:
            sys.exit('atspi_menus: menu "%s" did not open' % sys.argv[2])
        print('\n'.join(items(menus[0])))
        return 0
    if what == 'popup':
        # The popup menu on the screen: a menu of one of the program's windows that shows and is
        # not part of the menu bar.
        for _ in range(100):
            shown = app.findChildren(lambda n: n.roleName == 'menu' and n.showing and n.parent is not None
                                     and n.parent.roleName == 'window', recursive=True)
            if shown and wait_showing(shown[0]):
                print('\n'.join(items(shown[0])))
                return 0
            time.sleep(0.2)
        sys.exit('atspi_menus: no popup menu shows')
    sys.exit(__doc__)


if __name__ == '__main__':
    sys.exit(main())
