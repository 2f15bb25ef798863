#!/bin/sh
# Makes the Wine prefix the Windows tests run in, once: host/tests/win32/wine-prefix.sh DIR
# The prefix reports Windows 11 (build 22000) through the version query, except to
# nivra_windows_tests_win10.exe, which Wine's per-program settings give Windows 10.
set -eu
prefix="$1"
stamp="$prefix/.nivra-prefix-v1"
[ -f "$stamp" ] && exit 0
here=$(cd "$(dirname "$0")" && pwd)
export NIVRA_WINEPREFIX="$prefix"
"$here/wine-run.sh" --version >/dev/null  # says so when Wine is missing
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
# No display needed here; Mono and Gecko are not wanted (their installers would ask).
env -u DISPLAY "$here/wine-run.sh" wineboot -i >/dev/null 2>&1
reg="$prefix/nivra-versions.reg"
cat >"$reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion]
"CurrentVersion"="10.0"
"CurrentBuild"="22000"
"CurrentBuildNumber"="22000"
"CSDVersion"=""
"ProductName"="Windows 11 Pro"
"CurrentMajorVersionNumber"=dword:0000000a
"CurrentMinorVersionNumber"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\AppDefaults\nivra_windows_tests_win10.exe]
"Version"="win10"
REG
# Wine's drive Z: is the machine's root folder.
env -u DISPLAY "$here/wine-run.sh" regedit /S "Z:$(printf '%s' "$reg" | tr / '\\')" >/dev/null 2>&1
WINEPREFIX="$prefix" "$here/wineserver.sh" -w
touch "$stamp"
