// The frame renderer: PC cells to terminal bytes, changed cells only.
#include "zem/console/terminal/render.h"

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

// UTF-8 of every glyph; blanks (0, 32, 255) as a plain space.
struct Glyphs {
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

TtyRenderer::TtyRenderer() { invalidate(); }

void TtyRenderer::invalidate() {
  valid_ = false;
  forget_cursor();
}

void TtyRenderer::forget_cursor() {
  cur_row_ = cur_col_ = -1;
  cursor_shown_ = -1;
  pen_.fg = pen_.bg = 255;  // unknown: the next cell sets everything it needs
  raw_row_ = raw_col_ = -1;
}

void TtyRenderer::pen_bytes(const Pen& from, std::uint32_t key, std::string& out, Pen& to) const {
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
  const Glyphs& g = glyphs();
  std::uint8_t ch = key & 0xFF;
  out.append(g.bytes[ch], g.len[ch]);
  cur_col_ = cur_col_ >= 0 && cur_col_ < 79 ? cur_col_ + 1 : -1;  // at the last column: unsure
}

std::size_t TtyRenderer::rewrite_cost(int r, int from, int c, const Cell* cells, std::size_t limit,
                                      Pen& p) const {
  const Glyphs& g = glyphs();
  std::size_t cost = 0;
  std::string s;
  for (int x = from; x < c; ++x) {
    std::uint32_t k = look(cells[r * 80 + x]);
    Pen to;
    s.clear();
    pen_bytes(p, k, s, to);
    cost += s.size() + g.len[k & 0xFF];
    if (cost > limit) return SIZE_MAX;
    p = to;
  }
  return cost;
}

void TtyRenderer::move(int r, int c, const Cell* cells, std::string& out, std::uint32_t next) {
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
      }
      h_cost = static_cast<long>(h.size());
      // Writing the cells in between again, when they are few and cheap,
      // counting the colour change the next cell then needs.
      std::size_t after = next == kUnknown ? 0 : pen_cost(pen_, next);
      std::size_t limit = h.size() + after;
      auto try_rewrite = [&](int from, std::size_t lead) {
        if (from < 0 || from >= c || c - from > 8 || lead >= limit) return;
        Pen p = pen_;
        std::size_t cost = rewrite_cost(r, from, c, cells, limit - lead, p);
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
          std::uint32_t k = look(cells[r * 80 + x]);
          put(k, out);
          shown_[r * 80 + x] = k;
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

bool TtyRenderer::changed(const Cell* cells, std::uint8_t row, std::uint8_t col) {
  if (!valid_) return true;
  if (row == raw_row_ && col == raw_col_ && std::memcmp(cells, raw_, sizeof raw_) == 0)
    return false;
  for (int i = 0; i < kScreenCells; ++i) {
    if (look(cells[i]) != shown_[i]) return true;
  }
  bool visible = row < 25 && col < 80;
  if (visible ? cursor_shown_ != 1 || cur_row_ != row || cur_col_ != col : cursor_shown_ != 0)
    return true;
  std::memcpy(raw_, cells, sizeof raw_);  // the same to the eye: remember the bytes too
  raw_row_ = row;
  raw_col_ = col;
  return false;
}

TtyRenderer::State TtyRenderer::state() const {
  State s;
  s.pen = pen_;
  s.row = cur_row_;
  s.col = cur_col_;
  std::memcpy(s.shown, shown_, sizeof shown_);
  return s;
}

void TtyRenderer::set_state(const State& s) {
  pen_ = s.pen;
  cur_row_ = s.row;
  cur_col_ = s.col;
  std::memcpy(shown_, s.shown, sizeof shown_);
}

int TtyRenderer::draw_cell(int r, int c, const std::uint32_t* want, const Cell* cells,
                           std::string& out) {
  const int base = r * 80;
  std::uint32_t k = want[base + c];
  if (k & kBlank) {
    // A run of like blanks: erase it when that is cheaper than spaces.
    int last = c;
    for (int e = c; e < 80 && want[base + e] == k; ++e) {
      if (shown_[base + e] != k) last = e;
    }
    int n = last - c + 1;
    bool later = false;
    for (int j = last + 1; j < 80 && !later; ++j) later = want[base + j] != shown_[base + j];
    std::size_t ech = 3 + (n >= 10 ? 2 : 1) + (later ? 3 + (n >= 10 ? 2 : 1) : 0);
    if (ech < static_cast<std::size_t>(n)) {
      move(r, c, cells, out, k);
      set_pen(k, out);
      csi_n(out, n, 'X');
      for (int j = c; j <= last; ++j) shown_[base + j] = k;
      return last + 1;
    }
  }
  move(r, c, cells, out, k);
  put(k, out);
  shown_[base + c] = k;
  cur_row_ = r;
  return c + 1;
}

bool TtyRenderer::draw(const std::uint32_t* want, const Cell* cells, int lo, int hi,
                       std::uint8_t row, std::uint8_t col, bool grouped, std::string& out) {
  if (!grouped) {
    for (int r = lo / 80; r <= (hi - 1) / 80; ++r) {
      for (int c = 0; c < 80;) {
        if (want[r * 80 + c] == shown_[r * 80 + c])
          ++c;
        else
          c = draw_cell(r, c, want, cells, out);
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
      for (int i = lo; i < hi && pick_cost > 0; ++i) {
        std::uint32_t k = want[i];
        if (k == shown_[i]) continue;
        bool dup = false;
        for (int j = 0; j < n_seen && !dup; ++j) dup = seen[j] == (k & kColour);
        if (dup) continue;
        if (n_seen < 16) seen[n_seen++] = k & kColour;
        std::size_t cost = pen_cost(pen_, k);
        if (cost < pick_cost) {
          pick_cost = cost;
          pick = k & kColour;
        }
      }
      if (pick == kUnknown) break;
      // Blanks of the same background come along: that colour shows them.
      auto in_pick = [&](std::uint32_t k) {
        return (k & kColour) == pick ||
               ((k & kBlank) && !(pick & kBlank) && ((k ^ pick) & 0x7000) == 0);
      };
      for (int i = lo; i < hi;) {
        if (want[i] == shown_[i] || !in_pick(want[i]))
          ++i;
        else
          i = i / 80 * 80 + draw_cell(i / 80, i % 80, want, cells, out);
      }
    }
  }
  if (row < 25 && col < 80) move(row, col, cells, out);
  return true;
}

void TtyRenderer::render(const Cell* cells, std::uint8_t row, std::uint8_t col, std::string& out) {
  std::size_t start = out.size();
  if (sync_) out += "\x1b[?2026h";
  std::size_t body = out.size();
  if (!valid_) {
    out += "\x1b[0m\x1b[2J";
    pen_ = Pen{};
    cur_row_ = cur_col_ = -1;
    for (auto& k : shown_) k = kUnknown;
    valid_ = true;
  }
  std::uint32_t want[kScreenCells];
  for (int i = 0; i < kScreenCells; ++i) want[i] = look(cells[i]);

  // Row by row, and grouped by colour: whichever is shorter.
  int lo = 0, hi = kScreenCells;  // the changed cells lie in [lo, hi)
  while (lo < hi && want[lo] == shown_[lo]) ++lo;
  while (hi > lo && want[hi - 1] == shown_[hi - 1]) --hi;
  if (lo == hi) {
    if (row < 25 && col < 80) move(row, col, cells, out);
  } else {
    State before = state();
    std::string rows;
    pen_changes_ = 0;
    draw(want, cells, lo, hi, row, col, false, rows);
    if (pen_changes_ < 2) {  // a colour change or none: nothing to gain
      out += rows;
    } else {
      State after_rows = state();
      std::string groups;
      set_state(before);
      if (draw(want, cells, lo, hi, row, col, true, groups) && groups.size() < rows.size()) {
        out += groups;
      } else {
        out += rows;
        set_state(after_rows);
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
  std::memcpy(raw_, cells, sizeof raw_);
  raw_row_ = row;
  raw_col_ = col;
  if (out.size() == body)
    out.resize(start);
  else if (sync_)
    out += "\x1b[?2026l";
}

}  // namespace zem
