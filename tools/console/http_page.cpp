/*
 * Carries the browser console as text built into the program: a page, its style, its icon and its
 * script, with the glyph table made at run time. The page loads the glyph table first, then the
 * script, which opens a WebSocket and works from the JSON that arrives on it. Status messages fill
 * the nodes map, page events the pages map and screen messages the cell grid, and the display is
 * drawn from those three. Keys and button presses go back over the same socket as JSON. The
 * script's variable attached decides whose screen is drawn and whether typed keys are sent.
 */
#include "http_page.h"

#include "host/cp437/cp437.h"

namespace zk::console_tool {

// Each asset's address holds the mark @TOKEN@, which nothing in this text fills in, so whoever
// sends the page has to replace it. The script finds its elements by id, so an id renamed here
// must change there and in the style too. The script tags stand last because console.js looks up
// elements as soon as it runs. data-key is a decimal key word, sent on as a number: F1's 15104 is
// 0x3B00, a PC scan code in the high byte over a zero low byte. A button with data-confirm asks
// before it sends. The table's five columns match the colSpan of 5 in renderNodes.
const char kPageHtml[] = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Zelkoran sysop console</title>
<link rel="icon" type="image/svg+xml" href="icon.svg?token=@TOKEN@">
<link rel="stylesheet" href="console.css?token=@TOKEN@">
</head>
<body>
<header><h1>Zelkoran sysop console</h1><span id="link">connecting…</span>
<label id="mute-label" title="Silence the pages' tunes and beeps in this browser"><input type="checkbox" id="mute"> mute</label>
<span id="audio-note" hidden>This browser holds sound back until the page is clicked: click anywhere to hear pages.</span>
</header>
<div id="alerts" aria-live="assertive"></div>
<div id="notices" aria-live="polite"></div>
<section id="missed-section" hidden><h2>Pages missed since this console was last open</h2>
<ul id="missed"></ul><button id="missed-seen" title="Put this list away">Seen</button></section>
<main>
<section id="nodes-section"><h2>Nodes</h2>
<table id="nodes"><thead><tr><th>node</th><th>caller</th><th>doing</th><th>time left</th><th></th></tr></thead><tbody></tbody></table>
</section>
<section id="screen-section" hidden>
<h2 id="screen-title">Node</h2>
<p id="screen-note" hidden></p>
<div id="keys">
<button data-key="15104" title="F1: start or end the sysop's built-in chat with the caller">F1</button>
<button data-key="17408" title="F10: hide or show the status line">F10</button>
<button data-key="18688" title="PgUp: give the caller five minutes more">PgUp</button>
<button data-key="20736" title="PgDn: take five minutes from the caller">PgDn</button>
<button data-key="8960" data-confirm="Hang up: end this caller's run now (Alt-H)?" title="Alt-H: hang up, end the run and hand the caller back to the BBS">Alt-H</button>
<button data-key="11520" data-confirm="Exit: end this caller's run now (Alt-X)?" title="Alt-X: end the run at once, as Alt-H does">Alt-X</button>
</div>
<div id="screen-box"><pre id="screen" aria-hidden="true"></pre>
<textarea id="input" aria-label="the node's screen; type here to type as the sysop" autocomplete="off"
 autocapitalize="off" spellcheck="false"></textarea></div>
</section>
</main>
<script src="cp437.js?token=@TOKEN@"></script>
<script src="console.js?token=@TOKEN@"></script>
</body>
</html>
)html";

