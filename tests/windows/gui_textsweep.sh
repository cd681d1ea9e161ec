#!/usr/bin/env bash
# The text dialogs' sweep (dialog_sweep.sh's "text" set) at one text scale: Document > Fonts...,
# Word Count..., Change Log..., File > Font Report..., Edit > Check Spelling... and the font
# substitutions, each whole through the accessibility tree, walked with Tab, closed by Escape.
# Usage (under xvfb-run -a dbus-run-session): gui_textsweep.sh TARVO CORPUS [SCALE]
exec bash "$(dirname "${BASH_SOURCE[0]}")/dialog_sweep.sh" "$1" "$2" text "${3:-1}"
