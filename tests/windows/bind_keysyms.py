#!/usr/bin/python3
"""bind_keysyms.py KEYSYM...: binds each named keysym the X server's keyboard lacks to a free
key, for good. xdotool types a letter the keyboard lacks by binding it to a spare key, pressing
that and binding the key back at once; a program that reads its events late then looks the key
up after it went back and gets nothing (under load a "ü" was lost that way). Run before the
program starts, so it reads the bound keys with the rest of the keyboard. The X server resets
its keyboard when its last client leaves, so a child stays connected (doing nothing) until the
shell that ran this ends."""
import ctypes
import ctypes.util
import os
import sys
import time

x = ctypes.cdll.LoadLibrary(ctypes.util.find_library('X11') or 'libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
x.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
x.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
x.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XFree.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]


def main():
    d = x.XOpenDisplay(None)
    if not d:
        sys.exit('bind_keysyms: no X display')
    lo, hi, per = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
    x.XDisplayKeycodes(d, ctypes.byref(lo), ctypes.byref(hi))
    count = hi.value - lo.value + 1
    syms = x.XGetKeyboardMapping(d, lo.value, count, ctypes.byref(per))
    free = [lo.value + k for k in range(count) if all(syms[k * per.value + j] == 0 for j in range(per.value))]
    x.XFree(syms)
    for name in sys.argv[1:]:
        sym = x.XStringToKeysym(name.encode())
        if sym == 0:
            sys.exit('bind_keysyms: unknown keysym ' + name)
        if x.XKeysymToKeycode(d, sym):
            continue
        if not free:
            sys.exit('bind_keysyms: no free key for ' + name)
        row = (ctypes.c_ulong * 2)(sym, sym)
        x.XChangeKeyboardMapping(d, free.pop(), 2, row, 1)
    x.XSync(d, 0)
    missing = [n for n in sys.argv[1:] if not x.XKeysymToKeycode(d, x.XStringToKeysym(n.encode()))]
    if missing:
        sys.exit('bind_keysyms: not bound: ' + ' '.join(missing))
    shell = os.getppid()
    if os.fork():
        return
    # The keeper: no output of its own (the test runner waits on whoever holds its pipes).
    os.setsid()
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    while True:
        try:
            os.kill(shell, 0)
        except OSError:
            os._exit(0)
        time.sleep(0.5)


if __name__ == '__main__':
    main()
