#include "http_page.h"

#include "host/cp437/cp437.h"

namespace zk::console_tool {

const char kPageHtml[] = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Zelkoran sysop console</title>
<link rel="stylesheet" href="console.css?token=@TOKEN@">
</head>
<body>
<header><h1>Zelkoran sysop console</h1><span id="link">connecting…</span></header>
<div id="alerts" aria-live="assertive"></div>
<main>
<section id="nodes-section"><h2>Nodes</h2>
<table id="nodes"><thead><tr><th>node</th><th>caller</th><th>doing</th><th>time left</th><th></th></tr></thead><tbody></tbody></table>
</section>
<section id="screen-section" hidden>
<h2 id="screen-title">Node</h2>
<div id="keys">
<button data-key="15104">F1</button><button data-key="17408">F10</button>
<button data-key="18688">PgUp</button><button data-key="20736">PgDn</button>
<button data-key="8960">Alt-H</button><button data-key="11520">Alt-X</button>
</div>
<pre id="screen" tabindex="0" aria-label="the node's screen; type here to type as the sysop"></pre>
</section>
</main>
<script src="cp437.js?token=@TOKEN@"></script>
<script src="console.js?token=@TOKEN@"></script>
</body>
</html>
)html";

const char kPageStyle[] = R"css(body { background: #202020; color: #ddd; font-family: sans-serif; margin: 1em; }
h1 { font-size: 1.2em; display: inline; margin-right: 1em; }
table { border-collapse: collapse; } td, th { padding: 0.2em 0.8em; text-align: left; }
#alerts .alert { background: #a00; color: #fff; padding: 0.6em; margin: 0.5em 0; font-weight: bold; }
#alerts button, #keys button, td button { margin-left: 0.5em; }
#screen { font-family: "DejaVu Sans Mono", monospace; line-height: 1.15; background: #000; display: inline-block;
          padding: 4px; margin: 0.5em 0; outline: 1px solid #444; }
