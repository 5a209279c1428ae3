// The frame renderer: PC cells to terminal bytes, changed cells only.
#include "zem/console/terminal/render.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "zem/console/cp437.h"
#include "zem/console/vga_palette.h"

namespace zem {
namespace {

// A cell as it looks: glyph byte (bits 0-7), foreground (8-11), background
// (12-14), blink (15), and bit 16 for a blank, whose foreground and blink
// cannot be seen and are left 0.
constexpr std::uint32_t kBlank = 0x10000;
constexpr std::uint32_t kUnknown = 0xFFFFFFFF;

inline std::uint32_t look(Cell c) {
  std::uint32_t ch = c & 0xFF, a = c >> 8;
  std::uint32_t bg = (a >> 4) & 7;
  if (ch == 0x00 || ch == 0x20 || ch == 0xFF) return kBlank | 0x20 | bg << 12;
  return ch | (a & 0x0F) << 8 | bg << 12 | (a & 0x80) << 8;
}

// The glyphs the DEC special graphics set draws, exactly or nearest: a
// double line as a single one, shades and blocks as its checkerboard.
struct DecGlyph {
  std::uint8_t byte;
  char dec;
};
constexpr DecGlyph kDecGlyphs[] = {
    {0x04, '`'}, {0x07, '~'}, {0x1C, 'm'}, {0x9C, '}'}, {0xB0, 'a'}, {0xB1, 'a'}, {0xB2, 'a'},
    {0xB3, 'x'}, {0xB4, 'u'}, {0xB5, 'u'}, {0xB6, 'u'}, {0xB7, 'k'}, {0xB8, 'k'}, {0xB9, 'u'},
    {0xBA, 'x'}, {0xBB, 'k'}, {0xBC, 'j'}, {0xBD, 'j'}, {0xBE, 'j'}, {0xBF, 'k'}, {0xC0, 'm'},
    {0xC1, 'v'}, {0xC2, 'w'}, {0xC3, 't'}, {0xC4, 'q'}, {0xC5, 'n'}, {0xC6, 't'}, {0xC7, 't'},
    {0xC8, 'm'}, {0xC9, 'l'}, {0xCA, 'v'}, {0xCB, 'w'}, {0xCC, 't'}, {0xCD, 'q'}, {0xCE, 'n'},
    {0xCF, 'v'}, {0xD0, 'v'}, {0xD1, 'w'}, {0xD2, 'w'}, {0xD3, 'm'}, {0xD4, 'm'}, {0xD5, 'l'},
    {0xD6, 'l'}, {0xD7, 'n'}, {0xD8, 'n'}, {0xD9, 'j'}, {0xDA, 'l'}, {0xDB, 'a'}, {0xDC, 'a'},
    {0xDD, 'a'}, {0xDE, 'a'}, {0xDF, 'a'}, {0xE3, '{'}, {0xF1, 'g'}, {0xF2, 'z'}, {0xF3, 'y'},
    {0xF8, 'f'}, {0xF9, '~'}, {0xFA, '~'},
};
// The nearest ASCII character of the glyphs of bytes 0..31 and 128..255,
// for those neither the terminal's set nor DEC graphics draw.
constexpr char kNearestLow[] = " oo*`**.#o#o+dd*><|!PS_|^v><L-^v";
constexpr char kNearestHigh[] =
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--%%!<>###|++++++|+++++"
    "++++-+++++++-++++++++++++++#####aBGpSsutFOOd8fen=+><()/~o..vn2# ";
static_assert(sizeof kNearestLow == 33 && sizeof kNearestHigh == 129);

// Every glyph in one character set; blanks (0, 32, 255) as a plain space.
struct Glyphs {
  char bytes[256][4];
  std::uint8_t len[256];
  // Drawn from the DEC graphics set (1), from ASCII (0), or from either
  // (2: the byte is below 0x5F, where the two sets agree).
  std::uint8_t dec[256];
  explicit Glyphs(TtyCharset cs) {
    for (int b = 0; b < 256; ++b) {
      std::uint8_t byte = b == 0 || b == 0xFF ? 0x20 : static_cast<std::uint8_t>(b);
      dec[b] = cs == TtyCharset::Utf8 ? 2 : 0;  // UTF-8 never switches
      if (cs == TtyCharset::Utf8) {
        std::string s;
        cp437_append_utf8(byte, s);
        len[b] = static_cast<std::uint8_t>(s.size());
        std::memcpy(bytes[b], s.data(), s.size());
        continue;
      }
      char32_t u = cp437_to_unicode(byte);
      int out = -1;
      if (u >= 0x20 && u < 0x7F) out = static_cast<int>(u);
      if (out < 0 && cs == TtyCharset::Latin1 && u >= 0xA0 && u <= 0xFF) out = static_cast<int>(u);
      for (const DecGlyph& d : kDecGlyphs) {
        if (out < 0 && d.byte == byte) {
          out = d.dec;
          dec[b] = 1;
        }
      }
      if (out < 0)
        out = byte < 0x20 ? kNearestLow[byte] : byte == 0x7F ? '^' : kNearestHigh[byte - 0x80];
      if (!dec[b] && out < 0x5F) dec[b] = 2;
      bytes[b][0] = static_cast<char>(out);
      len[b] = 1;
    }
  }
};
const Glyphs& glyphs(TtyCharset cs) {
  static const Glyphs utf8(TtyCharset::Utf8), latin1(TtyCharset::Latin1), ascii(TtyCharset::Ascii);
  return cs == TtyCharset::Utf8 ? utf8 : cs == TtyCharset::Latin1 ? latin1 : ascii;
}

// Switches the DEC graphics set on or off for glyph `ch` (dec: 1 on, 0 off,
// -1 unknown).
void switch_set(const Glyphs& g, std::uint8_t ch, std::string& out, int& dec) {
  if (g.dec[ch] == 2 || g.dec[ch] == dec) return;
  out += g.dec[ch] ? "\x1b(0" : "\x1b(B";
  dec = g.dec[ch];
}

// ANSI order swaps red and blue.
constexpr int ansi_of(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

void append_num(std::string& s, int n) {
  char buf[12];
  int i = 0;
  do {
    buf[i++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (i > 0) s += buf[--i];
}

// SGR parameters of a colour.
void colour_param(std::string& s, bool fg, int pc, bool truecolour) {
  if (truecolour) {
    s += fg ? "38;2;" : "48;2;";
    append_num(s, static_cast<int>(kVgaPalette[pc] >> 16));
    s += ';';
    append_num(s, static_cast<int>((kVgaPalette[pc] >> 8) & 0xFF));
    s += ';';
    append_num(s, static_cast<int>(kVgaPalette[pc] & 0xFF));
  } else if (fg) {
    append_num(s, ((pc & 8) ? 90 : 30) + ansi_of(pc & 7));
  } else {
    append_num(s, 40 + ansi_of(pc & 7));
  }
}

// ESC [ n X with n left out when 1.
void csi_n(std::string& s, int n, char final_byte) {
  s += "\x1b[";
  if (n != 1) append_num(s, n);
  s += final_byte;
}

}  // namespace

void tty_append_glyph(TtyCharset cs, std::uint8_t ch, std::string& out, bool& dec) {
  const Glyphs& g = glyphs(cs);
  int on = dec ? 1 : 0;
  switch_set(g, ch, out, on);
  dec = on == 1;
  out.append(g.bytes[ch], g.len[ch]);
}

TtyRenderer::TtyRenderer() {
  for (auto& k : shown_) k = look(0x0720);
  invalidate();
}

void TtyRenderer::set_mono(bool on) {
  if (on == mono_) return;
  mono_ = on;
  looks_known_ = false;  // the cells look otherwise now
  invalidate();
}

void TtyRenderer::set_charset(TtyCharset cs) {
  if (cs == charset_) return;
  charset_ = cs;
  invalidate();
}

// The monochrome adapter's looks: foreground 0 on background 7 is
// reverse, foreground 0 otherwise shows nothing, foreground 1 is
// underlined; any other background is black; bit 3 brightens, bit 7 blinks.
// Each becomes one attribute (7, 15, 1, 9, or 0x70 in reverse).
std::uint32_t TtyRenderer::key_of(Cell c) const {
  if (mono_) {
    std::uint8_t a = static_cast<std::uint8_t>(c >> 8);
    int fg = a & 7, bg = a >> 4 & 7;
    if (fg == 0 && bg != 7) return kBlank | 0x20;
    int m = fg == 0 ? 0x70 | (a & 0x80) : (a & 0x88) | (fg == 1 ? 1 : 7);
    // The adapter underlines a blank as any other glyph (an input field
    // shows its width so): such a blank is a space written, not erased.
    std::uint32_t ch = c & 0xFF;
    if (fg == 1 && (ch == 0x00 || ch == 0x20 || ch == 0xFF))
      return 0x20 | static_cast<std::uint32_t>(m & 0x0F) << 8 | static_cast<std::uint32_t>(m & 0x80) << 8;
    c = static_cast<Cell>(m << 8 | (c & 0xFF));
  }
  return look(c);
}

void TtyRenderer::invalidate() {
  valid_ = false;
  forget_cursor();
}

void TtyRenderer::forget_cursor() {
  cur_row_ = cur_col_ = -1;
  cursor_shown_ = -1;
  pen_.fg = pen_.bg = 255;  // unknown: the next cell sets everything it needs
  dec_ = -1;
}

// Monochrome: the attributes of the look (bold, underline, blink, reverse)
// in one SGR from a reset. A blank shows only whether it is reversed: it
// keeps a bold or blink it finds outside reverse, never an underline (an
// underlined blank is no blank here: key_of makes it a space).
void TtyRenderer::mono_pen_bytes(const Pen& from, std::uint32_t key, std::string& out,
                                 Pen& to) const {
  std::uint8_t bg = (key >> 12) & 7;
  to = from;
  to.bg = bg;
  if (key & kBlank) {
    bool known = from.fg != 255;
    to.fg = bg == 7 ? 0 : static_cast<std::uint8_t>(known ? (from.fg & 8) | 7 : 7);
    to.blink = bg != 7 && known && from.blink;
  } else {
    to.fg = (key >> 8) & 15;
    to.blink = (key >> 15) & 1;
  }
  if (to.fg == from.fg && to.bg == from.bg && to.blink == from.blink) return;
  out += "\x1b[0";
  if (to.fg & 8) out += ";1";
  if ((to.fg & 7) == 1) out += ";4";
  if (to.blink) out += ";5";
  if (to.bg == 7) out += ";7";
  out += 'm';
}

void TtyRenderer::pen_bytes(const Pen& from, std::uint32_t key, std::string& out, Pen& to) const {
  if (mono_) {
    mono_pen_bytes(from, key, out, to);
    return;
  }
  to = from;
  std::uint8_t fg = (key >> 8) & 15, bg = (key >> 12) & 7;
  bool blink = (key >> 15) & 1, blank = key & kBlank;
  std::size_t start = out.size();
  out += "\x1b[";
  std::size_t params = out.size();
  auto sep = [&] {
    if (out.size() > params) out += ';';
  };
  if (!blank && from.fg != fg) {
    sep();
    colour_param(out, true, fg, truecolour_);
    to.fg = fg;
  }
  if (from.bg != bg) {
    sep();
    colour_param(out, false, bg, truecolour_);
    to.bg = bg;
  }
  if (!blank && (from.blink != blink || from.fg == 255)) {
    sep();
    out += blink ? "5" : "25";
    to.blink = blink;
  }
  if (out.size() == params)
    out.resize(start);
  else
    out += 'm';
}

std::size_t TtyRenderer::pen_cost(const Pen& from, std::uint32_t key) const {
  std::string s;
  Pen to;
  pen_bytes(from, key, s, to);
  return s.size();
}

void TtyRenderer::set_pen(std::uint32_t key, std::string& out) {
  Pen to;
  std::size_t before = out.size();
  pen_bytes(pen_, key, out, to);
  pen_ = to;
  if (out.size() != before) ++pen_changes_;
}

void TtyRenderer::put(std::uint32_t key, std::string& out) {
  set_pen(key, out);
  const Glyphs& g = glyphs(charset_);
  std::uint8_t ch = key & 0xFF;
  switch_set(g, ch, out, dec_);
  out.append(g.bytes[ch], g.len[ch]);
  cur_col_ = cur_col_ >= 0 && cur_col_ < 79 ? cur_col_ + 1 : -1;  // at the last column: unsure
}

std::size_t TtyRenderer::rewrite_cost(int r, int from, int c, const std::uint32_t* want,
                                      std::size_t limit, Pen& p) const {
  const Glyphs& g = glyphs(charset_);
  std::size_t cost = 0;
  std::string s;
  for (int x = from; x < c; ++x) {
    std::uint32_t k = want[r * 80 + x];
    Pen to;
    s.clear();
    pen_bytes(p, k, s, to);
    cost += s.size() + g.len[k & 0xFF];
    if (cost > limit) return SIZE_MAX;
    p = to;
  }
  return cost;
}

void TtyRenderer::move(int r, int c, const std::uint32_t* want, std::string& out,
                       std::uint32_t next) {
  if (r == cur_row_ && c == cur_col_) return;
  std::string best;
  // Absolute (a missing parameter counts as 1).
  best += "\x1b[";
  if (r != 0) append_num(best, r + 1);
  if (c != 0) {
    best += ';';
    append_num(best, c + 1);
  }
  best += 'H';
  int rewrite_from = -1;  // the horizontal part rewrites cells from this column
  if (cur_row_ >= 0) {
    // Relative: a vertical part and a horizontal part, each the shortest
    // form. A line feed (the console turns output processing off) moves one
    // down and keeps the column; it never scrolls, the target being on the
    // screen.
    std::string v;
    int dr = r - cur_row_;
    if (dr != 0) {
      std::string vpa = "\x1b[";
      append_num(vpa, r + 1);
      vpa += 'd';
      if (dr > 0 && dr <= 3)
        v.assign(static_cast<std::size_t>(dr), '\n');
      else
        csi_n(v, dr > 0 ? dr : -dr, dr > 0 ? 'B' : 'A');
      if (vpa.size() < v.size()) v = vpa;
    }
    std::string h;
    long h_cost = 0;  // less than nothing when the next cell's colour gets cheaper
    if (c != cur_col_) {
      h = "\x1b[";
      if (c != 0) append_num(h, c + 1);
      h += 'G';
      std::string cr = "\r";
      if (c != 0) csi_n(cr, c, 'C');
      if (cr.size() < h.size()) h = cr;
      if (cur_col_ >= 0) {
        std::string rel;
        int n = c > cur_col_ ? c - cur_col_ : cur_col_ - c;
        csi_n(rel, n, c > cur_col_ ? 'C' : 'D');
        if (rel.size() < h.size()) h = rel;
        // A few columns back: backspaces, a byte each (autowrap is off, so
        // none starts from a pending wrap).
        if (c < cur_col_ && static_cast<std::size_t>(n) < h.size())
          h.assign(static_cast<std::size_t>(n), '\b');
      }
      h_cost = static_cast<long>(h.size());
      // Writing the cells in between again, when they are few and cheap,
      // counting the colour change the next cell then needs.
      std::size_t after = next == kUnknown ? 0 : pen_cost(pen_, next);
      std::size_t limit = h.size() + after;
      auto try_rewrite = [&](int from, std::size_t lead) {
        if (from < 0 || from >= c || c - from > 8 || lead >= limit) return;
        Pen p = pen_;
        std::size_t cost = rewrite_cost(r, from, c, want, limit - lead, p);
        if (cost == SIZE_MAX) return;
        cost += lead + (next == kUnknown ? 0 : pen_cost(p, next));
        if (cost < limit || (cost == limit && lead == 0)) {
          limit = cost;
          rewrite_from = from;
          h_cost = static_cast<long>(cost) - static_cast<long>(after);
          h.clear();
          if (lead == 1) h += '\r';
        }
      };
      try_rewrite(cur_col_, 0);
      if (c <= 8 && cur_col_ != 0) try_rewrite(0, 1);
    }
    long rel_cost = static_cast<long>(v.size()) + h_cost, abs_cost = static_cast<long>(best.size());
    if (rel_cost < abs_cost || (rewrite_from >= 0 && rel_cost <= abs_cost)) {
      out += v;
      out += h;
      cur_row_ = r;
      if (rewrite_from >= 0) {
        cur_col_ = rewrite_from;
        for (int x = rewrite_from; x < c; ++x) {
          std::uint32_t k = want[r * 80 + x];
          put(k, out);
          mark(r * 80 + x, k);
        }
      }
      cur_col_ = c;
      return;
    }
  }
  out += best;
  cur_row_ = r;
  cur_col_ = c;
}

TtyRenderer::State TtyRenderer::state() const {
  State s;
  s.pen = pen_;
  s.row = cur_row_;
  s.col = cur_col_;
  s.dec = dec_;
  s.drawn = drawn_;
  return s;
}

void TtyRenderer::set_state(const State& s) {
  pen_ = s.pen;
  cur_row_ = s.row;
  cur_col_ = s.col;
  dec_ = s.dec;
  drawn_ = s.drawn;
}

void TtyRenderer::shift_rows(const std::uint32_t* want, std::uint32_t rows, std::string& out) {
  // Cells a shift must bring into place, beyond those it spoils, to be made:
  // its move and CSI cost about as much as writing that many again.
  constexpr int kMinGain = 8;
  constexpr int kMaxShift = 2;
  if (mono_ || columns_ != 80) return;
  for (int r = 0; r < 25; ++r) {
    if (!(rows >> r & 1)) continue;
    const int base = r * 80;
    int f = 0;
    while (f < 80 && want[base + f] == shown_[base + f]) ++f;
    int wrong = 0;
    for (int x = f; x < 80; ++x) wrong += want[base + x] != shown_[base + x];
    if (wrong < kMinGain) continue;
    int best_gain = 0, best_k = 0;
    bool best_insert = false;
    std::uint32_t best_fill = kUnknown;
    for (int k = 1; k <= kMaxShift; ++k) {
      for (bool insert : {true, false}) {
        // The blanks it brings in take the pen's background: a blank of
        // the row where they come, when it wants one there.
        std::uint32_t fill = want[base + (insert ? f : 79)];
        if (!(fill & kBlank)) fill = kUnknown;
        int now = 0;
        for (int x = f; x < 80; ++x) {
          int from = insert ? x - k : x + k;
          std::uint32_t s = (insert ? from < f : from > 79) ? fill : shown_[base + from];
          now += want[base + x] != s || s == kUnknown;
        }
        if (wrong - now > best_gain) {
          best_gain = wrong - now;
          best_k = k;
          best_insert = insert;
          best_fill = fill;
        }
      }
    }
    if (best_gain < kMinGain) continue;
    move(r, f, want, out);
    if (best_fill != kUnknown) set_pen(best_fill, out);
    csi_n(out, best_k, best_insert ? '@' : 'P');  // ICH, DCH: the cursor stays
    std::uint32_t row[80];
    for (int x = 0; x < 80; ++x) {
      int from = x < f ? x : best_insert ? x - best_k : x + best_k;
      row[x] = x < f                                  ? shown_[base + x]
               : (best_insert ? from < f : from > 79) ? best_fill
                                                      : shown_[base + from];
    }
    std::memcpy(shown_ + base, row, sizeof row);
  }
}

int TtyRenderer::draw_cell(int r, int c, const std::uint32_t* want, std::string& out) {
  const int base = r * 80;
  std::uint32_t k = want[base + c];
  // A reversed blank of the monochrome looks is written: terminals erase
  // without the reverse attribute.
  if ((k & kBlank) && !(mono_ && ((k >> 12) & 7) == 7)) {
    // A run of like blanks: erase it when that is cheaper than spaces.
    int last = c;
    for (int e = c; e < 80 && want[base + e] == k; ++e) {
      if (pending(want, base + e)) last = e;
    }
    int n = last - c + 1;
    bool later = false;
    for (int j = last + 1; j < 80 && !later; ++j) later = pending(want, base + j);
    std::size_t ech = 3 + (n >= 10 ? 2 : 1) + (later ? 3 + (n >= 10 ? 2 : 1) : 0);
    if (ech < static_cast<std::size_t>(n)) {
      move(r, c, want, out, k);
      set_pen(k, out);
      csi_n(out, n, 'X');
      for (int j = c; j <= last; ++j) mark(base + j, k);
      return last + 1;
    }
  }
  move(r, c, want, out, k);
  put(k, out);
  mark(base + c, k);
  cur_row_ = r;
  return c + 1;
}

bool TtyRenderer::draw(const std::uint32_t* want, int lo, int hi, std::uint32_t rows,
                       std::uint8_t row, std::uint8_t col, bool grouped, std::string& out) {
  if (!grouped) {
    for (int r = lo / 80; r <= (hi - 1) / 80; ++r) {
      if (!(rows >> r & 1)) continue;
      for (int c = 0; c < 80;) {
        if (!pending(want, r * 80 + c))
          ++c;
        else
          c = draw_cell(r, c, want, out);
      }
    }
  } else {
    // All cells of one colour (a blank's: its background), then the next
    // colour, the one cheapest to change to first (ties: the first seen).
    constexpr std::uint32_t kColour = kBlank | 0xFF00;
    for (int round = 0;; ++round) {
      if (round == 16) return false;  // too many colours to gain anything
      std::uint32_t pick = kUnknown;
      std::size_t pick_cost = SIZE_MAX;
      std::uint32_t seen[16];
      int n_seen = 0;
      for (int i = lo; i < hi && n_seen < 16; ++i) {
        std::uint32_t k = want[i];
        if (!pending(want, i)) continue;
        bool dup = false;
        for (int j = 0; j < n_seen && !dup; ++j) dup = seen[j] == (k & kColour);
        if (!dup) seen[n_seen++] = k & kColour;
      }
      for (int j = 0; j < n_seen; ++j) {
        // Blanks wait for the glyphs of their background, which show them too.
        bool later = false;
        for (int m = 0; m < n_seen && (seen[j] & kBlank) && !later; ++m)
          later = !(seen[m] & kBlank) && ((seen[m] ^ seen[j]) & 0x7000) == 0;
        if (later) continue;
        std::size_t cost = pen_cost(pen_, seen[j]);
        if (cost < pick_cost) {
          pick_cost = cost;
          pick = seen[j];
        }
      }
      if (pick == kUnknown) break;
      // Blanks of the same background come along: that colour shows them.
      auto in_pick = [&](std::uint32_t k) {
        return (k & kColour) == pick ||
               ((k & kBlank) && !(pick & kBlank) && ((k ^ pick) & 0x7000) == 0);
      };
      for (int i = lo; i < hi;) {
        if (!pending(want, i) || !in_pick(want[i]))
          ++i;
        else
          i = i / 80 * 80 + draw_cell(i / 80, i % 80, want, out);
      }
    }
  }
  if (row < 25 && col < 80) move(row, col, want, out);
  return true;
}

void TtyRenderer::take(const Cell* cells, const FrameRun* runs, int n, std::uint32_t* want,
                       std::uint32_t& rows) {
  if (runs == nullptr || !looks_known_) {
    for (int i = 0; i < kScreenCells; ++i) want[i] = key_of(cells[i]);
    rows = (1u << 25) - 1;
    looks_known_ = true;
    return;
  }
  std::memcpy(want, shown_, sizeof shown_);
  rows = 0;
  for (int j = 0; j < n; ++j) {
    const FrameRun& run = runs[j];
    if (run.row >= 25 || run.col >= 80) continue;
    const int base = run.row * 80;
    const int end = run.col + run.length < 80 ? run.col + run.length : 80;
    for (int c = run.col; c < end; ++c) want[base + c] = key_of(cells[base + c]);
    rows |= 1u << run.row;
  }
}

void TtyRenderer::render(const Cell* cells, std::uint8_t row, std::uint8_t col, std::string& out) {
  render(cells, nullptr, 0, row, col, out);
}

void TtyRenderer::render(const Cell* cells, const FrameRun* runs, int n, std::uint8_t row,
                         std::uint8_t col, std::string& out) {
  std::uint32_t want[kScreenCells];
  std::uint32_t rows;
  take(cells, runs, n, want, rows);
  paint(want, rows, row, col, out);
}

void TtyRenderer::keep(const Cell* cells, const FrameRun* runs, int n) {
  std::uint32_t want[kScreenCells];
  std::uint32_t rows;
  take(cells, runs, n, want, rows);
  std::memcpy(shown_, want, sizeof shown_);
  invalidate();
}

void TtyRenderer::redraw(std::uint8_t row, std::uint8_t col, std::string& out) {
  std::uint32_t want[kScreenCells];
  std::memcpy(want, shown_, sizeof shown_);
  paint(want, 0, row, col, out);
}

void TtyRenderer::paint(const std::uint32_t* want, std::uint32_t rows, std::uint8_t row,
                        std::uint8_t col, std::string& out) {
  std::size_t start = out.size();
  if (sync_) out += "\x1b[?2026h";
  std::size_t body = out.size();
  if (!valid_) {
    // The terminal shows nothing known: everything is drawn from a clear
    // screen.
    out += "\x1b[0m\x1b[2J";
    pen_ = Pen{};
    if (mono_) {  // the terminal's own colours: normal
      pen_.fg = 7;
      pen_.bg = 0;
    }
    cur_row_ = cur_col_ = -1;
    for (auto& k : shown_) k = kUnknown;
    rows = (1u << 25) - 1;
    valid_ = true;
  }

  // What slid sideways first; then row by row, and grouped by colour:
  // whichever is shorter.
  shift_rows(want, rows, out);
  int lo = 0, hi = 0;  // the changed cells lie in [lo, hi)
  if (rows != 0) {
    lo = std::countr_zero(rows) * 80;
    hi = (32 - std::countl_zero(rows)) * 80;
  }
  while (lo < hi && want[lo] == shown_[lo]) ++lo;
  while (hi > lo && want[hi - 1] == shown_[hi - 1]) --hi;
  if (lo == hi) {
    if (row < 25 && col < 80) move(row, col, want, out);
  } else {
    drawing_ = true;
    drawn_ = Drawn{};
    State before = state();
    std::string lines;
    pen_changes_ = 0;
    draw(want, lo, hi, rows, row, col, false, lines);
    if (pen_changes_ < 2) {  // a colour change or none: nothing to gain
      out += lines;
    } else {
      State after_rows = state();
      std::string groups;
      set_state(before);
      if (draw(want, lo, hi, rows, row, col, true, groups) && groups.size() < lines.size()) {
        out += groups;
      } else {
        out += lines;
        set_state(after_rows);
      }
    }
    drawing_ = false;
    for (int w = 0; w < (kScreenCells + 63) / 64; ++w) {
      for (std::uint64_t b = drawn_.bits[w]; b != 0; b &= b - 1) {
        const int i = w * 64 + std::countr_zero(b);
        shown_[i] = want[i];
      }
    }
  }

  bool visible = row < 25 && col < 80;
  if (visible) {
    if (cursor_shown_ != 1) out += "\x1b[?25h";
    cursor_shown_ = 1;
  } else if (cursor_shown_ != 0) {
    out += "\x1b[?25l";
    cursor_shown_ = 0;
  }
  if (out.size() == body)
    out.resize(start);
  else if (sync_)
    out += "\x1b[?2026l";
}

}  // namespace zem