// The f and b classes must match the names drawScreen makes from a cell's attribute byte: the low
// four bits choose f0 to f15, the next three b0 to b7, and the top bit adds blink. So 0x9E gives
// f14 b1 blink, yellow on blue and blinking, and eight backgrounds are enough. steps(1) makes
// blink jump between shown and hidden every half second instead of fading. #input fills
// #screen-box only because that box is position: relative. The input has no outline of its own, so
// the script's focused class on #screen is what shows that the keys go there.
const char kPageStyle[] = R"css(body { background: #202020; color: #ddd; font-family: sans-serif; margin: 1em; }
h1 { font-size: 1.2em; display: inline; margin-right: 1em; }
header label, #audio-note { margin-left: 1em; }
#audio-note { color: #fc6; }
table { border-collapse: collapse; } td, th { padding: 0.2em 0.8em; text-align: left; }
#alerts .alert { background: #a00; color: #fff; padding: 0.6em; margin: 0.5em 0; font-weight: bold; }
#alerts .alert .hint { font-weight: normal; display: block; margin-top: 0.3em; }
#notices .notice, #screen-note { background: #334; color: #fff; padding: 0.4em 0.6em; margin: 0.5em 0; }
#missed-section { background: #332; padding: 0.3em 0.8em; margin: 0.5em 0; }
#missed-section h2 { font-size: 1em; }
#alerts button, #keys button, td button, .notice button { margin-left: 0.5em; }
#screen { font-family: "DejaVu Sans Mono", monospace; line-height: 1.15; background: #000; display: inline-block;
          padding: 4px; margin: 0.5em 0; outline: 1px solid #444; cursor: text; }
#screen.focused { outline: 2px solid #4a4; }
#screen-box { position: relative; display: inline-block; }
/* The keyboard lies over the screen, unseen: a click on the screen gives it the keys. */
#input { position: absolute; left: 0; top: 0; width: 100%; height: 100%; margin: 0; padding: 0; border: 0;
         resize: none; overflow: hidden; background: transparent; color: transparent; caret-color: transparent;
         outline: none; cursor: text; }
