#!/usr/bin/env bash
# Runs the door on a sample BBS in ./demo-bbs, made with the records tool:
# drive C: is ./demo-bbs/c, the BBS directory is C:\BBS and its work
# directory C:\BBS\WORK. The caller is on node 1 in a local run (no serial
# line), with the status line on; the sysop has said he is not available, so
# the page ends at once with "... doesn't seem to be present" and exit code 0.
#
# On a terminal the door runs on this screen, and its last screen is shown
# again once it has ended (the door's exit takes it off the terminal).
# Without one (CI) it runs headless. Either way the script then prints the
# exit code and the records the door wrote.
set -euo pipefail
cd "$(dirname "$0")/.."

BIN=build
REC="$BIN/zelkoran-rec"
DOOR="$BIN/zelkoran"
for f in "$REC" "$DOOR"; do
  [ -x "$f" ] || { echo "demo: $f is missing; run 'make build' first" >&2; exit 1; }
done

ROOT="$PWD/demo-bbs"
BBS="$ROOT/c/bbs"
WORK="$BBS/work"
rm -rf "$ROOT"
mkdir -p "$WORK"

"$REC" new config "$BBS/CONFIG.1" \
  "SysopName=Marta Vell" \
  'WorkDirectory=C:\BBS\WORK' \
  'CaptureDirectory=C:\BBS\WORK' \
  NodeCount=2 ComPort=1 \
  StatusForeground=15 StatusBackground=1 StatusPagingForeground=14 \
  'SysopMacros[0]=@X0FHello from the sysop!' \
  'SysopMacros[1]=@X0EOne moment please...'

"$REC" new door "$WORK/SXDOOR.1" \
  "UserName=Oskar Brand" \
  "UserLocation=Fenwick Harbour" \
  UserPassword=LANTERN ConfAccess=ABC \
  SecurityLevel=20 PageLength=24 \
  UploadCount=12 DownloadCount=31 UploadBytes=1482752 DownloadBytes=5242880 \
  SecondsLeft=2700 BaudRate=38400 GraphicsText=ANS \
  LocalMode=1 StatusLineOn=1 SysopAvailable=0 \
  NodeCopyA=1 NodeCopyB=2 NodeCopyC=3 NodeCopyD=4

export ZELKORAN_DRIVE_C="$ROOT/c"
export SYSTEM='C:\BBS'

code=0
if [ -t 0 ] && [ -t 1 ]; then
  echo "demo: the door's last screen:"
  /usr/bin/python3 scripts/demo_screen.py "$DOOR" 1 || code=$?
else
  echo "demo: no terminal; running the door headless"
  ZELKORAN_CONSOLE=none "$DOOR" 1 || code=$?
fi

echo
echo "demo: the door ended with exit code $code"
for f in "$WORK/NODE.1" "$WORK/dooredit.1"; do
  if [ -f "$f" ]; then
    echo "demo: ${f#"$PWD"/}:"
    "$REC" show "$f"
  else
    echo "demo: ${f#"$PWD"/} was not written"
  fi
done
exit "$code"