#screen:focus { outline: 2px solid #4a4; }
#screen .cursor { text-decoration: underline; }
#screen .blink { animation: blink 1s steps(1) infinite; }
@keyframes blink { 50% { visibility: hidden; } }
.f0{color:#000}.f1{color:#0000aa}.f2{color:#00aa00}.f3{color:#00aaaa}.f4{color:#aa0000}.f5{color:#aa00aa}
.f6{color:#aa5500}.f7{color:#aaaaaa}.f8{color:#555555}.f9{color:#5555ff}.f10{color:#55ff55}.f11{color:#55ffff}
.f12{color:#ff5555}.f13{color:#ff55ff}.f14{color:#ffff55}.f15{color:#ffffff}
.b0{background:#000}.b1{background:#0000aa}.b2{background:#00aa00}.b3{background:#00aaaa}.b4{background:#aa0000}
.b5{background:#aa00aa}.b6{background:#aa5500}.b7{background:#aaaaaa}
)css";

const char kPageScript[] = R"js('use strict';
const token = new URLSearchParams(location.search).get('token') || '';
const nodes = new Map();
let attached = 0;
let screen = { rows: 25, cells: [], cursor: { row: 0, col: 0, visible: true } };
let ws = null;
let audio = null, audioAt = 0;

function send(msg) { if (ws && ws.readyState === 1) ws.send(JSON.stringify(msg)); }
function clock(s) { return s < 0 ? '-' : Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0'); }
function doing(st) { return st.activity === 'paging' && st.reason ? 'paging: ' + st.reason : st.activity; }

function renderNodes() {
  const body = document.querySelector('#nodes tbody');
  body.textContent = '';
  for (const [n, st] of [...nodes.entries()].sort((a, b) => a[0] - b[0])) {
    const tr = document.createElement('tr');
    tr.id = 'node-' + n;
    for (const text of [String(n), st.caller, doing(st), clock(st.secondsLeft)]) {
      const td = document.createElement('td'); td.textContent = text; tr.appendChild(td);
    }
    const td = document.createElement('td');
    const b = document.createElement('button'); b.textContent = 'Open'; b.className = 'open';
    b.onclick = () => openNode(n);
    td.appendChild(b); tr.appendChild(td); body.appendChild(tr);
  }
}

function openNode(n) {
  wakeAudio();
  if (n === attached) { document.getElementById('screen').focus(); return; }
  attached = n;
  screen.cells = [];
  document.getElementById('screen-section').hidden = false;
  document.getElementById('screen-title').textContent = 'Node ' + n;
  send({ type: 'attach', node: n });
  document.getElementById('screen').focus();
}

function showAlert(m) {
  const box = document.getElementById('alerts');
  let div = document.getElementById('alert-' + m.node);
  if (!div) { div = document.createElement('div'); div.id = 'alert-' + m.node; div.className = 'alert'; box.appendChild(div); }
  div.textContent = 'Node ' + m.node + ': ' + m.caller + ' pages the sysop: ' + m.reason;
  const b = document.createElement('button'); b.textContent = 'Answer'; b.className = 'answer';
  b.onclick = () => { openNode(m.node); send({ type: 'answer', node: m.node }); };
  div.appendChild(b);
  if ('Notification' in window && Notification.permission === 'granted')
    new Notification('Zelkoran: node ' + m.node + ' pages', { body: m.caller + ': ' + m.reason });
}
function hideAlert(node) { const d = document.getElementById('alert-' + node); if (d) d.remove(); }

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

function wakeAudio() {
  if (!audio && window.AudioContext) audio = new AudioContext();
  if (audio && audio.state === 'suspended') audio.resume();
  if ('Notification' in window && Notification.permission === 'default') Notification.requestPermission();
}
function playSound(m) {
  if (!audio) return;
  const bytes = atob(m.samples), n = bytes.length >> 1;
  if (!n) return;
  const buf = audio.createBuffer(1, n, m.rate), data = buf.getChannelData(0);
  for (let i = 0; i < n; i++) { let v = bytes.charCodeAt(2 * i) | bytes.charCodeAt(2 * i + 1) << 8; if (v >= 32768) v -= 65536; data[i] = v / 32768; }
  const src = audio.createBufferSource(); src.buffer = buf; src.connect(audio.destination);
  audioAt = Math.max(audioAt, audio.currentTime + 0.05); src.start(audioAt); audioAt += buf.duration;
}

// What a terminal would send for a key, so the door's own decoder reads it.
const keySeq = { Enter: '\r', Backspace: '\b', Tab: '\t', Escape: '\x1b', ArrowUp: '\x1b[A', ArrowDown: '\x1b[B',
  ArrowRight: '\x1b[C', ArrowLeft: '\x1b[D', Home: '\x1b[H', End: '\x1b[F', Insert: '\x1b[2~', Delete: '\x1b[3~',
  PageUp: '\x1b[5~', PageDown: '\x1b[6~', F1: '\x1bOP', F2: '\x1bOQ', F3: '\x1bOR', F4: '\x1bOS', F5: '\x1b[15~',
  F6: '\x1b[17~', F7: '\x1b[18~', F8: '\x1b[19~', F9: '\x1b[20~', F10: '\x1b[21~' };
function utf8b64(s) { return btoa(String.fromCharCode(...new TextEncoder().encode(s))); }
function onKey(e) {
  if (!attached) return;
  let s = null;
  if (keySeq[e.key] !== undefined) s = keySeq[e.key];
  else if (e.ctrlKey && e.key.length === 1 && /[a-z]/i.test(e.key)) s = String.fromCharCode(e.key.toUpperCase().charCodeAt(0) - 64);
  else if (e.altKey && e.key.length === 1) s = '\x1b' + e.key;
  else if (e.key.length === 1) s = e.key;
  if (s === null) return;
  e.preventDefault();
  send({ type: 'keys', data: utf8b64(s) });
}

function connect() {
  ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws?token=' + encodeURIComponent(token));
  ws.onopen = () => { document.getElementById('link').textContent = 'connected'; if (attached) send({ type: 'attach', node: attached }); };
  ws.onclose = () => { document.getElementById('link').textContent = 'disconnected; retrying'; setTimeout(connect, 1000); };
  ws.onmessage = (e) => {
    const m = JSON.parse(e.data);
    if (m.type === 'status') { nodes.set(m.node, m); renderNodes(); if (m.activity !== 'paging') hideAlert(m.node); }
    else if (m.type === 'gone') { nodes.delete(m.node); hideAlert(m.node); renderNodes(); }
    else if (m.type === 'event' && m.event === 'page-started') showAlert(m);
    else if (m.type === 'event' && (m.event === 'page-answered' || m.event === 'page-unanswered' || m.event === 'run-ended')) hideAlert(m.node);
    else if (m.type === 'screen' && m.node === attached) applyScreen(m);
    else if (m.type === 'sound' && m.node === attached) playSound(m);
  };
}

document.getElementById('screen').addEventListener('keydown', onKey);
for (const b of document.querySelectorAll('#keys button'))
  b.onclick = () => { send({ type: 'key', word: Number(b.dataset.key) }); document.getElementById('screen').focus(); };
document.addEventListener('click', wakeAudio);
connect();
)js";

std::string Cp437Script() {
  std::string out = "const CP437 = [";
  for (int b = 0; b < 256; ++b) {
    char32_t c = host::Cp437ToUnicode(static_cast<uint8_t>(b));
    out += "String.fromCodePoint(" + std::to_string(static_cast<uint32_t>(c)) + ")";
    out += b < 255 ? "," : "];\n";
  }
  return out;
}

}  // namespace zk::console_tool
