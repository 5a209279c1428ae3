// The frame renderer: PC cells to terminal bytes, changed cells only.
#include "zem/screen/tty_render.h"

#include <cstring>

#include "zem/screen/cp437.h"

namespace zem {
namespace {

// A cell as it looks: glyph byte (bits 0-7), foreground (8-11), background
// (12-14), blink (15), and bit 16 for a blank, whose foreground and blink
// cannot be seen and are left 0.
constexpr std::uint32_t kBlank = 0x10000;
// look() sets no bit above 16, so a shown cell holding this value differs from whatever is wanted
// there.
constexpr std::uint32_t kUnknown = 0xFFFFFFFF;

// Cells with equal results look the same on screen, so this value is what gets compared and
// stored. Cell 0x1741 stays 0x1741; the blank 0x1720 becomes 0x11020, the same as a blank 0x1F20.
inline std::uint32_t look(Cell c) {
  std::uint32_t ch = c & 0xFF, a = c >> 8;
  std::uint32_t bg = (a >> 4) & 7;
  if (ch == 0x00 || ch == 0x20 || ch == 0xFF) return kBlank | 0x20 | bg << 12;
  return ch | (a & 0x0F) << 8 | bg << 12 | (a & 0x80) << 8;
}

// UTF-8 of every glyph; blanks (0, 32, 255) as a plain space.
struct Glyphs {
  // Not zero-terminated: len gives the bytes in use, at most 4.
  char bytes[256][4];
  std::uint8_t len[256];
  Glyphs() {
    for (int b = 0; b < 256; ++b) {
      std::string s;
      cp437_append_utf8(b == 0 || b == 0xFF ? 0x20 : static_cast<std::uint8_t>(b), s);
      len[b] = static_cast<std::uint8_t>(s.size());
      std::memcpy(bytes[b], s.data(), s.size());
    }
  }
};
const Glyphs& glyphs() {
  static const Glyphs g;
  return g;
}

// The VGA palette in PC colour order.
constexpr std::uint8_t kRgb[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// ANSI order swaps red and blue.
constexpr int ansi_of(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

// Takes n >= 0. Digits come out lowest first and are appended in reverse; the do loop makes 0 come
// out as "0".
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
  // Without truecolour, light foregrounds use the 90s: PC 12 gives 90 + ansi_of(4) = 91.
  // Backgrounds are 0 to 7 only, since bit 7 of the attribute is blink.
  if (truecolour) {
    s += fg ? "38;2;" : "48;2;";
    append_num(s, kRgb[pc][0]);
    s += ';';
    append_num(s, kRgb[pc][1]);
    s += ';';
    append_num(s, kRgb[pc][2]);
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

TtyRenderer::TtyRenderer() { invalidate(); }

void TtyRenderer::invalidate() {
  // The next render() then clears the terminal and sends the whole frame again.
  valid_ = false;
  forget_cursor();
}

void TtyRenderer::forget_cursor() {
  // shown_ is kept: only the cursor and the pen are in doubt, so the cells need no repainting. A
  // cursor_shown_ of -1 is neither 0 nor 1, which makes the next render() send show or hide again.
  cur_row_ = cur_col_ = -1;
  cursor_shown_ = -1;
  pen_.fg = pen_.bg = 255;  // unknown: the next cell sets everything it needs
  raw_row_ = raw_col_ = -1;
}

void TtyRenderer::pen_bytes(const Pen& from, std::uint32_t key, std::string& out, Pen& to) const {
  // Appends one SGR sequence with only the parameters that differ. For a blank, foreground and
  // blink stay as they were in the pen, to be settled by the next visible glyph.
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
  // Blink has no unknown value of its own, so an unknown foreground (255) forces it out too. The
  // test reads from.fg because to.fg has already been set above.
  if (!blank && (from.blink != blink || from.fg == 255)) {
    sep();
    out += blink ? "5" : "25";
    to.blink = blink;
  }
  // With no parameters the opening must be removed, as ESC [ m would reset all attributes.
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
  pen_bytes(pen_, key, out, to);
  pen_ = to;
}

void TtyRenderer::put(std::uint32_t key, std::string& out) {
  set_pen(key, out);
  const Glyphs& g = glyphs();
  std::uint8_t ch = key & 0xFF;
  out.append(g.bytes[ch], g.len[ch]);
  // A terminal may hold back the wrap after column 79, so the column becomes -1 and move() uses no
  // column-relative step from there.
  cur_col_ = cur_col_ >= 0 && cur_col_ < 79 ? cur_col_ + 1 : -1;  // at the last column: unsure
}

void TtyRenderer::move(int r, int c, const Cell* cells, std::string& out) {
  // Builds the candidate sequences and sends the shortest; on a tie the earlier one stays. From
  // row 4 to row 5 in column 10, ESC[6;11H takes 7 bytes and ESC[B takes 3.
  if (r == cur_row_ && c == cur_col_) return;
  std::string best;
  // Absolute.
  best += "\x1b[";
  // Parameters left out count as 1, so the top left corner is just ESC[H.
  if (r != 0 || c != 0) {
    append_num(best, r + 1);
    if (c != 0) {
      best += ';';
      append_num(best, c + 1);
    }
  }
  best += 'H';
  if (cur_row_ >= 0) {
    // Relative: a vertical part and a horizontal part.
    std::string v, h, cand;
    int dr = r - cur_row_;
    if (dr != 0) {
      std::string vpa = "\x1b[";
      append_num(vpa, r + 1);
      vpa += 'd';
      csi_n(v, dr > 0 ? dr : -dr, dr > 0 ? 'B' : 'A');
      if (vpa.size() < v.size()) v = vpa;
    }
    if (c != cur_col_) {
      h = "\x1b[";
      if (c != 0) append_num(h, c + 1);
      h += 'G';
      std::string cr = "\r";
      if (c != 0) csi_n(cr, c, 'C');
      if (cr.size() < h.size()) h = cr;
      // Stepping left or right needs a known column; the two forms above do not.
      if (cur_col_ >= 0) {
        std::string rel;
        csi_n(rel, c > cur_col_ ? c - cur_col_ : cur_col_ - c, c > cur_col_ ? 'C' : 'D');
        if (rel.size() < h.size()) h = rel;
      }
    }
    cand = v + h;
    if (dr == 1 && c == 0 && cand.size() > 2)
      cand = "\r\n";  // line feed only with a carriage return
    if (cand.size() < best.size()) best = cand;
    // Writing the cells in between again, when they are few and cheap.
    if (dr == 0 && cur_col_ >= 0 && c > cur_col_ && c - cur_col_ <= 8) {
      const Glyphs& g = glyphs();
      // A trial run on a copy of the pen, so that pen_ changes only if rewriting is chosen. These
      // cells are already on the screen as wanted, because render() works from left to right.
      Pen p = pen_;
      std::size_t cost = 0;
      for (int x = cur_col_; x < c; ++x) {
        std::uint32_t k = look(cells[r * 80 + x]);
        Pen to;
        std::string s;
        pen_bytes(p, k, s, to);
        cost += s.size() + g.len[k & 0xFF];
        p = to;
      }
      if (cost <= best.size()) {
        for (int x = cur_col_; x < c;) {
          put(look(cells[r * 80 + x]), out);
          ++x;
        }
        cur_row_ = r;
        cur_col_ = c;
        return;
      }
    }
  }
  out += best;
  cur_row_ = r;
  cur_col_ = c;
}

bool TtyRenderer::changed(const Cell* cells, std::uint8_t row, std::uint8_t col) {
  if (!valid_) return true;
  // Quick way out: identical bytes and cursor need no cell-by-cell comparison.
  if (row == raw_row_ && col == raw_col_ && std::memcmp(cells, raw_, sizeof raw_) == 0)
    return false;
  for (int i = 0; i < kScreenCells; ++i) {
    if (look(cells[i]) != shown_[i]) return true;
  }
  bool visible = row < 25 && col < 80;
  // A hidden cursor has no position to compare; a visible one must be both shown and in place.
  if (visible ? cursor_shown_ != 1 || cur_row_ != row || cur_col_ != col : cursor_shown_ != 0)
    return true;
  std::memcpy(raw_, cells, sizeof raw_);  // the same to the eye: remember the bytes too
  raw_row_ = row;
  raw_col_ = col;
  return false;
}

void TtyRenderer::render(const Cell* cells, std::uint8_t row, std::uint8_t col, std::string& out) {
  std::size_t start = out.size();
  if (sync_) out += "\x1b[?2026h";
  std::size_t body = out.size();
  if (!valid_) {
    // The reset comes before the clear so that the screen is erased in the default background. The
    // cursor's place is then taken as unknown.
    out += "\x1b[0m\x1b[2J";
    pen_ = Pen{};
    cur_row_ = cur_col_ = -1;
    for (auto& k : shown_) k = kUnknown;
    valid_ = true;
  }
  std::uint32_t want[kScreenCells];
  for (int i = 0; i < kScreenCells; ++i) want[i] = look(cells[i]);

  for (int r = 0; r < 25; ++r) {
    const int base = r * 80;
    for (int c = 0; c < 80;) {
      std::uint32_t k = want[base + c];
      if (k == shown_[base + c]) {
        ++c;
        continue;
      }
      if (k & kBlank) {
        // A run of like blanks: erase it when that is cheaper than spaces.
        int last = c;
        // The run may pass over cells that are already right, but ends at the last one that needs
        // changing.
        for (int e = c; e < 80 && want[base + e] == k; ++e) {
          if (shown_[base + e] != k) last = e;
        }
        int n = last - c + 1;
        bool later = false;
        for (int j = last + 1; j < 80 && !later; ++j) later = want[base + j] != shown_[base + j];
        // Erasing does not move the cursor, so if more follows in the row the price of a step
        // right is added. For n = 8 that is 4 + 4, no gain over 8 spaces; for n = 9 erasing wins.
        std::size_t ech = 3 + (n >= 10 ? 2 : 1) + (later ? 3 + (n >= 10 ? 2 : 1) : 0);
        if (ech < static_cast<std::size_t>(n)) {
          move(r, c, cells, out);
          // The erase fills with the current background, so the pen must be set first.
          set_pen(k, out);
          csi_n(out, n, 'X');
          for (int j = c; j <= last; ++j) shown_[base + j] = k;
          c = last + 1;
          continue;
        }
      }
      move(r, c, cells, out);
      put(k, out);
      shown_[base + c] = k;
      cur_row_ = r;
      ++c;
    }
  }

  bool visible = row < 25 && col < 80;
  if (visible) {
    // Placed last, since drawing the cells moves the cursor.
    move(row, col, cells, out);
    if (cursor_shown_ != 1) out += "\x1b[?25h";
    cursor_shown_ = 1;
  } else if (cursor_shown_ != 0) {
    out += "\x1b[?25l";
    cursor_shown_ = 0;
  }
  std::memcpy(raw_, cells, sizeof raw_);
  raw_row_ = row;
  raw_col_ = col;
  // Nothing was sent, so the opening of the synchronized update is taken back as well.
  if (out.size() == body)
    out.resize(start);
  else if (sync_)
    out += "\x1b[?2026l";
}

}  // namespace zem
