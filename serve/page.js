// The PC screen and keyboard of a zem program served by zem-serve.
//
// Draws the 80x25 cells on a canvas as the VGA does (9x16 cells from the
// glyphs zem-serve sends, the 16 colours, blinking text and cursor), and
// sends the keyboard as PC scan codes: every press (a repeat is another
// press) and release by the key's position, with the code page 437 byte the
// layout typed; the mouse and touch as the cell under them. The wire is
// described in zem/console/serve/protocol.md.
'use strict';
(() => {
  const COLS = 80, ROWS = 25, CELLS = COLS * ROWS;
  // Blink periods of the VGA's text mode at 70 frames a second: text 16
  // frames shown, 16 hidden; the cursor 8 and 8. Both start shown when the
  // page starts.
  const BLINK_HALF_MS = 16000 / 70, CURSOR_HALF_MS = 8000 / 70;
  const MAX_MESSAGE = 1024;     // what zem-serve takes in one message

  const TEXT_EVERY_MS = 200;     // the screen's text copy is brought up to date at most this often
  const TELL_AFTER_MS = 800;     // changed rows are read out once the screen has been still so long
  const TELL_MAX_MS = 3000;      // ... or once they have waited this long
  const OUTBOX_MAX = 65536;      // bytes of keys kept while the connection opens

  const $ = (id) => document.getElementById(id);
  const canvas = $('screen'), note = $('note'), noteText = $('note-text'), again = $('again');
  const ctx = canvas.getContext('2d', {alpha: false});
  // The program's name, as the server wrote it into the title.
  const programName = document.title && !document.title.startsWith('@') ? document.title : 'zem';
  // A touch screen: the screen fills the width, and a row of PC keys and the
  // device's own keyboard stand in for the PC keyboard.
  const touch = navigator.maxTouchPoints > 0 || window.matchMedia('(pointer: coarse)').matches;

  // ==== Code page 437 =========================================================
  // The Unicode characters of bytes 0x00-0x1F (the PC's glyphs) and
  // 0x80-0xFF; 0x20-0x7E are ASCII and 0x7F is U+2302.
  const LOW = [
    0x0020, 0x263a, 0x263b, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25d8, 0x25cb, 0x25d9, 0x2642, 0x2640, 0x266a, 0x266b, 0x263c,
    0x25ba, 0x25c4, 0x2195, 0x203c, 0x00b6, 0x00a7, 0x25ac, 0x21a8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221f, 0x2194, 0x25b2, 0x25bc,
  ];
  const HIGH = [
    0x00c7, 0x00fc, 0x00e9, 0x00e2, 0x00e4, 0x00e0, 0x00e5, 0x00e7, 0x00ea, 0x00eb, 0x00e8, 0x00ef, 0x00ee, 0x00ec, 0x00c4, 0x00c5,
    0x00c9, 0x00e6, 0x00c6, 0x00f4, 0x00f6, 0x00f2, 0x00fb, 0x00f9, 0x00ff, 0x00d6, 0x00dc, 0x00a2, 0x00a3, 0x00a5, 0x20a7, 0x0192,
    0x00e1, 0x00ed, 0x00f3, 0x00fa, 0x00f1, 0x00d1, 0x00aa, 0x00ba, 0x00bf, 0x2310, 0x00ac, 0x00bd, 0x00bc, 0x00a1, 0x00ab, 0x00bb,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510,
    0x2514, 0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f, 0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256c, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b, 0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580,
    0x03b1, 0x00df, 0x0393, 0x03c0, 0x03a3, 0x03c3, 0x00b5, 0x03c4, 0x03a6, 0x0398, 0x03a9, 0x03b4, 0x221e, 0x03c6, 0x03b5, 0x2229,
    0x2261, 0x00b1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00f7, 0x2248, 0x00b0, 0x2219, 0x00b7, 0x221a, 0x207f, 0x00b2, 0x25a0, 0x00a0,
  ];
  const TO_CP437 = new Map();
  for (let b = 0x20; b < 0x7f; ++b) TO_CP437.set(b, b);
  LOW.forEach((cp, b) => { if (b > 0) TO_CP437.set(cp, b); });
  TO_CP437.set(0x2302, 0x7f);
  HIGH.forEach((cp, i) => TO_CP437.set(cp, 0x80 + i));
  // The byte for a typed character, or -1.
  function cp437(text) {
    if (typeof text !== 'string' || text.length === 0) return -1;
    const cp = text.codePointAt(0);
    if (String.fromCodePoint(cp).length !== text.length) return -1;  // more than one character
    const b = TO_CP437.get(cp);
    return b === undefined ? -1 : b;
  }

  // ==== Keys: KeyboardEvent.code to PC scan codes (set 1) ======================
  // SCAN and US, made at build time from the keyboard's tables (page_keys.cpp).
@KEYS@

  // ==== Screen state ==========================================================
  let cellW = 9, cellH = 16;
  let glyphs = null;                   // 256 x 16 rows, bit 7 leftmost
  const palette = new Uint32Array(16); // as canvas pixels (bytes R, G, B, A)
  const cells = new Uint16Array(CELLS).fill(0x0720);
  let mode = 3, curRow = 0, curCol = 0;
  let image = null, pixels = null;
  const drawn = new Int32Array(CELLS).fill(-1);  // what each cell was drawn as
  const t0 = performance.now();
  let ended = false;

  function pixel(r, g, b) { return (0xff000000 | b << 16 | g << 8 | r) >>> 0; }

  // How an attribute looks: [ink, paper, underline]. Monochrome (mode 7):
  // foreground 0 on background 7 is reverse video, foreground 0 otherwise
  // blank, foreground 1 underlined, any other background black.
  function look(attr, mono) {
    if (!mono) return [palette[attr & 15], palette[attr >> 4 & 7], false];
    const fg = attr & 7, bg = attr >> 4 & 7;
    if (fg === 0) return bg === 7 ? [palette[0], palette[7], false] : [palette[0], palette[0], false];
    return [palette[(attr & 8) ? 15 : 7], palette[0], fg === 1];
  }

  function drawCell(i, cell, textOn, cursor, mono) {
    const ch = cell & 0xff, attr = cell >> 8;
    const [ink, paper, underline] = look(attr, mono);
    const hidden = (attr & 0x80) && !textOn;
    const joins = ch >= 0xc0 && ch <= 0xdf;  // line drawing: the ninth column repeats the eighth
    const width = COLS * cellW;
    let p = (Math.floor(i / COLS) * cellH) * width + (i % COLS) * cellW;
    for (let row = 0; row < cellH; ++row, p += width) {
      let bits = 0;
      if (!hidden) {
        const g = glyphs[ch * cellH + row];
        bits = g << 1;
        if (joins) bits |= g & 1;
        if (underline && row === cellH - 1) bits = 0x1ff;
      }
      if (cursor && row >= cellH - 2) bits = 0x1ff;
      for (let col = 0; col < cellW; ++col) pixels[p + col] = (bits >> (cellW - 1 - col) & 1) ? ink : paper;
    }
  }

  // Brings the canvas up to the cells, in the blink phase of now.
  function paint() {
    if (glyphs !== null) {
      const t = performance.now() - t0;
      const textOn = Math.floor(t / BLINK_HALF_MS) % 2 === 0;
      const cursorOn = Math.floor(t / CURSOR_HALF_MS) % 2 === 0;
      const mono = mode === 7;
      const cursor = curRow < ROWS && curCol < COLS ? curRow * COLS + curCol : -1;
      let r0 = ROWS, r1 = -1;
      for (let i = 0; i < CELLS; ++i) {
        const cell = sel !== null && selContains(sel, Math.floor(i / COLS), i % COLS)
                         ? invertCell(cells[i]) : cells[i];
        const blinkOff = (cell & 0x8000) && !textOn;
        const cur = i === cursor && cursorOn && !ended;
        const key = cell | (blinkOff ? 1 << 16 : 0) | (cur ? 1 << 17 : 0) | (mono ? 1 << 18 : 0);
        if (drawn[i] === key) continue;
        drawCell(i, cell, textOn, cur, mono);
        drawn[i] = key;
        const r = Math.floor(i / COLS);
        if (r < r0) r0 = r;
        if (r > r1) r1 = r;
      }
      if (r1 >= 0) ctx.putImageData(image, 0, 0, 0, r0 * cellH, COLS * cellW, (r1 - r0 + 1) * cellH);
      updateText(performance.now());
    }
  }
  function render() {
    paint();
    requestAnimationFrame(render);
  }

  // The largest whole multiple of the screen that fits the window, in
  // device pixels, each pixel a square of whole pixels; a window smaller
  // than the screen gets it shrunk smoothly, so that no row of a glyph is
  // dropped. On a touch screen the screen fills the room it has.
  //   The full-screen button at the top right never covers the screen: when
  // the screen, centred, would reach under it, the screen is fitted into the
  // room beside the button or below it, whichever shows it larger (beside
  // when the same), and moved from the middle only as far as it must be.
  function fit() {
    const dpr = window.devicePixelRatio || 1;
    const w = COLS * cellW, h = ROWS * cellH;
    const stage = $('stage'), full = $('full');
    const width = stage.clientWidth, height = stage.clientHeight;
    const sized = (roomW, roomH) => {
      const room = Math.min(roomW * dpr / w, roomH * dpr / h);
      const scale = room >= 1 && !touch ? Math.floor(room) : room;
      return {scale, w: w * scale / dpr, h: h * scale / dpr};
    };
    let best = sized(width, height), padRight = 0, padTop = 0;
    const b = !touch && full.getClientRects().length ? full.getBoundingClientRect() : null;
    if (b !== null) {
      const s = stage.getBoundingClientRect();
      const gap = Math.max(0, s.right - b.right);  // the button's own margin
      const left = b.left - gap - s.left, below = b.bottom + gap - s.top;
      if ((width + best.w) / 2 > left && (height - best.h) / 2 < below) {
        const beside = sized(left, height), under = sized(width, height - below);
        if (beside.scale >= under.scale) {
          best = beside;
          padRight = width - best.w - 2 * Math.min((width - best.w) / 2, left - best.w);
        } else {
          best = under;
          padTop = 2 * Math.max((height - best.h) / 2, below) + best.h - height;
        }
      }
    }
    stage.style.paddingRight = padRight + 'px';
    stage.style.paddingTop = padTop + 'px';
    canvas.classList.toggle('smooth', best.scale < 1);
    canvas.style.width = best.w + 'px';
    canvas.style.height = best.h + 'px';
  }

  function takeGlyphs(d) {
    cellW = d[1];
    cellH = d[2];
    glyphs = d.slice(3, 3 + 256 * cellH);
    for (let i = 0; i < 16; ++i) {
      const o = 3 + 256 * cellH + 3 * i;
      palette[i] = pixel(d[o], d[o + 1], d[o + 2]);
    }
    canvas.width = COLS * cellW;
    canvas.height = ROWS * cellH;
    image = ctx.createImageData(canvas.width, canvas.height);
    pixels = new Uint32Array(image.data.buffer);
    drawn.fill(-1);
    fit();
    drawIcon(ended);
  }

  // The tab's icon: the program's initial, drawn with the PC's glyph (grey
  // once the session has ended).
  function drawIcon(dim) {
    if (glyphs === null) return;
    const b = Math.max(0, cp437(programName[0].toUpperCase()));
    const size = 32, k = 2;
    const c = document.createElement('canvas');
    c.width = c.height = size;
    const g = c.getContext('2d');
    g.fillStyle = dim ? '#555' : '#0000aa';
    g.fillRect(0, 0, size, size);
    g.fillStyle = dim ? '#aaa' : '#fff';
    const x0 = (size - 8 * k) / 2, y0 = (size - cellH * k) / 2;
    for (let row = 0; row < cellH; ++row) {
      const bits = glyphs[b * cellH + row];
      for (let col = 0; col < 8; ++col)
        if (bits >> (7 - col) & 1) g.fillRect(x0 + col * k, y0 + row * k, k, k);
    }
    $('icon').href = c.toDataURL('image/png');
  }

  // A full screen ('S'), the changed cells ('D'), edits ('E'), characters
  // typed or rubbed out at the cursor ('C', 'c'), or one byte: an edits
  // message kept, by its place, or one character typed: see protocol.md.
  const SHIFTS = [1, -1, 80, -80, 2, -2, 160, -160, 81, 79, -81, -79];
  const before = new Uint16Array(CELLS);
  // What an edits message that changed more than SAVE_CELLS cells found:
  // copies of kind 0x1C come from it.
  const saved = new Uint16Array(CELLS).fill(0x0720), SAVE_CELLS = 160;
  const FRAMES = new Set([0x53, 0x44, 0x45, 0x43, 0x63]);
  const KEPT = 32, KEPT_MAX = 256;
  let keptFrames = [];  // the edits messages that came whole, newest first
  function isFrame(d) { return d.length === 1 ? d[0] !== 0x42 : FRAMES.has(d[0]); }
  // Each connection starts from the start screen, keeping nothing.
  function startScreen() {
    cells.fill(0x0720);
    saved.fill(0x0720);
    mode = 3;
    curRow = curCol = 0;
    keptFrames = [];
  }
  function takeFrame(d) {
    if (d.length === 1) {
      if (d[0] < KEPT) {
        const m = keptFrames[d[0]];
        if (m === undefined) return;
        keptFrames.splice(d[0], 1);
        keptFrames.unshift(m);
        d = m;
      } else {
        d = Uint8Array.of(0x43, d[0]);
      }
    } else if (d[0] === 0x45 && d.length <= KEPT_MAX) {
      keptFrames.unshift(d.slice());
      if (keptFrames.length > KEPT) keptFrames.pop();
    }
    textDue = true;
    if (d[0] === 0x43 || d[0] === 0x63) {
      const n = d.length - 1, to = d[0] === 0x43 ? curCol + n : curCol - n;
      const at = curRow * COLS + Math.min(curCol, to);
      for (let k = 0; k < n; ++k) cells[at + k] = (cells[at + k] & 0xff00) | d[1 + k];
      curCol = to;
      return;
    }
    if (d[0] === 0x45) {
      before.set(cells);
      let p = 3, i = 0;
      while (p < d.length) {
        const kind = d[p++];
        let step = d[p++];
        if (step & 0x80) step = (step & 0x7f) | d[p++] << 7;
        i += step;
        const n = d[p++] + 1;
        if (kind >= 0x10) {
          const h = d[p++] + 1, src = kind === 0x1c ? saved : before;
          const from = kind === 0x1c ? 0 : SHIFTS[kind - 0x10];
          for (let y = 0; y < h; ++y)
            for (let x = 0; x < n; ++x) cells[i + y * COLS + x] = src[i + y * COLS + x - from];
        } else if (kind === 1 || kind === 7) {
          const stride = kind === 7 ? COLS : 1;
          for (let k = 0; k < n; ++k, p += 2) cells[i + k * stride] = d[p] | d[p + 1] << 8;
        } else if (kind === 2 || kind === 6) {
          const stride = kind === 6 ? COLS : 1, attr = d[p++] << 8;
          for (let k = 0; k < n; ++k) cells[i + k * stride] = attr | d[p++];
        } else if (kind === 3) {
          cells.fill(d[p] | d[p + 1] << 8, i, i + n);
          p += 2;
        } else if (kind === 4) {
          for (let k = 0; k < n; ++k) cells[i + k] = (cells[i + k] & 0xff00) | d[p++];
        } else if (kind === 5) {
          const attr = d[p++] << 8;
          for (let k = 0; k < n; ++k) cells[i + k] = (cells[i + k] & 0xff) | attr;
        } else {
          break;  // not of this wire
        }
        i += kind === 6 || kind === 7 ? 1 : n;  // where the next one's distance is from
      }
      let changed = 0;
      for (let k = 0; k < CELLS; ++k) changed += cells[k] !== before[k];
      if (changed > SAVE_CELLS) saved.set(before);
      curRow = d[1];
      curCol = d[2];
      return;
    }
    if (d[0] === 0x53) {
      for (let i = 0; i < CELLS; ++i) cells[i] = d[4 + 2 * i] | d[5 + 2 * i] << 8;
    } else {
      let p = 4;
      while (p + 3 <= d.length) {
        const head = d[p] | d[p + 1] << 8, n = d[p + 2] + 1;
        let i = head & 0x7ff;
        p += 3;
        if (head & 0x4000) {
          const cell = d[p] | d[p + 1] << 8;
          p += 2;
          for (let k = 0; k < n; ++k) cells[i++] = cell;
        } else if (head & 0x8000) {
          const attr = d[p++] << 8;
          for (let k = 0; k < n; ++k) cells[i++] = attr | d[p++];
        } else {
          for (let k = 0; k < n; ++k, p += 2) cells[i++] = d[p] | d[p + 1] << 8;
        }
      }
    }
    mode = d[1];
    curRow = d[2];
    curCol = d[3];
  }

  // ==== The screen as text ======================================================
  // An element off the screen holds the 25 rows as text, for screen readers
  // and the browser's find; what changed is read out politely once the
  // screen has settled, not every frame.
  const textRows = [];
  const textEl = $('text'), liveEl = $('live');
  for (let r = 0; r < ROWS; ++r) {
    textRows.push(document.createTextNode(''));
    textEl.appendChild(textRows[r]);
    if (r + 1 < ROWS) textEl.appendChild(document.createTextNode('\n'));
  }
  const rowText = new Array(ROWS).fill(''), toldText = new Array(ROWS).fill('');
  const untold = new Set();
  let textDue = false, textAt = 0, tellTimer = null, untoldSince = 0;
  function unicode(b) {
    if (b < 0x20) return String.fromCharCode(LOW[b]);
    if (b < 0x7f) return String.fromCharCode(b);
    if (b === 0x7f) return '\u2302';
    return b === 0xff ? ' ' : String.fromCharCode(HIGH[b - 0x80]);
  }
  const UNICODE = Array.from({length: 256}, (_, b) => unicode(b));
  function updateText(now) {
    if (!textDue || now - textAt < TEXT_EVERY_MS) return;
    textDue = false;
    textAt = now;
    for (let r = 0; r < ROWS; ++r) {
      let t = '';
      for (let c = 0; c < COLS; ++c) t += UNICODE[cells[r * COLS + c] & 0xff];
      t = t.trimEnd();
      if (t === rowText[r]) continue;
      rowText[r] = t;
      textRows[r].data = t;
      untold.add(r);
    }
    if (untold.size === 0) return;
    if (untoldSince === 0) untoldSince = now;
    clearTimeout(tellTimer);
    tellTimer = setTimeout(tell, Math.max(0, Math.min(TELL_AFTER_MS, untoldSince + TELL_MAX_MS - now)));
  }
  function tell() {
    // A row that went back to what was last read out (a menu opened and
    // closed again) is not read out again.
    const rows = [...untold].sort((a, b) => a - b).filter((r) => rowText[r] !== toldText[r]);
    for (const r of rows) toldText[r] = rowText[r];
    untold.clear();
    untoldSince = 0;
    const told = rows.map((r) => rowText[r].trim()).filter((t) => t);
    if (told.length > 0) liveEl.textContent = told.join('\n');
  }

  // The PC speaker's beep: a square wave of about 800 Hz for a tenth of a
  // second (browsers let a page sound only after a key has been pressed).
  let audio = null;
  function bell() {
    try {
      if (audio === null || audio.state !== 'running') return;
      const osc = audio.createOscillator(), gain = audio.createGain();
      osc.type = 'square';
      osc.frequency.value = 800;
      gain.gain.value = 0.05;
      osc.connect(gain).connect(audio.destination);
      osc.start();
      osc.stop(audio.currentTime + 0.1);
    } catch (e) { /* no sound here */ }
  }

  const ENDINGS = [
    (code) => 'Session ended.' + (code ? ' (The program ended with status ' + code + '.)' : ''),
    (code) => 'Session ended: the program was stopped (signal ' + code + ').',
    () => 'Session ended: no key was pressed for too long.',
    () => 'Session ended: the server is shutting down.',
    () => 'Session ended: the program could not be started.',
    () => 'No session: the server has as many sessions as it takes. Try again later.',
    () => 'This session was taken over by another page.',
  ];

  // A message over the screen: `waiting` while the program starts or the
  // page reconnects, else the end of the session.
  function say(text, waiting) {
    noteText.textContent = text;
    note.classList.toggle('waiting', !!waiting);
    note.hidden = text === '';
  }

  function finish(text) {
    if (ended) return;
    ended = true;
    releaseAll();
    say(text + ' Press Enter or the button to start again.');
    again.hidden = false;
    document.title = programName + ' (ended)';
    drawIcon(true);
    drawn.fill(-1);  // redraw without the cursor
  }

  // A new session, on a page of its own.
  function startAgain() {
    forgetSession();
    location.reload();
  }
  again.addEventListener('click', startAgain);
  window.addEventListener('keydown', (ev) => {
    if (ended && ev.key === 'Enter' && !ev.repeat) {
      ev.preventDefault();
      startAgain();
    }
  });

  // ==== The connection =========================================================
  // The WebSocket beside the page's own address, with the page's query (its
  // token, and whatever else the address carries to reach this server). A
  // page that goes away leaves its program running for a while: the tab
  // keeps the session's secret (never the token) and presents it when it
  // connects again, after a reload or a lost connection.
  const wsUrl = new URL('ws', location.href);
  wsUrl.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
  wsUrl.search = location.search;
  wsUrl.searchParams.set('resume', '1');
  wsUrl.hash = '';
  const SECRET_KEY = 'zem-session ' + location.pathname;
  const RETRY_MS = [250, 500, 1000, 2000, 4000];
  const RETRY_FOR_MS = 15 * 60 * 1000;  // a lost connection is tried again so long
  let ws = null;
  let secret = null;       // the session's secret while it is known to be running
  let shown = false;       // a screen of this connection has arrived
  let lostAt = 0, retries = 0;

  function loadSecret() {
    try { return sessionStorage.getItem(SECRET_KEY); } catch (e) { return null; }
  }
  function keepSecret(s) {
    secret = s;
    try { sessionStorage.setItem(SECRET_KEY, s); } catch (e) { /* the page still works */ }
  }
  function forgetSession() {
    secret = null;
    try { sessionStorage.removeItem(SECRET_KEY); } catch (e) { /* nothing kept */ }
  }

  const ENC = new TextEncoder();
  // The server's messages deflated in one stream for the whole connection
  // (zem-serve's "zem-deflate"), each a sync flush without its closing
  // 00 00 FF FF, each message within prefixed with its length (u16); or
  // the message itself: one byte (a deflated one is longer), or a few whose
  // first byte is odd (a deflated one's never is). Both are taken in the
  // order they came.
  const DEFLATE = 'zem-deflate';
  const STREAM_START = 'F1=Help  ALT=Select, ALT X=Exit   Press any key ';
  function canInflate() {
    try {
      new DecompressionStream('deflate-raw');
      return true;
    } catch (e) {
      return false;
    }
  }
  function inflater(take) {
    const ds = new DecompressionStream('deflate-raw');
    const writer = ds.writable.getWriter(), reader = ds.readable.getReader();
    let held = new Uint8Array(0), pushed = 0, taken = 0, waiting = null;
    const plain = [];  // [messages deflated before it, message]
    // What was typed goes into the stream too, as zem-serve's does: a
    // stored block of its characters, whose output is left out.
    const skips = [];  // [messages deflated before it, bytes]
    let skip = 0;
    const takeIn = (bytes) => {
      const n = bytes.length, block = new Uint8Array(5 + n);
      block.set([0, n & 0xff, n >> 8, ~n & 0xff, ~n >> 8 & 0xff]);
      block.set(bytes, 5);
      skips.push([pushed, n]);
      writer.write(block).catch(() => {});
    };
    // The stream starts with the texts zem draws on every program's screen.
    takeIn(ENC.encode(STREAM_START));
    if (TEXTS.length > 0) takeIn(TEXTS);
    const takePlain = () => {
      while (plain.length > 0 && plain[0][0] <= taken) take(plain.shift()[1]);
    };
    const settle = () => {
      if (waiting !== null && taken >= pushed) {
        waiting();
        waiting = null;
      }
    };
    (async () => {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        const all = new Uint8Array(held.length + value.length);
        all.set(held);
        all.set(value, held.length);
        let at = 0;
        for (;;) {
          if (skip === 0 && skips.length > 0 && skips[0][0] <= taken) skip = skips.shift()[1];
          if (skip > 0) {
            const k = Math.min(skip, all.length - at);
            at += k;
            skip -= k;
            if (skip > 0) break;
            continue;
          }
          if (all.length - at < 2) break;
          const n = all[at] | all[at + 1] << 8;
          if (all.length - at - 2 < n) break;
          take(all.subarray(at + 2, at + 2 + n));
          at += 2 + n;
          ++taken;
          takePlain();
        }
        held = all.slice(at);
        settle();
      }
    })().catch(() => {
      taken = Infinity;
      settle();
    });
    return {
      push(d) {
        if (d.length === 1 || d[0] & 1) {
          const typed = d.length === 1 ? (d[0] >= KEPT && d[0] !== 0x42 ? d : null)
                                       : d[0] === 0x43 ? d.subarray(1) : null;
          if (typed !== null) takeIn(typed);
          plain.push([pushed, d]);
          takePlain();
          return;
        }
        const chunk = new Uint8Array(d.length + 4);
        chunk.set(d);
        chunk.set([0, 0, 0xff, 0xff], d.length);
        ++pushed;
        writer.write(chunk).catch(() => {});
      },
      // Resolves once every message that came has been taken.
      drained() {
        return new Promise((resolve) => {
          waiting = resolve;
          settle();
        });
      },
    };
  }
  // zem's own packed stream ("zem-pack", see protocol.md): every message
  // of two bytes and more through one adaptive binary arithmetic coder for
  // the whole connection, matches against the last 8 KiB and literals; a
  // message of one byte goes as it is. The same as zem-serve's Unpacker,
  // bit for bit. unpack() gives the message, or null for a broken stream.
  const PACK = 'zem-pack';
  function unpacker(texts) {
    const WINDOW = 8192, LONGEST = 4147;
    const win = new Uint8Array(WINDOW);
    let pos = 0, state = 0, x1 = 0, x2 = 0, x = 0, data = null, at = 0;
    const reps = [1, 1, 1, 1];
    const probs = (n) => new Uint16Array(n).fill(2048);
    const isEnd = probs(12), isMatch = probs(12), isRep = probs(12), isRep0 = probs(12);
    const isRep0Long = probs(12), isRep1 = probs(12), isRep2 = probs(12);
    const literal = Array.from({length: 8}, () => probs(0x300));
    const lenModel = () => ({choice: probs(2), low: probs(8), mid: probs(8), high: probs(256)});
    const matchLen = lenModel(), repLen = lenModel();
    const slots = Array.from({length: 4}, () => probs(64));
    const special = Array.from({length: 14}, () => probs(32));
    const align = probs(16), even = probs(1);
    const next = () => (at < data.length ? data[at++] : (++at, 0));
    // A probability of a 0 in 12 bits, and above them how many bits it has
    // seen (up to 2): it moves by 1/4, 1/8, then 1/16 of the way.
    const bit = (a, i) => {
      const v = a[i], seen = v >> 12;
      let p = v & 4095;
      const mid = x1 + ((x2 - x1) >>> 12) * p;
      let b = 0;
      if (x > mid) {
        b = 1;
        x1 = mid + 1;
      } else {
        x2 = mid;
      }
      while (((x1 ^ x2) & 0xff000000) === 0) {
        x1 = (x1 << 8) >>> 0;
        x2 = ((x2 << 8) | 0xff) >>> 0;
        x = ((x << 8) | next()) >>> 0;
      }
      const shift = 2 + seen;
      p = b ? p - (p >> shift) : p + ((4096 - p) >> shift);
      a[i] = Math.min(Math.max(p, 31), 4065) | Math.min(seen + 1, 2) << 12;
      return b;
    };
    const tree = (a, bits) => {
      let m = 1;
      for (let k = 0; k < bits; ++k) m = (m << 1) | bit(a, m);
      return m - (1 << bits);
    };
    const reverse = (a, bits) => {
      let m = 1, v = 0;
      for (let k = 0; k < bits; ++k) {
        const b = bit(a, m);
        m = (m << 1) | b;
        v |= b << k;
      }
      return v;
    };
    const back = (d) => win[(pos - d) & (WINDOW - 1)];
    const put = (b) => { win[pos++ & (WINDOW - 1)] = b; };
    const length = (lm) => {
      if (!bit(lm.choice, 0)) return 2 + tree(lm.low, 3);
      if (!bit(lm.choice, 1)) return 10 + tree(lm.mid, 3);
      return 18 + tree(lm.high, 8);
    };
    const takeIn = (bytes) => { for (const b of bytes) put(b); };
    takeIn(ENC.encode(STREAM_START));
    takeIn(texts);
    return {
      takeIn,
      unpack(d) {
        data = d;
        at = 0;
        x1 = 0;
        x2 = 0xffffffff;
        x = 0;
        for (let k = 0; k < 4; ++k) x = ((x << 8) | next()) >>> 0;
        const out = [];
        while (!bit(isEnd, state)) {
          const s = state;
          if (!bit(isMatch, s)) {
            const lp = literal[back(1) >> 5];
            let sym = 1;
            if (s >= 7) {
              let mb = back(reps[0]);
              while (sym < 0x100) {
                const mbit = (mb >> 7) & 1;
                mb <<= 1;
                const b = bit(lp, 0x100 + (mbit << 8) + sym);
                sym = (sym << 1) | b;
                if (mbit !== b) break;
              }
            }
            while (sym < 0x100) sym = (sym << 1) | bit(lp, sym);
            if (out.length >= LONGEST) return null;
            out.push(sym & 0xff);
            put(sym & 0xff);
            state = s < 4 ? 0 : s < 10 ? s - 3 : s - 6;
            continue;
          }
          let len = 1, lm = repLen;
          if (!bit(isRep, s)) {
            lm = matchLen;
            state = s < 7 ? 7 : 10;
          } else if (!bit(isRep0, s)) {
            if (bit(isRep0Long, s)) {
              state = s < 7 ? 8 : 11;
            } else {
              lm = null;  // the short rep: one byte
              state = s < 7 ? 9 : 11;
            }
          } else {
            let d;
            if (!bit(isRep1, s)) {
              d = reps[1];
            } else if (!bit(isRep2, s)) {
              d = reps[2];
              reps[2] = reps[1];
            } else {
              d = reps[3];
              reps[3] = reps[2];
              reps[2] = reps[1];
            }
            reps[1] = reps[0];
            reps[0] = d;
            state = s < 7 ? 8 : 11;
          }
          if (lm !== null) len = length(lm);
          if (lm === matchLen) {
            const slot = tree(slots[Math.min(len - 2, 3)], 6);
            let dist = slot;
            if (slot >= 4) {
              const footer = (slot >> 1) - 1;
              dist = (2 | (slot & 1)) * 2 ** footer;
              if (slot < 14) {
                dist += reverse(special[slot], footer);
              } else {
                let top = 0;
                for (let k = footer - 1; k >= 4; --k) {
                  even[0] = 2048;
                  top = top * 2 + bit(even, 0);
                }
                dist += top * 16 + reverse(align, 4);
              }
            }
            reps[3] = reps[2];
            reps[2] = reps[1];
            reps[1] = reps[0];
            reps[0] = dist + 1;
          }
          const d = reps[0];
          if (d > pos || d > WINDOW || out.length + len > LONGEST) return null;
          for (let k = 0; k < len; ++k) {
            const b = back(d);
            out.push(b);
            put(b);
          }
        }
        return out.length > 0 ? Uint8Array.from(out) : null;
      },
    };
  }
  // The program's texts, which came with the page: both streams start
  // with them, after zem's own.
  const textsEl = $('texts');
  const TEXTS = textsEl !== null && /^[A-Za-z0-9+/]+=*$/.test(textsEl.content)
      ? Uint8Array.from(atob(textsEl.content), (c) => c.charCodeAt(0)) : new Uint8Array(0);
  function connect() {
    const kept = loadSecret();
    if (kept !== null) secret = kept;
    shown = false;
    say(kept ? 'Resuming the session\u2026' : 'Starting the program\u2026', true);
    ws = new WebSocket(wsUrl.href, canInflate() ? [PACK, DEFLATE] : [PACK]);
    ws.binaryType = 'arraybuffer';
    const mine = ws;
    let inflate = null, unpack = null;
    ws.onopen = () => {
      // The first message: a new session, or the one this tab had.
      ws.send(kept !== null ? new Uint8Array([0x4a, ...ENC.encode(kept)]) : new Uint8Array([0x4e]));
      flush();
    };
    const take = (d) => {
      if (ws !== mine || d.length === 0) return;
      if (isFrame(d)) {
        if (!shown) startScreen();
        takeFrame(d);
        if (!shown) {
          shown = true;
          retries = 0;
          lostAt = 0;
          say('');
          flush();  // what was typed while the program started
        }
      } else if (d[0] === 0x47) {
        takeGlyphs(d);
      } else if (d[0] === 0x4b) {
        keepSecret(Array.from(d.subarray(1), (b) => b.toString(16).padStart(2, '0')).join(''));
      } else if (d[0] === 0x42) {
        bell();
      } else if (d[0] === 0x58 && d.length >= 3) {
        forgetSession();
        finish((ENDINGS[d[1]] || ENDINGS[0])(d[2]));
      }
    };
    ws.onmessage = (ev) => {
      if (!(ev.data instanceof ArrayBuffer)) return;
      const d = new Uint8Array(ev.data);
      if (mine.protocol === PACK) {
        if (unpack === null) unpack = unpacker(TEXTS);
        if (d.length === 1) {
          if (d[0] >= KEPT && d[0] !== 0x42) unpack.takeIn(d);  // what was typed
          take(d);
          return;
        }
        const m = unpack.unpack(d);
        if (m === null) {
          mine.close();  // not of this wire: the stream is broken
          return;
        }
        take(m);
        return;
      }
      if (mine.protocol !== DEFLATE) {
        take(d);
        return;
      }
      if (inflate === null) inflate = inflater(take);
      inflate.push(d);
    };
    // What came before the close is taken first.
    ws.onclose = (ev) => {
      if (inflate !== null) {
        inflate.drained().then(() => closed(ev));
      } else {
        closed(ev);
      }
    };
    const closed = (ev) => {
      if (ended) return;
      const now = performance.now();
      if (lostAt === 0) lostAt = now;
      // A connection that never opened, or was lost: tried again while the
      // session may be waiting. A refusal (a secret no longer known) is
      // the end.
      if (secret !== null && ev.code !== 1008 && now - lostAt < RETRY_FOR_MS) {
        releaseAll();
        say('The connection to the server was lost: reconnecting\u2026', true);
        setTimeout(connect, RETRY_MS[Math.min(retries++, RETRY_MS.length - 1)]);
        return;
      }
      forgetSession();
      finish(ev.code === 1008 && !shown && kept !== null
                 ? 'Session ended: the program is no longer running.'
                 : 'Session ended: the connection to the server was lost.');
    };
  }

  let outbox = [];
  function send(bytes) {
    if (ended || outbox.length + bytes.length > OUTBOX_MAX) return;
    outbox.push(...bytes);
  }
  // What a handler queued goes out as one message (at most MAX_MESSAGE
  // bytes). Until the program has shown its first screen (it forgets keys
  // typed before it starts, as a PC program does), it waits in the outbox.
  function flush() {
    while (outbox.length > 0 && shown && ws !== null && ws.readyState === WebSocket.OPEN) {
      let n = Math.min(outbox.length, MAX_MESSAGE);
      // Never split an event: find the last event boundary within n.
      let p = 0, cut = 0;
      while (p < n) {
        const len = {0x50: 4, 0x52: 3, 0x4c: 2, 0x41: 1, 0x4d: 5}[outbox[p]];
        if (p + len > n) break;
        p += len;
        cut = p;
      }
      ws.send(new Uint8Array(outbox.slice(0, cut)));
      outbox = outbox.slice(cut);
    }
  }

  // ==== The keyboard ===========================================================
  const held = new Map();  // code -> [scan, extended], the keys the PC holds down
  const MODIFIERS = new Set(['ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight', 'AltLeft',
                             'AltRight', 'MetaLeft', 'MetaRight']);
  let locks = -1;          // the lock bits last sent

  function lockBits(ev) {
    return (ev.getModifierState('ScrollLock') ? 0x10 : 0) | (ev.getModifierState('NumLock') ? 0x20 : 0) |
           (ev.getModifierState('CapsLock') ? 0x40 : 0);
  }
  function sendLocks(ev) {
    const bits = lockBits(ev);
    if (bits !== locks) {
      locks = bits;
      send([0x4c, bits]);
    }
  }
  function press(scan, ext, ch) {
    send(ch >= 0 ? [0x50, scan, (ext ? 1 : 0) | 2, ch] : [0x50, scan, ext ? 1 : 0, 0]);
  }
  function release(scan, ext) { send([0x52, scan, ext ? 1 : 0]); }
  function releaseAll() {
    held.clear();
    send([0x41]);
    flush();
    pointerLost();
  }

  // Print Screen saves the screen, as the PC's printed it: the canvas's
  // pixels (the screen at scale 1, in the blink phase shown) and the
  // screen's text (UTF-8, one line a row), downloaded as
  // zem-YYYYMMDD-HHMMSS.png and .txt (local time; -2, -3 ... for more in one
  // second). The program never sees the key (the PC's BIOS took it too).
  let lastStamp = '', stampCount = 0, printDown = false;
  function download(name, blob) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
  }
  function printScreen() {
    if (glyphs === null) return;
    const d = new Date(), two = (n) => String(n).padStart(2, '0');
    const stamp = 'zem-' + d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' +
                  two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds());
    stampCount = stamp === lastStamp ? stampCount + 1 : 1;
    lastStamp = stamp;
    const name = stampCount === 1 ? stamp : stamp + '-' + stampCount;
    paint();  // the picture is of the cells the text is of
    let text = '';
    for (let i = 0; i < CELLS; ++i) {
      const b = cells[i] & 0xff;
      text += String.fromCodePoint(b < 0x20 ? LOW[b] : b < 0x7f ? b : b === 0x7f ? 0x2302 : HIGH[b - 0x80]);
      if (i % COLS === COLS - 1) text += '\n';
    }
    canvas.toBlob((png) => {
      if (png !== null) download(name + '.png', png);
      download(name + '.txt', new Blob([text], {type: 'text/plain;charset=utf-8'}));
    }, 'image/png');
  }
  // (Some desktops send Print Screen's release alone.)
  window.addEventListener('keydown', (ev) => {
    if (ev.code !== 'PrintScreen') return;
    ev.preventDefault();
    ev.stopImmediatePropagation();
    if (!ev.repeat) printScreen();
    printDown = true;
  }, true);
  window.addEventListener('keyup', (ev) => {
    if (ev.code !== 'PrintScreen') return;
    ev.preventDefault();
    ev.stopImmediatePropagation();
    if (!printDown) printScreen();
    printDown = false;
  }, true);

  function isPaste(ev) {
    return (ev.code === 'KeyV' && (ev.ctrlKey || ev.metaKey) && !ev.altKey) ||
           (ev.code === 'Insert' && ev.shiftKey && !ev.ctrlKey);
  }

  window.addEventListener('keydown', (ev) => {
    if (ended) return;
    try {
      if (audio === null) audio = new AudioContext();
      if (audio.state === 'suspended') audio.resume();
    } catch (e) { /* no sound here */ }
    const key = SCAN[ev.code];
    if (key === undefined || isPaste(ev)) return;  // the browser pastes; see 'paste'
    ev.preventDefault();
    ev.stopPropagation();
    // A dead key or a character being composed types nothing yet; AltGr
    // chooses the layout's characters and is no ALT of the PC.
    if (ev.key === 'Dead' || ev.key === 'Process' || ev.isComposing || ev.key === 'AltGraph') return;
    const [scan, ext] = key;
    // The character the layout typed, unless Ctrl or Alt make the key a
    // command (AltGr typing a character is not one: the Ctrl that some
    // desktops send with it is let go first).
    const altGr = ev.getModifierState('AltGraph');
    if (altGr && held.has('ControlLeft') && ev.key.length >= 1 && cp437(ev.key) >= 0) {
      release(SCAN.ControlLeft[0], false);
      held.delete('ControlLeft');
    }
    let ch = -1;
    if (ev.key.length >= 1 && (!(ev.ctrlKey || ev.altKey) || altGr)) {
      ch = cp437(ev.key);
      if (ch < 0 && [...ev.key].length === 1) return;  // a character the PC does not have
    }
    press(scan, ext, ch);
    held.set(ev.code, key);
    sendLocks(ev);
    flush();
  }, true);

  window.addEventListener('keyup', (ev) => {
    if (ended) return;
    const key = SCAN[ev.code];
    if (key === undefined) return;
    ev.preventDefault();
    ev.stopPropagation();
    if (!held.has(ev.code) && MODIFIERS.has(ev.code)) return;  // AltGr, or let go for a paste
    held.delete(ev.code);
    release(key[0], key[1]);
    sendLocks(ev);
    flush();
  }, true);

  // Nothing stays held while another window or tab has the keyboard.
  window.addEventListener('blur', () => { if (!ended) releaseAll(); });
  document.addEventListener('visibilitychange', () => {
    if (document.hidden && !ended) releaseAll();
  });

  // Pasted text is typed, one key at a time, each character by its US key
  // (one the US layout has no key for by its byte alone, which the PC types
  // as AH 00h), with nothing held: the Ctrl of Ctrl+V would make the
  // letters Ctrl keys. All of it goes at once: the connection holds back
  // what the program cannot take yet.
  function typeChar(c) {
    let scan, ch;
    if (c === '\n') [scan, ch] = [SCAN.Enter[0], 0x0d];
    else if (c === '\t') [scan, ch] = [SCAN.Tab[0], 0x09];
    else [scan, ch] = [US[c] || 0, cp437(c)];
    if (ch < 0) return;
    press(scan, false, ch);
    if (scan !== 0) release(scan, false);
  }
  document.addEventListener('paste', (ev) => {
    ev.preventDefault();
    if (ended) return;
    for (const [code, key] of held) {
      if (MODIFIERS.has(code)) {
        release(key[0], key[1]);
        held.delete(code);
      }
    }
    const text = (ev.clipboardData.getData('text/plain') || '').replace(/\r\n?/g, '\n');
    for (const c of text) {
      typeChar(c);
      if (outbox.length >= MAX_MESSAGE) flush();
    }
    flush();
  });

  // ==== A touch screen: the device's keyboard and a row of PC keys ================
  // The device's keyboard types into an input field; what it adds there is
  // typed to the program key by key, what it takes away as Backspace. The
  // field keeps one blank, so that a Backspace always has something to
  // take. Ctrl of the row stays down for the next key. A tap on ALT is the
  // lone ALT that opens the option bar, and ALT stays down for the next
  // character typed (ALT X, ALT and a group's letter); the row's own keys
  // go without it, as on the bar they must (ALT+Esc is no Esc).
  const typeEl = $('type'), keysEl = $('keys'), fullEl = $('full');
  const BLANK = ' ';
  let fieldTyped = BLANK, composing = false;
  const sticky = {ctrl: null, alt: null};  // their buttons while down for the next key

  function withModifiers(fn, alt = true) {
    const mods = [];
    if (sticky.ctrl) mods.push(SCAN.ControlLeft[0]);
    if (sticky.alt && alt) mods.push(SCAN.AltLeft[0]);
    for (const m of mods) press(m, false, -1);
    fn(mods.length > 0);
    for (const m of mods.reverse()) release(m, false);
    for (const k of ['ctrl', 'alt']) {
      if (sticky[k]) sticky[k].setAttribute('aria-pressed', 'false');
      sticky[k] = null;
    }
    flush();
  }
  function tap(scan, ext, alt = true) {
    withModifiers(() => {
      press(scan, ext, -1);
      release(scan, ext);
    }, alt);
  }
  // A character as the device's keyboard typed it: by its US key, with
  // its byte unless a Ctrl or ALT of the row makes it a command.
  function typeChar(c) {
    if (c === '\n') return tap(SCAN.Enter[0], false);
    const ch = cp437(c);
    if (ch < 0) return;
    const scan = US[c] || 0;
    withModifiers((command) => {
      if (command && scan !== 0) press(scan, false, -1);
      else press(scan, false, ch);
      if (scan !== 0) release(scan, false);
    });
  }
  function syncField() {
    const v = typeEl.value;
    let same = 0;
    while (same < v.length && same < fieldTyped.length && v[same] === fieldTyped[same]) ++same;
    for (let k = fieldTyped.length; k > same; --k) tap(SCAN.Backspace[0], false);
    for (const c of v.slice(same)) typeChar(c);
    fieldTyped = v;
    if (!composing && v !== BLANK) {
      typeEl.value = fieldTyped = BLANK;
    }
  }
  typeEl.value = BLANK;
  typeEl.addEventListener('input', () => { if (!ended) syncField(); });
  typeEl.addEventListener('compositionstart', () => { composing = true; });
  typeEl.addEventListener('compositionend', () => {
    composing = false;
    if (!ended) syncField();
  });
  // Keys of the device's keyboard that come as keys without a key code.
  const NAMED = {};
  for (const k of ['Enter', 'Backspace', 'Tab', 'Escape', 'ArrowUp', 'ArrowDown', 'ArrowLeft',
                   'ArrowRight', 'Delete']) NAMED[k] = SCAN[k];
  typeEl.addEventListener('keydown', (ev) => {
    const key = NAMED[ev.key];
    if (ended || ev.code !== '' || key === undefined || ev.isComposing) return;
    ev.preventDefault();
    tap(key[0], !!key[1]);
  });

  const ROW_KEYS = [
    ['Esc', ...SCAN.Escape], ['ALT', 'alt'], ['Ctrl', 'ctrl'], ['Tab', ...SCAN.Tab],
    ['\u2190', ...SCAN.ArrowLeft, 'Left'], ['\u2191', ...SCAN.ArrowUp, 'Up'],
    ['\u2193', ...SCAN.ArrowDown, 'Down'], ['\u2192', ...SCAN.ArrowRight, 'Right'],
    ...Array.from({length: 10}, (_, i) => ['F' + (i + 1), ...SCAN['F' + (i + 1)]]),
    ['\u2328', 'keyboard', false, 'Keyboard'],
  ];
  for (const [label, what, ext, name] of ROW_KEYS) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.dataset.key = name || label;
    if (name) b.setAttribute('aria-label', name);
    if (what === 'alt' || what === 'ctrl') b.setAttribute('aria-pressed', 'false');
    // The field keeps the focus, and the device's keyboard stays up.
    b.addEventListener('mousedown', (ev) => ev.preventDefault());
    b.addEventListener('click', () => {
      if (ended) return;
      if (what === 'keyboard') {
        typeEl.focus();
      } else if (what === 'alt' || what === 'ctrl') {
        const down = sticky[what] === null;
        sticky[what] = down ? b : null;
        b.setAttribute('aria-pressed', String(down));
        if (what === 'alt' && down) {
          press(SCAN.AltLeft[0], false, -1);  // the lone ALT
          release(SCAN.AltLeft[0], false);
          flush();
        }
      } else {
        tap(what, !!ext, false);
      }
    });
    keysEl.appendChild(b);
  }
  if (touch) {
    document.body.classList.add('touch');
    keysEl.hidden = false;
    keysEl.appendChild(fullEl);
    canvas.addEventListener('click', () => typeEl.focus());
  }

  // ==== The pointer: the mouse and touch ==========================================
  // The cell under the pointer goes to the program with the buttons held and
  // the wheel's steps, whenever one of them changes. Shift and a drag with
  // the left button selects the screen's cells instead (lines; with Ctrl
  // too, a rectangle), shown inverted; on release their text is copied as
  // Unicode, and the program sees nothing of it. On a touch screen a tap
  // is a click (a press and a release), a touch that moves at once a drag,
  // and a long press, then a drag, selects lines.
  const LONG_PRESS_MS = 500;  // a touch held so long without moving selects
  const TAP_SLOP_PX = 10;     // a touch that moves less is still a tap or a long press
  const WHEEL_STEP = [100, 3, 1];  // a step of the wheel in pixels, lines, pages (deltaMode)
  let ptr = {row: -1, col: -1, buttons: 0};  // as last sent
  let sel = null;         // the selection shown: {r0, c0, r1, c1, rect}; null: none
  let selecting = false;  // a drag selects now
  let wheelRest = 0;      // a touchpad's turn not yet a whole step, as a fraction of one
  let touchAt = null;     // the touch down: {id, x, y, row, col, timer, drag}

  // The cell under a pointer event, [row, col]; off the screen [-1, -1], or
  // with `clamp` the nearest cell.
  function cellAt(ev, clamp) {
    const r = canvas.getBoundingClientRect();
    let row = Math.floor((ev.clientY - r.top) / r.height * ROWS);
    let col = Math.floor((ev.clientX - r.left) / r.width * COLS);
    if (clamp) return [Math.min(ROWS - 1, Math.max(0, row)), Math.min(COLS - 1, Math.max(0, col))];
    return row >= 0 && row < ROWS && col >= 0 && col < COLS ? [row, col] : [-1, -1];
  }
  function pointerTo(row, col, buttons, wheel = 0) {
    if (row === ptr.row && col === ptr.col && buttons === ptr.buttons && wheel === 0) return;
    ptr = {row, col, buttons};
    send([0x4d, row < 0 ? 255 : row, col < 0 ? 255 : col, buttons & 7, wheel & 0xff]);
    flush();
  }

  // The columns of row r in selection s, [first, last] (first > last: none).
  function selColumns(s, r) {
    if (s.rect) {
      if (r < Math.min(s.r0, s.r1) || r > Math.max(s.r0, s.r1)) return [1, 0];
      return [Math.min(s.c0, s.c1), Math.max(s.c0, s.c1)];
    }
    let [r0, c0, r1, c1] = [s.r0, s.c0, s.r1, s.c1];
    if (r0 > r1 || (r0 === r1 && c0 > c1)) [r0, c0, r1, c1] = [r1, c1, r0, c0];
    if (r < r0 || r > r1) return [1, 0];
    return [r === r0 ? c0 : 0, r === r1 ? c1 : COLS - 1];
  }
  function selContains(s, r, c) {
    const [first, last] = selColumns(s, r);
    return c >= first && c <= last;
  }
  // A selected cell: its colours swapped (intensity and blink dropped); one
  // colour on both, light grey and black.
  function invertCell(cell) {
    const fg = cell >> 8 & 7, bg = cell >> 12 & 7;
    const attr = fg === bg ? (bg === 7 ? 0x07 : 0x70) : fg << 4 | bg;
    return attr << 8 | (cell & 0xff);
  }
  // Its text: each row's characters in Unicode, trailing blanks cut, the
  // rows joined by newlines.
  function selectionText(s) {
    const rows = [];
    for (let r = Math.min(s.r0, s.r1); r <= Math.max(s.r0, s.r1); ++r) {
      const [first, last] = selColumns(s, r);
      let t = '';
      for (let c = first; c <= last; ++c) t += UNICODE[cells[r * COLS + c] & 0xff];
      rows.push(t.replace(/ +$/, "")); 
    }
    return rows.join('\n');
  }
  // The text goes to the clipboard: through a copy event where the page may
  // (during a click or a touch), else through the clipboard's interface
  // (pages served over https or from this machine).
  let copying = null;
  document.addEventListener('copy', (ev) => {
    if (copying === null) return;
    ev.clipboardData.setData('text/plain', copying);
    ev.preventDefault();
  });
  function copy(text) {
    copying = text;
    let done = false;
    try { done = document.execCommand('copy'); } catch (e) { /* not allowed here */ }
    copying = null;
    if (!done && navigator.clipboard) navigator.clipboard.writeText(text).catch(() => {});
  }

  function beginSelection(row, col, rect) {
    selecting = true;
    sel = {r0: row, c0: col, r1: row, c1: col, rect};
  }
  function extendSelection(ev) {
    const [row, col] = cellAt(ev, true);
    sel.r1 = row;
    sel.c1 = col;
  }
  // The drag ends: its text is copied; one that never left its cell
  // selected nothing.
  function endSelection(ev) {
    extendSelection(ev);
    selecting = false;
    if (sel.r0 === sel.r1 && sel.c0 === sel.c1) {
      sel = null;
    } else {
      copy(selectionText(sel));
    }
  }
  // The page lost the pointer (the keyboard's focus went, the connection):
  // the program has let go of its buttons (see releaseAll).
  function pointerLost() {
    ptr = {row: -1, col: -1, buttons: 0};
    if (selecting) [selecting, sel] = [false, null];
    if (touchAt !== null) clearTimeout(touchAt.timer);
    touchAt = null;
  }

  const isTouch = (ev) => ev.pointerType === 'touch';
  canvas.addEventListener('pointerdown', (ev) => {
    if (ended) return;
    if (!isTouch(ev)) {
      canvas.setPointerCapture(ev.pointerId);
      sel = null;
      const [row, col] = cellAt(ev, true);
      if (ev.button === 0 && ev.shiftKey && ptr.buttons === 0 && !ev.altKey) {
        ev.preventDefault();
        beginSelection(row, col, ev.ctrlKey);
        return;
      }
      if (!selecting) pointerTo(...cellAt(ev, false), ev.buttons & 7);
      return;
    }
    if (touchAt !== null) return;  // one finger at a time
    sel = null;
    const [row, col] = cellAt(ev, true);
    touchAt = {id: ev.pointerId, x: ev.clientX, y: ev.clientY, row, col, drag: false,
               timer: setTimeout(() => {
                 if (touchAt === null || touchAt.drag) return;
                 beginSelection(touchAt.row, touchAt.col, false);
                 if (navigator.vibrate) navigator.vibrate(15);
               }, LONG_PRESS_MS)};
  });
  canvas.addEventListener('pointermove', (ev) => {
    if (ended) return;
    if (selecting) {
      extendSelection(ev);
      return;
    }
    if (!isTouch(ev)) {
      pointerTo(...cellAt(ev, false), ev.buttons & 7);
      return;
    }
    if (touchAt === null || ev.pointerId !== touchAt.id) return;
    if (!touchAt.drag) {
      if (Math.hypot(ev.clientX - touchAt.x, ev.clientY - touchAt.y) < TAP_SLOP_PX) return;
      // It moved at once: a drag, pressed where it began.
      touchAt.drag = true;
      clearTimeout(touchAt.timer);
      pointerTo(touchAt.row, touchAt.col, 1);
    }
    pointerTo(...cellAt(ev, false), 1);
  });
  const pointerUp = (ev) => {
    if (ended) return;
    if (isTouch(ev) && (touchAt === null || ev.pointerId !== touchAt.id)) return;
    const cancelled = ev.type === 'pointercancel';
    if (selecting) {
      if (cancelled) {
        [selecting, sel] = [false, null];
      } else if (isTouch(ev) || ev.button === 0) {
        endSelection(ev);
      }
    } else if (!isTouch(ev)) {
      pointerTo(...(cancelled ? [-1, -1] : cellAt(ev, false)), cancelled ? 0 : ev.buttons & 7);
    } else if (touchAt.drag || cancelled) {
      pointerTo(...(cancelled ? [-1, -1] : cellAt(ev, false)), 0);
    } else {
      // A tap: a click where it touched.
      pointerTo(touchAt.row, touchAt.col, 1);
      pointerTo(touchAt.row, touchAt.col, 0);
    }
    if (isTouch(ev)) {
      clearTimeout(touchAt.timer);
      touchAt = null;
    }
  };
  canvas.addEventListener('pointerup', pointerUp);
  canvas.addEventListener('pointercancel', pointerUp);
  canvas.addEventListener('pointerleave', (ev) => {
    if (!ended && !isTouch(ev) && !selecting && ptr.buttons === 0) pointerTo(-1, -1, 0);
  });
  canvas.addEventListener('wheel', (ev) => {
    ev.preventDefault();
    if (ended || selecting) return;
    // Away from the user (the page scrolling up) is a positive step. A
    // wheel's notch (half a step or more: browsers differ) is at least one
    // step; a touchpad's small turns add up.
    const turn = -ev.deltaY / (WHEEL_STEP[ev.deltaMode] || 1);
    let steps;
    if (Math.abs(turn) >= 0.5) {
      steps = Math.sign(turn) * Math.max(1, Math.round(Math.abs(turn)));
      wheelRest = 0;
    } else {
      wheelRest += turn;
      steps = Math.trunc(wheelRest);
      wheelRest -= steps;
    }
    steps = Math.max(-127, Math.min(127, steps));
    if (steps !== 0) pointerTo(...cellAt(ev, false), ptr.buttons, steps);
  }, {passive: false});
  // The right button is the program's, and a long press no menu.
  canvas.addEventListener('contextmenu', (ev) => ev.preventDefault());
  // A key other than a modifier takes the selection shown away.
  window.addEventListener('keydown', (ev) => {
    if (!selecting && !MODIFIERS.has(ev.code)) sel = null;
  }, true);

  // ==== Full screen =============================================================
  // In full screen the keyboard is locked where the browser can, so that
  // Ctrl+W, Alt+Tab and the like reach the program (a long Esc leaves).
  fullEl.hidden = !document.fullscreenEnabled;
  fullEl.addEventListener('mousedown', (ev) => ev.preventDefault());
  fullEl.addEventListener('click', () => {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else {
      document.documentElement.requestFullscreen({navigationUI: 'hide'}).then(() => {
        if (navigator.keyboard && navigator.keyboard.lock) return navigator.keyboard.lock();
      }).catch(() => {});
    }
    (touch ? typeEl : canvas).focus();
  });
  document.addEventListener('fullscreenchange', () => {
    if (!document.fullscreenElement && navigator.keyboard && navigator.keyboard.unlock)
      navigator.keyboard.unlock();
    fullEl.setAttribute('aria-label', document.fullscreenElement ? 'Leave full screen' : 'Full screen');
    fit();
  });

  window.addEventListener('resize', fit);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', fit);
  canvas.addEventListener('mousedown', () => canvas.focus());
  canvas.focus();
  fit();
  // The glyphs and colours came with the page (the G message, base64), so
  // the connection need not bring them.
  const glyphsEl = $('glyphs');
  if (glyphsEl !== null && /^[A-Za-z0-9+/]+=*$/.test(glyphsEl.content)) {
    takeGlyphs(Uint8Array.from(atob(glyphsEl.content), (c) => c.charCodeAt(0)));
    wsUrl.searchParams.set('glyphs', '0');
  }
  connect();
  requestAnimationFrame(render);

  // For tests and the curious: the screen as the page has it.
  window.zemScreen = () => ({cells: Array.from(cells), mode, row: curRow, col: curCol, ended,
                             note: note.hidden ? '' : noteText.textContent,
                             selection: sel === null ? '' : selectionText(sel),
                             protocol: ws ? ws.protocol : ''});
})();
