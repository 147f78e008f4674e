#!/usr/bin/env bash
# Makes Qorvane the program that opens its own file types for this user: a desktop entry that
# hands the files to the program (a running copy takes them over), the file types by their
# extensions, and the program as their default. "Open with Qorvane" and a double-click in a file
# manager then reach it. Everything goes under $XDG_DATA_HOME (by default ~/.local/share) and
# the user's mimeapps.list; nothing system-wide.
#   scripts/install-desktop-entry.sh PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(readlink -f "${1:?usage: install-desktop-entry.sh PROGRAM}")
data=${XDG_DATA_HOME:-$HOME/.local/share}
mkdir -p "$data/applications" "$data/mime/packages"
# The program's path goes into Exec as one quoted argument (the desktop entry's own quoting:
# backslash, double quote, backquote and dollar escaped), so no path can change the command.
exec_word=$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g')
shopt -u patsub_replacement 2>/dev/null || true
entry=$(<"$here/../app/main/desktop/qorvane.desktop.in")
printf '%s\n' "${entry//@EXEC@/\"$exec_word\"}" > "$data/applications/qorvane.desktop"
cp "$here/../app/main/desktop/qorvane-mime.xml" "$data/mime/packages/qorvane.xml"
update-mime-database "$data/mime" >/dev/null 2>&1 || true
command -v update-desktop-database >/dev/null && update-desktop-database "$data/applications" >/dev/null 2>&1 || true
# Default only for the program's own types; TIFF, EDF and movies keep the user's choice.
own=$(grep -o 'application/x-qorvane-[a-z-]*' "$here/../app/main/desktop/qorvane-mime.xml" | sort -u)
# shellcheck disable=SC2086
xdg-mime default qorvane.desktop $own