#screen .cursor { text-decoration: underline; }
#screen .blink { animation: blink 1s steps(1) infinite; }
@keyframes blink { 50% { visibility: hidden; } }
.f0{color:#000}.f1{color:#0000aa}.f2{color:#00aa00}.f3{color:#00aaaa}.f4{color:#aa0000}.f5{color:#aa00aa}
.f6{color:#aa5500}.f7{color:#aaaaaa}.f8{color:#555555}.f9{color:#5555ff}.f10{color:#55ff55}.f11{color:#55ffff}
.f12{color:#ff5555}.f13{color:#ff55ff}.f14{color:#ffff55}.f15{color:#ffffff}
.b0{background:#000}.b1{background:#0000aa}.b2{background:#00aa00}.b3{background:#00aaaa}.b4{background:#aa0000}
.b5{background:#aa00aa}.b6{background:#aa5500}.b7{background:#aaaaaa}
)css";

// A pager's bell over a screen, in the PC's colours.
const char kPageIcon[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">
<rect x="2" y="6" width="60" height="44" rx="4" fill="#0000aa"/>
<rect x="8" y="12" width="48" height="32" fill="#000"/>
<path d="M32 16c-7 0-10 5-10 11v6l-4 5h28l-4-5v-6c0-6-3-11-10-11z" fill="#ffff55"/>
<circle cx="32" cy="41" r="3" fill="#ffff55"/>
<rect x="24" y="52" width="16" height="6" fill="#aaaaaa"/>
</svg>
)svg";

// A cell is four hex digits, attribute first: 1F41 splits into 0x1F and 0x41, drawn as A with
// classes f15 b1. Rows absent from a message keep their cells; a full message or a changed row
// count first blanks the grid to 0x0720. An alert stores its end as a clock time, so the 250 ms
// redraw cannot drift, and a status with pageSecondsLeft corrects it. runGone clears attached, or
// openNode would take the node's next run for one already open. A reconnection is a new socket, so
// onopen sends listen and attach again.
const char kPageScript[] = R"js('use strict';
const token = new URLSearchParams(location.search).get('token') || '';
const nodes = new Map();
const pages = new Map();  // node -> { m, endsAt }: the pages that are up
let attached = 0;
let screen = { rows: 25, cells: [], cursor: { row: 0, col: 0, visible: true } };
let ws = null;
let audio = null, audioAt = 0;
const muteBox = document.getElementById('mute');
muteBox.checked = localStorage.getItem('zk-mute') === '1';

function send(msg) { if (ws && ws.readyState === 1) ws.send(JSON.stringify(msg)); }
function clock(s) { return s < 0 ? '-' : Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0'); }
function doing(st) {
  if (st.activity === 'waiting-for-caller') return 'waiting for a caller';
  if (st.activity !== 'paging') return st.activity;
  let text = st.reason ? 'paging: ' + st.reason : 'paging';
  if (st.pageSecondsLeft !== undefined) text += ' (' + st.pageSecondsLeft + ' s left)';
  return text;
}
function runEnded(node, code) { return 'node ' + node + ': the run ended, exit ' + code; }

function renderNodes() {
  const body = document.querySelector('#nodes tbody');
  body.textContent = '';
  if (!nodes.size) {
    const tr = document.createElement('tr'), td = document.createElement('td');
    td.colSpan = 5; td.textContent = 'no door is running'; tr.appendChild(td); body.appendChild(tr);
  }
  for (const [n, st] of [...nodes.entries()].sort((a, b) => a[0] - b[0])) {
    const tr = document.createElement('tr');
    tr.id = 'node-' + n;
    for (const text of [String(n), st.caller, doing(st), clock(st.secondsLeft)]) {
      const td = document.createElement('td'); td.textContent = text; tr.appendChild(td);
    }
    const td = document.createElement('td');
    const b = document.createElement('button'); b.textContent = 'Open'; b.className = 'open';
    b.title = "Show node " + n + "'s screen and type as its sysop";
    b.onclick = () => openNode(n);
    td.appendChild(b); tr.appendChild(td); body.appendChild(tr);
  }
}

function focusKeys() { document.getElementById('input').focus(); }
// The sysop's keys work while the node shown has a run.
function setKeys(on) {
  for (const b of document.querySelectorAll('#keys button')) b.disabled = !on;
  document.getElementById('input').disabled = !on;
}
function openNode(n) {
  wakeAudio();
  if (n === attached) { focusKeys(); return; }
  attached = n;
  screen.cells = [];
  document.getElementById('screen-section').hidden = false;
  document.getElementById('screen-title').textContent = 'Node ' + n;
  document.getElementById('screen-note').hidden = true;
  setKeys(true);
  send({ type: 'attach', node: n });
  focusKeys();
}

// The alert of a page that is up: who, why, how long it has left and how
// to answer it.
function showAlert(m) {
  pages.set(m.node, { m, endsAt: Date.now() + (m.pageSeconds || 0) * 1000 });
  drawAlert(m.node);
  if ('Notification' in window && Notification.permission === 'granted')
    new Notification('Zelkoran: node ' + m.node + ' pages', { body: m.caller + ': ' + m.reason, icon: 'icon.svg?token=' + token });
}
function secondsLeft(node) {
  const p = pages.get(node);
  return p ? Math.max(0, Math.ceil((p.endsAt - Date.now()) / 1000)) : 0;
}
function drawAlert(node) {
  const p = pages.get(node); if (!p) return;
  const box = document.getElementById('alerts');
  let div = document.getElementById('alert-' + node);
  if (!div) {
    div = document.createElement('div'); div.id = 'alert-' + node; div.className = 'alert'; box.appendChild(div);
    const text = document.createElement('span'); text.className = 'text'; div.appendChild(text);
    const b = document.createElement('button'); b.textContent = 'Answer'; b.className = 'answer';
    b.title = "Answer the page: the chat with the caller starts";
    b.onclick = () => { openNode(node); send({ type: 'answer', node }); };
    div.appendChild(b);
    const hint = document.createElement('span'); hint.className = 'hint'; div.appendChild(hint);
  }
  const left = secondsLeft(node);
  div.querySelector('.text').textContent = 'Node ' + node + ': ' + p.m.caller + ' pages the sysop: ' + p.m.reason;
  div.querySelector('.hint').textContent = left + ' s left. Answer here, or press the space bar on the node\'s screen.';
  div.querySelector('.answer').setAttribute('aria-label', 'Answer node ' + node + "'s page, " + left + ' s left');
}
function hideAlert(node) { pages.delete(node); const d = document.getElementById('alert-' + node); if (d) d.remove(); }
setInterval(() => { for (const node of pages.keys()) drawAlert(node); }, 250);

function notice(text) {
  const box = document.getElementById('notices');
  const div = document.createElement('div'); div.className = 'notice'; div.textContent = text;
  const b = document.createElement('button'); b.textContent = 'OK'; b.title = 'Dismiss'; b.onclick = () => div.remove();
  div.appendChild(b); box.appendChild(div);
}
function runGone(m) {
  const text = runEnded(m.node, m.exitCode || 0);
  notice(text);
  if (m.node === attached) {
    const note = document.getElementById('screen-note');
    note.textContent = text + '. The screen below is how it was left.';
    note.hidden = false;
    setKeys(false);
    attached = 0;  // Open on a later run of the node shows that one
  }
}

function applyScreen(m) {
  screen.rows = m.rows;
  if (m.full || screen.cells.length !== m.rows) screen.cells = Array.from({ length: m.rows }, () => new Array(80).fill(0x0720));
  for (const [row, hex] of m.lines) {
    const cells = screen.cells[row]; if (!cells) continue;
    for (let c = 0; c < 80; c++) cells[c] = parseInt(hex.substr(c * 4, 4), 16);
  }
  screen.cursor = m.cursor;
  drawScreen();
}

function drawScreen() {
  const pre = document.getElementById('screen');
  const frag = document.createDocumentFragment();
  for (let r = 0; r < screen.rows; r++) {
    const line = document.createElement('span'); line.className = 'row';
    let span = null, attr = -1;
    for (let c = 0; c < 80; c++) {
      const cell = screen.cells[r][c], a = cell >> 8, ch = CP437[cell & 255];
      const isCursor = screen.cursor.visible && screen.cursor.row === r && screen.cursor.col === c;
      if (a !== attr || isCursor || !span) {
        span = document.createElement('span');
        span.className = 'f' + (a & 15) + ' b' + ((a >> 4) & 7) + (a & 128 ? ' blink' : '') + (isCursor ? ' cursor' : '');
        line.appendChild(span); attr = isCursor ? -1 : a;
      }
      span.textContent += ch;
    }
    frag.appendChild(line);
    frag.appendChild(document.createTextNode('\n'));
  }
  pre.textContent = '';
  pre.appendChild(frag);
}

// Sound: every node's, from the node list on, unless muted. A browser that
// holds sound back until a click is told of in the page.
function noteAudio() {
  document.getElementById('audio-note').hidden = !(audio && audio.state === 'suspended') || muteBox.checked;
}
function wakeAudio() {
  if (!audio && window.AudioContext) { audio = new AudioContext(); audio.onstatechange = noteAudio; }
  if (audio && audio.state === 'suspended') audio.resume().then(noteAudio, noteAudio);
  noteAudio();
  if ('Notification' in window && Notification.permission === 'default') Notification.requestPermission();
}
function playSound(m) {
  if (!audio || muteBox.checked) return;
  if (audio.state !== 'running') { noteAudio(); return; }  // held back: nothing piles up meanwhile
  const bytes = atob(m.samples), n = bytes.length >> 1;
  if (!n) return;
  const buf = audio.createBuffer(1, n, m.rate), data = buf.getChannelData(0);
  for (let i = 0; i < n; i++) { let v = bytes.charCodeAt(2 * i) | bytes.charCodeAt(2 * i + 1) << 8; if (v >= 32768) v -= 65536; data[i] = v / 32768; }
  const src = audio.createBufferSource(); src.buffer = buf; src.connect(audio.destination);
  audioAt = Math.max(audioAt, audio.currentTime + 0.05); src.start(audioAt); audioAt += buf.duration;
}
muteBox.onchange = () => {
  localStorage.setItem('zk-mute', muteBox.checked ? '1' : '0');
  send({ type: 'listen', sound: !muteBox.checked });
  noteAudio();
};

// The pages logged since this console was last open that nobody answered.
function showMissed() {
  const since = Number(localStorage.getItem('zk-last-open') || 0);
  localStorage.setItem('zk-last-open', String(Math.floor(Date.now() / 1000)));
  fetch('pages.json?token=' + encodeURIComponent(token)).then(r => r.json()).then(list => {
    const missed = list.filter(p => !p.answered && p.epoch >= since);
    const ul = document.getElementById('missed');
    ul.textContent = '';
    for (const p of missed) {
      const li = document.createElement('li');
      li.textContent = new Date(p.epoch * 1000).toLocaleString() + ', node ' + p.node + ': ' + p.caller +
                       ' paged for ' + p.seconds + ' s: ' + p.reason;
      ul.appendChild(li);
    }
    document.getElementById('missed-section').hidden = missed.length === 0;
  }, () => {});
}

// Keys. The special keys are sent as a terminal would send them, so the
// door's own decoder reads them; text comes from the input element's own
// input events, so composed characters (dead keys, AltGr, an input method)
// arrive whole.
const keySeq = { Enter: '\r', Backspace: '\b', Tab: '\t', Escape: '\x1b', ArrowUp: '\x1b[A', ArrowDown: '\x1b[B',
  ArrowRight: '\x1b[C', ArrowLeft: '\x1b[D', Home: '\x1b[H', End: '\x1b[F', Insert: '\x1b[2~', Delete: '\x1b[3~',
  PageUp: '\x1b[5~', PageDown: '\x1b[6~', F1: '\x1bOP', F2: '\x1bOQ', F3: '\x1bOR', F4: '\x1bOS', F5: '\x1b[15~',
  F6: '\x1b[17~', F7: '\x1b[18~', F8: '\x1b[19~', F9: '\x1b[20~', F10: '\x1b[21~' };
function utf8b64(s) { return btoa(String.fromCharCode(...new TextEncoder().encode(s))); }
function sendText(s) { if (attached && s) send({ type: 'keys', data: utf8b64(s) }); }
function onKey(e) {
  if (!attached || e.isComposing || e.key === 'Dead' || e.key === 'Process') return;
  let s = null;
  if (keySeq[e.key] !== undefined) s = keySeq[e.key];
  else if (e.ctrlKey && !e.altKey && e.key.length === 1 && /[a-z]/i.test(e.key)) s = String.fromCharCode(e.key.toUpperCase().charCodeAt(0) - 64);
  else if (e.altKey && !e.ctrlKey && e.key.length === 1) s = '\x1b' + e.key;
  if (s === null) return;  // text: the input events bring it
  e.preventDefault();
  sendText(s);
}
const input = document.getElementById('input');
input.addEventListener('keydown', onKey);
input.addEventListener('input', (e) => {
  if (e.isComposing) return;  // compositionend brings the whole
  if (e.inputType && e.inputType.startsWith('insert')) sendText(e.data || input.value);
  input.value = '';
});
input.addEventListener('compositionend', (e) => { sendText(e.data); input.value = ''; });
input.addEventListener('focus', () => document.getElementById('screen').classList.add('focused'));
input.addEventListener('blur', () => document.getElementById('screen').classList.remove('focused'));

function connect() {
  ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws?token=' + encodeURIComponent(token));
  ws.onopen = () => {
    document.getElementById('link').textContent = 'connected';
    if (!muteBox.checked) send({ type: 'listen', sound: true });
    if (attached) send({ type: 'attach', node: attached });
  };
  ws.onclose = () => { document.getElementById('link').textContent = 'disconnected; retrying'; setTimeout(connect, 1000); };
  ws.onmessage = (e) => {
    const m = JSON.parse(e.data);
    if (m.type === 'status') {
      nodes.set(m.node, m); renderNodes();
      if (m.activity !== 'paging') hideAlert(m.node);
      else if (pages.has(m.node) && m.pageSecondsLeft !== undefined) {
        pages.get(m.node).endsAt = Date.now() + m.pageSecondsLeft * 1000; drawAlert(m.node);
      }
    }
    else if (m.type === 'gone') { nodes.delete(m.node); hideAlert(m.node); renderNodes(); }
    else if (m.type === 'event' && m.event === 'page-started') showAlert(m);
    else if (m.type === 'event' && (m.event === 'page-answered' || m.event === 'page-unanswered')) hideAlert(m.node);
    else if (m.type === 'event' && m.event === 'run-ended') { hideAlert(m.node); runGone(m); }
    else if (m.type === 'screen' && m.node === attached) applyScreen(m);
    else if (m.type === 'sound') playSound(m);
  };
}

for (const b of document.querySelectorAll('#keys button'))
  b.onclick = () => {
    if (b.dataset.confirm && !confirm(b.dataset.confirm)) { focusKeys(); return; }
    send({ type: 'key', word: Number(b.dataset.key) });
    focusKeys();
  };
document.getElementById('missed-seen').onclick = () => { document.getElementById('missed-section').hidden = true; };
document.addEventListener('click', wakeAudio);
renderNodes();
wakeAudio();
showMissed();
connect();
)js";

// Builds a script of one statement that defines the array CP437, where the index is the code page
// byte and the value is a string holding its glyph. drawScreen reads it as CP437[cell & 255], so
// the order of the entries is the whole contract: one entry too many or too few near the start
// would shift every glyph after it. The name CP437 is fixed by that use as well. The text is made
// from host::Cp437ToUnicode instead of being written out by hand, so a change to that table
// reaches the browser without an edit here.
std::string Cp437Script() {
  // A const at the top level of a plain script can be seen by the scripts that run after it, which
  // is how console.js gets at the array without an import. It also means the name can be declared
  // once per page: loading this script twice, or declaring CP437 in console.js too, is a syntax
  // error that stops the second script.
  std::string out = "const CP437 = [";
  // All 256 bytes are covered, control codes included, because the low byte of a cell can hold any
  // of them. A missing entry would read as undefined, and drawScreen would append that word to the
  // screen as text. The counter is an int on purpose: a uint8_t would wrap from 255 to 0 and the
  // loop would never end.
  for (int b = 0; b < 256; ++b) {
    // The loop keeps b within 0 to 255, so the cast to uint8_t loses nothing. The result is a
    // Unicode code point and not UTF-8 bytes, which is the form String.fromCodePoint takes.
    char32_t c = host::Cp437ToUnicode(static_cast<uint8_t>(b));
    // Glyphs are written as numbers, not as quoted characters, so the quote and the backslash need
    // no escaping and the script is plain ASCII whatever character set it is served with. Byte 65
    // becomes String.fromCodePoint(65), the letter A; byte 219, the full block U+2588, becomes
    // String.fromCodePoint(9608). The cast makes it plain that std::to_string gets an unsigned
    // number and writes decimal digits.
    out += "String.fromCodePoint(" + std::to_string(static_cast<uint32_t>(c)) + ")";
    // Bytes 0 to 254 are followed by a comma and byte 255 by the closing bracket, so 256 entries
    // have 255 commas between them. Whoever changes the loop's upper bound must change the 255
    // here too, or the array is never closed or is closed too early.
    out += b < 255 ? "," : "];\n";
  }
  // The text is built afresh on each call and handed over by value. The function keeps no state of
  // its own, so a caller may hold on to one result and reuse it.
  return out;
}

}  // namespace zk::console_tool
