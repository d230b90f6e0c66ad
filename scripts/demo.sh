#!/usr/bin/env bash
# Runs the door on a sample BBS in ./demo-bbs, made with the records tool:
# drive C: is ./demo-bbs/c, the BBS directory is C:\BBS and its work
# directory C:\BBS\WORK, where the door also finds its tune (made with
# zelkoran-tune), help, greeting and farewell files (scripts/demo/). The
# caller of node 1 is on COM1, a telnet line listening on 127.0.0.1:PORT
# (DEMO_PORT, 2323 by default) that sends the caller UTF-8, so that a
# telnet client in a UTF-8 terminal shows the PC's characters (the bar);
# the door pages the sysop with the tune. DEMO_LINE_OPTIONS gives the line's
# options instead of "telnet,utf8" (DEMO_LINE_OPTIONS=telnet: a caller whose
# terminal speaks code page 437).
#
# On a terminal you are the sysop: the door runs on this screen, and the
# caller is whoever connects with `telnet 127.0.0.1 PORT` from another
# terminal. Answer the page with the space bar; Ctrl-A H in the chat shows
# the sysop's keys; Esc ends the chat. The door's last screen is shown again
# once it has ended. Without a terminal (CI), or with DEMO_AUTO=1, the script
# plays both parts itself and prints what each side saw. Either way it then
# prints the exit code and the records the door wrote.
set -euo pipefail
cd "$(dirname "$0")/.."

BIN="${DEMO_BIN:-build}"  # where the programs are (DEMO_BIN: another build's)
REC="$BIN/zelkoran-rec"
DOOR="$BIN/zelkoran"
TUNE="$BIN/zelkoran-tune"
PORT="${DEMO_PORT:-2323}"
LINE_OPTIONS="${DEMO_LINE_OPTIONS-telnet,utf8}"  # the caller speaks telnet and gets UTF-8
LINE_OPTIONS="${LINE_OPTIONS:+,$LINE_OPTIONS}"
for f in "$REC" "$DOOR" "$TUNE"; do
  [ -x "$f" ] || { echo "demo: $f is missing; run 'make build' first" >&2; exit 1; }
done

ROOT="${DEMO_DIR:-$PWD/demo-bbs}"  # made afresh each time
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
  LocalMode=0 StatusLineOn=1 SysopAvailable=1 \
  NodeCopyA=1 NodeCopyB=2 NodeCopyC=3 NodeCopyD=4

# Node 2 has a caller of its own, for the node list (Ctrl-A N): an
# activity code of 4 or more is a node with a caller.
"$REC" new node "$WORK/NODE.2" \
  "UserName=Ilse Marrow" "UserLocation=Cold Spit" \
  Activity=8 "ActivityText=reading messages" BaudRate=14400

# The door's own files, in its current directory (DOS text: CR LF lines).
"$TUNE" "$WORK/zelkoran.hsc" >/dev/null
for f in zelkoran.hlp zelkoran.beg zelkoran.end; do
  sed 's/$/\r/' "scripts/demo/$f" >"$WORK/$f"
done

export ZELKORAN_DRIVE_C="$ROOT/c"
export SYSTEM='C:\BBS'
case "$DOOR" in /*) ;; *) DOOR="$PWD/$DOOR" ;; esac
ARGS=(1 "" 1)  # node 1, page mode, the tune allowed

code=0
if [ -t 0 ] && [ -t 1 ] && [ -z "${DEMO_AUTO:-}" ]; then
  echo "demo: you are the sysop. Be the caller from another terminal:"
  echo
  echo "    telnet 127.0.0.1 $PORT"
  echo
  echo "demo: answer the page with the space bar; Esc ends the chat."
  echo "demo: in the chat, Ctrl-A H shows the sysop's keys."
  echo "demo: a second terminal may answer too:  $BIN/zelkoran-console attach 1"
  echo "demo: or a browser (open the address):   $BIN/zelkoran-console --http 8023"
  echo "demo: press Enter to start the door."
  read -r _
  (cd "$WORK" && ZELKORAN_COM1="tcp-listen:127.0.0.1:$PORT$LINE_OPTIONS" \
    /usr/bin/python3 "$OLDPWD/scripts/demo_screen.py" "$DOOR" "${ARGS[@]}") || code=$?
  echo "demo: the door's last screen is above"
else
  echo "demo: no terminal; the script plays the caller and the sysop"
  echo "demo: (on a terminal, zelkoran-console attach 1 or --http 8023 reach it)"
  export ZELKORAN_AUDIO="${ZELKORAN_AUDIO:-wav:$ROOT/alert.wav}"
  DEMO_LINE="tcp-listen:127.0.0.1:0$LINE_OPTIONS" \
    /usr/bin/python3 scripts/demo_drive.py "$DOOR" "$WORK" "${ARGS[@]}" || code=$?
  case "$ZELKORAN_AUDIO" in wav:*) echo "demo: what the PC played is in ${ZELKORAN_AUDIO#wav:}" ;; esac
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
[ -f "$WORK/Zelkoran.Dat" ] && echo "demo: Zelkoran.Dat in the work directory holds the ten chat macros"
exit "$code"
