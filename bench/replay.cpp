// Frame replay: the frames of recordings (see frames.h) drawn through the
// terminal renderer and through ncurses, each into a pseudo-terminal of
// 80 x 25 with TERM xterm-256color.
//
//   zem_bench_replay [--verify] [benchmark flags] RECORDING...
//
// For each recording: frames, bytes per frame of each, CPU time per frame of
// each (Google Benchmark, the replaying thread's CPU time: setting the
// cells, rendering, writing), both ratios zem / ncurses, and the floor (see
// floor_per_frame) with both against it.
//
// The renderer works as the terminal console presents: the 2000 cells
// updated with the frame's changes, then render() (nothing when nothing
// changed).
// ncurses gets one window of 80 x 25; each changed cell is set with its
// glyph, colour pair and blink, the cursor moved or hidden, then wrefresh.
// Both use the 16 PC colours as the 16 ANSI colours; the characters 0 and
// 255 are blanks, drawn as a space.
//
// --verify feeds both byte streams to a terminal emulator (libvterm) and
// checks after every frame that it shows the frame: glyphs, colours, blink
// and cursor. A mismatch fails the run.
#include <benchmark/benchmark.h>
#include <curses.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if ZEM_HAVE_VTERM
#include <vterm.h>
#endif

#include "frames.h"
#include "pseudo_tty.h"
#include "zem/console/cp437.h"
#include "zem/console/terminal/render.h"

namespace zem::bench {
namespace {

// ==== What a cell looks like ====================================================

bool is_blank(std::uint8_t ch) { return ch == 0x00 || ch == 0x20 || ch == 0xFF; }

// The cell as the eye sees it: a blank's foreground and blink do not show.
std::uint32_t look(Cell c) {
  std::uint32_t ch = c & 0xFF, a = c >> 8;
  if (is_blank(static_cast<std::uint8_t>(ch))) return 0x10000 | ((a >> 4) & 7) << 12;
  return ch | a << 8;
}

int ansi_of(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

struct Loaded {
  std::string name;
  Recording rec;
  std::uint64_t floor_bytes = 0;
  std::size_t under_floor = 0;  // frames the renderer drew in less than the floor
};

// ==== The floor ====================================================================
// What no renderer can go under, with the terminal operations zem's renderer
// may use: cursor positioning (CUP, CHA, VPA), relative moves (CUU, CUD,
// CUF, CUB, CR, LF, BS), SGR, ECH, EL, REP, ICH and DCH (a row's cells
// shifted sideways), and DECTCEM for the cursor's visibility; autowrap off. Per frame, for the
// cells that look different from the frame before, taken as runs (the changed cells next to each
// other on a row, cells between them that look alike and already show
// included):
//  - glyphs: each cell's UTF-8 bytes, except that a stretch of cells that
//    look alike may be one glyph and a REP over the rest (or a REP alone),
//    and one of blanks an ECH (or an EL when it reaches the row's end);
//  - motion: each run reached once, by the cheapest move from a cell of
//    another run (or just after it) or from where the cursor was, in
//    whatever order; the cursor then put where the frame has it, likewise;
//    writing over k unchanged cells counts as k bytes;
//  - attributes: one SGR of 3 bytes (the shortest, CSI m) for each look a
//    changed cell needs beyond one already in effect (a glyph needs its
//    foreground, background and blink; a blank only its background);
//  - the cursor shown or hidden (6 bytes) when that changes;
//  - a row may instead be shifted sideways (ICH or DCH, 3 bytes at the
//    least): it then counts 3 and what no shift can bring (a cell whose
//    look is no blank and nowhere on the row before: a byte, or 3 for a
//    stretch of one look), its motion and looks nothing, when that is less.
// The cheapest incoming move of each run, taken on its own, is at most what
// any order of the runs pays (a run written in pieces pays more moves).
namespace floor_bound {

int digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }
// CSI n X, with n left out when it is 1 (CSI X).
int csi_n(int n) { return 3 + (n > 1 ? digits(n) : 0); }

// The cheapest move from (r0, c0) to (r1, c1), 0-based.
int move(int r0, int c0, int r1, int c1) {
  if (r0 == r1 && c0 == c1) return 0;
  int cup = 3 + (r1 > 0 ? digits(r1 + 1) : 0) + (c1 > 0 ? 1 + digits(c1 + 1) : 0);
  int dr = r1 - r0, dc = c1 - c0;
  int vert = 0;
  if (dr > 0) vert = std::min(dr, csi_n(dr));                             // LF each, or CUD
  if (dr < 0) vert = csi_n(-dr);                                          // CUU
  if (dr != 0) vert = std::min(vert, 3 + (r1 > 0 ? digits(r1 + 1) : 0));  // VPA
  int horiz = 0;
  if (dc != 0) {
    int cha = 3 + (c1 > 0 ? digits(c1 + 1) : 0);
    int cr = 1 + (c1 > 0 ? std::min(c1, csi_n(c1)) : 0);
    int rel = dc > 0 ? std::min(dc, csi_n(dc)) : std::min(-dc, csi_n(-dc));  // over, CUF; BS, CUB
    horiz = std::min({cha, cr, rel});
  }
  return std::min(cup, vert + horiz);
}

struct Run {
  int row, first, last;  // columns, inclusive
};

// The least a row shifted sideways costs: CSI @ or CSI P.
constexpr int kShift = 3;

// What shifts of row r (ICH, DCH) cannot bring: shifting only moves the
// row's cells and brings in blanks, so a cell whose look is not a blank
// and is nowhere on the row before must be written, a byte at least, or a
// REP of 3 for a stretch of one look.
int not_shiftable(const std::vector<Cell>& prev, const std::vector<Cell>& cur, int r) {
  std::uint32_t o[80];
  for (int x = 0; x < 80; ++x) o[x] = look(prev[r * 80 + x]);
  int cost = 0;
  for (int x = 0; x < 80;) {
    std::uint32_t w = look(cur[r * 80 + x]);
    int end = x + 1;
    while (end < 80 && look(cur[r * 80 + end]) == w) ++end;
    if (!(w & 0x10000) && std::find(o, o + 80, w) == o + 80) cost += std::min(end - x, 3);
    x = end;
  }
  return cost;
}

}  // namespace floor_bound

// The floor's bytes for each frame of the recording.
std::vector<std::uint32_t> floor_per_frame(const Recording& rec) {
  using namespace floor_bound;
  std::uint8_t utf8_len[256];
  for (int b = 0; b < 256; ++b) {
    std::string s;
    cp437_append_utf8(is_blank(static_cast<std::uint8_t>(b)) ? 0x20 : static_cast<std::uint8_t>(b),
                      s);
    utf8_len[b] = static_cast<std::uint8_t>(s.size());
  }
  std::vector<Cell> prev(kScreenCells, kStartCell), cur(kScreenCells, kStartCell);
  std::vector<std::uint32_t> out;
  out.reserve(rec.frames.size());
  // Where the cursor was left and whether it was shown (at start: home, shown).
  int cur_row = 0, cur_col = 0;
  bool shown = true;
  std::vector<Run> runs;
  for (std::size_t i = 0; i < rec.frames.size(); ++i) {
    apply_frame(rec, i, cur.data());
    const Frame& f = rec.frames[i];
    std::uint32_t bytes = 0;
    runs.clear();
    // Per row: the glyphs' bytes, and the looks needed (attributes 0-255,
    // blank backgrounds 256-263).
    int glyphs[25] = {};
    bool fresh_row[25][256 + 8] = {};
    // Each row as stretches of cells that look alike on the new screen; the
    // changed cells of a stretch, from its first changed one to its last,
    // can be had with one glyph and a REP (or an ECH, an EL for blanks)
    // over the unchanged ones between, or cell by cell.
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80;) {
        std::uint32_t lk = look(cur[r * 80 + c]);
        int end = c;
        while (end < 80 && look(cur[r * 80 + end]) == lk) ++end;
        int first = -1, last = -1, changed = 0;
        for (int k = c; k < end; ++k) {
          if (look(cur[r * 80 + k]) == look(prev[r * 80 + k])) continue;
          if (first < 0) first = k;
          last = k;
          ++changed;
        }
        if (changed > 0) {
          Cell cell = cur[r * 80 + first];
          std::uint8_t ch = cell & 0xFF;
          int g = utf8_len[ch], span = last - first + 1;
          int cost = changed * g;
          if (is_blank(ch)) {
            cost = std::min(cost, csi_n(span));       // ECH
            if (end == 80) cost = std::min(cost, 3);  // EL
            fresh_row[r][256 + ((cell >> 12) & 7)] = true;
          } else {
            if (span > 1) cost = std::min({cost, g + csi_n(span - 1), csi_n(span)});  // REP
            fresh_row[r][cell >> 8] = true;
          }
          glyphs[r] += cost;
          if (!runs.empty() && runs.back().row == r && runs.back().last == first - 1) {
            runs.back().last = last;
          } else {
            runs.push_back({r, first, last});
          }
        }
        c = end;
      }
    }
    // Motion: each run's cheapest way in, from where the cursor may be
    // after writing another run: on any of its cells (an ECH or EL leaves
    // it where it was) or just after it. Where a hidden cursor was left is
    // not known: then one run is taken as reached for nothing.
    auto cheapest_from_runs = [&](std::size_t skip, int row, int col) {
      int best = 1 << 20;
      for (std::size_t b = 0; b < runs.size() && best > 0; ++b) {
        if (b == skip) continue;
        for (int c = runs[b].first; c <= std::min(79, runs[b].last + 1); ++c)
          best = std::min(best, move(runs[b].row, c, row, col));
      }
      return best;
    };
    int dearest = 0, motion[25] = {};
    for (std::size_t a = 0; a < runs.size(); ++a) {
      int best = cheapest_from_runs(a, runs[a].row, runs[a].first);
      if (shown) best = std::min(best, move(cur_row, cur_col, runs[a].row, runs[a].first));
      if (best == 1 << 20) best = 0;  // the only run, from a hidden cursor
      dearest = std::max(dearest, best);
      motion[runs[a].row] += best;
    }
    // A row may instead be shifted sideways (ICH, DCH: 3 bytes at least),
    // which can bring all its cells, in their looks, into place.
    bool fresh[256 + 8] = {};
    std::int64_t total = 0;
    for (int r = 0; r < 25; ++r) {
      int written = glyphs[r] + motion[r];
      if (written == 0) continue;
      int shifted = written > kShift ? kShift + not_shiftable(prev, cur, r) : written;
      if (shifted < written) {
        total += shifted;
        continue;
      }
      total += written;
      for (int k = 0; k < 256 + 8; ++k) fresh[k] = fresh[k] || fresh_row[r][k];
    }
    // A blank's background is had with any glyph's look of that background.
    int looks = 0;
    for (int a = 0; a < 256; ++a) {
      if (!fresh[a]) continue;
      ++looks;
      fresh[256 + ((a >> 4) & 7)] = false;
    }
    for (int b = 0; b < 8; ++b) looks += fresh[256 + b];
    total += 3 * std::max(0, looks - 1);
    if (!shown) total = std::max<std::int64_t>(0, total - dearest);
    bytes = static_cast<std::uint32_t>(total);
    bool show = f.row < 25 && f.col < 80;
    if (show) {
      int best = runs.empty() ? move(cur_row, cur_col, f.row, f.col)
                              : cheapest_from_runs(runs.size(), f.row, f.col);
      bytes += static_cast<std::uint32_t>(best);
      cur_row = f.row;
      cur_col = f.col;
    }
    if (show != shown) bytes += 6;
    shown = show;
    out.push_back(bytes);
    for (std::uint32_t k = f.first; k < f.first + f.count; ++k) {
      std::uint16_t at = rec.changes[k].index;
      prev[at] = cur[at];
    }
  }
  return out;
}

// The floor's total, and the frames for which the terminal renderer writes
// less than the floor (none, or the floor is wrong).
std::uint64_t floor_bytes(const Recording& rec, std::size_t& under) {
  std::vector<std::uint32_t> per = floor_per_frame(rec);
  std::uint64_t total = 0;
  under = 0;
  TtyRenderer renderer;
  renderer.set_columns(80);
  std::vector<Cell> cells(kScreenCells, kStartCell);
  std::string out;
  for (std::size_t i = 0; i < rec.frames.size(); ++i) {
    total += per[i];
    const Frame& f = rec.frames[i];
    apply_frame(rec, i, cells.data());
    out.clear();
    renderer.render(cells.data(), f.row, f.col, out);
    if (out.size() < per[i]) {
      if (under++ == 0)
        std::fprintf(stderr, "%s frame %zu: renderer %zu bytes, floor %u\n", rec.program.c_str(), i,
                     out.size(), per[i]);
    }
  }
  return total;
}

// ==== The two replayers ===========================================================

// Called after each frame is written, with the frame's cells.
using FrameCheck = std::function<void(std::size_t, const Cell*, const Frame&)>;

class ZemReplay {
 public:
  ZemReplay() : sink_(25, 80) {
    write_all(sink_.fd(), "\x1b[?7l", 5);  // as the console sets up
    renderer_.set_columns(80);
  }
  PtySink& sink() { return sink_; }

  void pass(const Recording& rec, const FrameCheck& check = {}) {
    std::fill(std::begin(cells_), std::end(cells_), kStartCell);
    renderer_.invalidate();
    for (std::size_t i = 0; i < rec.frames.size(); ++i) {
      const Frame& f = rec.frames[i];
      apply_frame(rec, i, cells_);
      out_.clear();
      runs_.clear();
      for (std::uint32_t j = f.first; j < f.first + f.count; ++j) {
        const int at = rec.changes[j].index;
        if (!runs_.empty() && runs_.back().row * 80 + runs_.back().col + runs_.back().length == at &&
            at % 80 != 0)
          ++runs_.back().length;
        else
          runs_.push_back({static_cast<std::uint8_t>(at / 80), static_cast<std::uint8_t>(at % 80), 1});
      }
      if (i == 0)
        renderer_.render(cells_, f.row, f.col, out_);
      else
        renderer_.render(cells_, runs_.data(), static_cast<int>(runs_.size()), f.row, f.col, out_);
      if (!out_.empty()) write_all(sink_.fd(), out_.data(), out_.size());
      if (check) check(i, cells_, f);
    }
  }

 private:
  PtySink sink_;
  TtyRenderer renderer_;
  Cell cells_[kScreenCells];
  std::string out_;
  std::vector<FrameRun> runs_;
};

class NcursesReplay {
 public:
  NcursesReplay() : sink_(25, 80) {
    out_ = fdopen(dup(sink_.fd()), "w");
    in_ = fdopen(dup(sink_.fd()), "r");
    screen_ = newterm("xterm-256color", out_, in_);
    if (screen_ == nullptr) {
      std::fprintf(stderr, "zem_bench_replay: ncurses has no terminal xterm-256color\n");
      std::exit(1);
    }
    set_term(screen_);
    start_color();
    use_default_colors();  // pair 0, which ends every update, as the terminal's own
    noecho();
    nonl();
    typeahead(-1);
    for (int fg = 0; fg < 16; ++fg)
      for (int bg = 0; bg < 8; ++bg)
        init_pair(static_cast<short>(1 + fg * 8 + bg),
                  static_cast<short>(ansi_of(fg & 7) + (fg & 8)), static_cast<short>(ansi_of(bg)));
    win_ = newwin(25, 80, 0, 0);
    // Every cell value as ncurses draws it.
    table_.resize(65536);
    for (unsigned v = 0; v < 65536; ++v) {
      std::uint8_t ch = v & 0xFF, a = static_cast<std::uint8_t>(v >> 8);
      int fg = a & 15, bg = (a >> 4) & 7;
      wchar_t wch[2] = {is_blank(ch) ? L' ' : static_cast<wchar_t>(cp437_to_unicode(ch)), 0};
      attr_t attrs = (a & 0x80) ? A_BLINK : A_NORMAL;
      setcchar(&table_[v], wch, attrs, static_cast<short>(1 + fg * 8 + bg), nullptr);
    }
    // Whatever ncurses sends at start goes before the first pass.
    wrefresh(win_);
    sink_.sync();
  }
  ~NcursesReplay() {
    set_term(screen_);
    delwin(win_);
    endwin();
    delscreen(screen_);
    std::fclose(out_);
    std::fclose(in_);
  }
  PtySink& sink() { return sink_; }

  void pass(const Recording& rec, const FrameCheck& check = {}) {
    set_term(screen_);
    cursor_ = -1;
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) mvwadd_wchnstr(win_, r, c, &table_[kStartCell], 1);
    clearok(win_, TRUE);
    std::fill(std::begin(cells_), std::end(cells_), kStartCell);
    for (std::size_t i = 0; i < rec.frames.size(); ++i) {
      const Frame& f = rec.frames[i];
      for (std::uint32_t k = f.first; k < f.first + f.count; ++k) {
        const Change& ch = rec.changes[k];
        mvwadd_wchnstr(win_, ch.index / 80, ch.index % 80, &table_[ch.cell], 1);
      }
      if (f.row < 25 && f.col < 80) {
        leaveok(win_, FALSE);
        wmove(win_, f.row, f.col);
        if (cursor_ != 1) curs_set(1);
        cursor_ = 1;
      } else {
        leaveok(win_, TRUE);
        if (cursor_ != 0) curs_set(0);
        cursor_ = 0;
      }
      wrefresh(win_);
      if (check) {
        apply_frame(rec, i, cells_);
        check(i, cells_, f);
      }
    }
  }

 private:
  PtySink sink_;
  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  SCREEN* screen_ = nullptr;
  WINDOW* win_ = nullptr;
  std::vector<cchar_t> table_;
  int cursor_ = -1;
  Cell cells_[kScreenCells];  // the frame's cells, kept only for a check
};

// ==== Checking what a terminal shows ===============================================

#if ZEM_HAVE_VTERM
class Emulator {
 public:
  Emulator() {
    vt_ = vterm_new(25, 80);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE)
        static_cast<Emulator*>(user)->cursor_visible_ = val->boolean;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  void write(const char* p, std::size_t n) { vterm_input_write(vt_, p, n); }

  // What differs from the frame (empty: nothing).
  std::string compare(const Cell* cells, const Frame& f) const {
    auto colour_ok = [](VTermColor c, int pc, bool fg) {
      int want = ansi_of(pc & 7) + (fg && (pc & 8) ? 8 : 0);
      return VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx == want;
    };
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        Cell v = cells[r * 80 + c];
        std::uint8_t ch = v & 0xFF, a = static_cast<std::uint8_t>(v >> 8);
        VTermScreenCell got;
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &got);
        std::string where = "row " + std::to_string(r) + " col " + std::to_string(c) + ": ";
        if (is_blank(ch)) {
          if (got.chars[0] != 0 && got.chars[0] != ' ') return where + "not blank";
        } else if (got.chars[0] != cp437_to_unicode(ch) || got.chars[1] != 0) {
          return where + "wrong glyph";
        }
        if (!colour_ok(got.bg, (a >> 4) & 7, false)) return where + "background";
        if (!is_blank(ch)) {
          if (!colour_ok(got.fg, a & 15, true)) return where + "foreground";
          if (got.attrs.blink != ((a & 0x80) != 0)) return where + "blink";
          if (got.attrs.bold || got.attrs.reverse || got.attrs.underline)
            return where + "stray attribute";
        }
      }
    }
    bool visible = f.row < 25 && f.col < 80;
    if (cursor_visible_ != visible) return visible ? "cursor hidden" : "cursor shown";
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    if (visible && (p.row != f.row || p.col != f.col)) return "cursor misplaced";
    return "";
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  bool cursor_visible_ = true;
};

// Replays through `replay` with an emulator on its sink; false and a
// message on the first frame that it does not show.
template <class Replay>
bool verify(Replay& replay, const Loaded& l, const char* who) {
  Emulator emu;
  replay.sink().sync();
  replay.sink().set_tap([&](const char* p, std::size_t n) { emu.write(p, n); });
  std::string error;
  replay.pass(l.rec, [&](std::size_t i, const Cell* cells, const Frame& f) {
    if (!error.empty()) return;
    replay.sink().sync();
    std::string what = emu.compare(cells, f);
    if (!what.empty()) error = "frame " + std::to_string(i) + ": " + what;
  });
  replay.sink().sync();
  replay.sink().set_tap({});
  if (!error.empty()) {
    std::fprintf(stderr, "verify %s through %s: %s\n", l.name.c_str(), who, error.c_str());
    return false;
  }
  std::printf("verified: %s through %s shows all %zu frames\n", l.name.c_str(), who,
              l.rec.frames.size());
  return true;
}
#endif

// Prints the bytes of one frame, control bytes escaped.
template <class Replay>
void dump(Replay& replay, const Loaded& l, std::size_t frame, const char* who) {
  std::string bytes;
  bool on = false;
  replay.sink().sync();
  replay.sink().set_tap([&](const char* p, std::size_t n) {
    if (on) bytes.append(p, n);
  });
  replay.pass(l.rec, [&](std::size_t i, const Cell*, const Frame&) {
    if (i + 1 == frame || i == frame) replay.sink().sync();
    on = i + 1 == frame;
  });
  replay.sink().sync();
  replay.sink().set_tap({});
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      shown += "\\e";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  std::printf("%s frame %zu, %zu bytes:\n%s\n", who, frame, bytes.size(), shown.c_str());
}

// ==== Results =======================================================================

struct Figures {
  std::uint64_t zem_bytes = 0, nc_bytes = 0;
  double zem_cpu_ns = 0, nc_cpu_ns = 0;  // per pass
};

// Keeps the CPU time per iteration of every run while printing as usual.
class Reporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  Reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  std::map<std::string, double> cpu_ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
      cpu_ns[r.run_name.function_name] =
          r.cpu_accumulated_time * 1e9 / static_cast<double>(r.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

int run(int argc, char** argv) {
  setlocale(LC_ALL, "C.UTF-8");
  setenv("TERM", "xterm-256color", 1);
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  benchmark::Initialize(&argc, argv);
  bool want_verify = false;
  long dump_frame = -1;
  std::vector<Loaded> loaded;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--verify") {
      want_verify = true;
      continue;
    }
    if (a == "--dump-frame" && i + 1 < argc) {
      dump_frame = std::atol(argv[++i]);
      continue;
    }
    if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "usage: %s [--verify] [benchmark flags] RECORDING...\n", argv[0]);
      return 2;
    }
    Loaded l;
    std::string error;
    if (!read_recording(a, l.rec, error)) {
      std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
      return 1;
    }
    if (l.rec.frames.empty()) {
      std::fprintf(stderr, "%s: %s has no frames\n", argv[0], a.c_str());
      return 1;
    }
    l.name = l.rec.program;
    l.floor_bytes = floor_bytes(l.rec, l.under_floor);
    loaded.push_back(std::move(l));
  }
  if (loaded.empty()) {
    std::fprintf(stderr, "usage: %s [--verify] [benchmark flags] RECORDING...\n", argv[0]);
    return 2;
  }

  ZemReplay zem;
  NcursesReplay nc;
  if (dump_frame >= 0) {
    dump(zem, loaded[0], static_cast<std::size_t>(dump_frame), "zem");
    dump(nc, loaded[0], static_cast<std::size_t>(dump_frame), "ncurses");
    return 0;
  }
  if (want_verify) {
#if ZEM_HAVE_VTERM
    bool ok = true;
    for (const Loaded& l : loaded) ok = verify(zem, l, "zem") && verify(nc, l, "ncurses") && ok;
    if (!ok) return 1;
#else
    std::printf("verify skipped: built without libvterm (libvterm-dev)\n");
#endif
  }

  // Bytes: one pass each, counted at the far end of the terminal.
  std::vector<Figures> figs(loaded.size());
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    zem.sink().sync();
    zem.pass(loaded[i].rec);
    figs[i].zem_bytes = zem.sink().sync();
    nc.sink().sync();
    nc.pass(loaded[i].rec);
    figs[i].nc_bytes = nc.sink().sync();
  }

  // CPU time: Google Benchmark, whole passes.
  for (const Loaded& l : loaded) {
    std::size_t frames = l.rec.frames.size();
    benchmark::RegisterBenchmark(("replay/" + l.name + "/zem").c_str(), [&zem, &l, frames](
                                                                            benchmark::State& st) {
      for (auto _ : st) zem.pass(l.rec);
      st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(frames));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        ("replay/" + l.name + "/ncurses").c_str(),
        [&nc, &l, frames](benchmark::State& st) {
          for (auto _ : st) nc.pass(l.rec);
          st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(frames));
        })
        ->Unit(benchmark::kMillisecond);
  }
  Reporter reporter;
  std::fflush(stdout);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  zem.sink().sync();
  nc.sink().sync();
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    figs[i].zem_cpu_ns = reporter.cpu_ns["replay/" + loaded[i].name + "/zem"];
    figs[i].nc_cpu_ns = reporter.cpu_ns["replay/" + loaded[i].name + "/ncurses"];
  }

  // The table, the targets, the figures.
  std::printf("\nFrame replay into a pseudo-terminal, TERM xterm-256color, 80x25\n");
  std::printf("%-10s %7s | %9s %9s %6s %9s | %9s %9s %6s\n", "recording", "frames", "zem B/f",
              "ncurs B/f", "ratio", "floor B/f", "zem us/f", "ncurs us/f", "ratio");
  std::printf("%.*s\n", 93, std::string(93, '-').c_str());
  std::string lines;
  bool met = true;
  char buf[1024];
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    const Loaded& l = loaded[i];
    const Figures& f = figs[i];
    double n = static_cast<double>(l.rec.frames.size());
    double zb = static_cast<double>(f.zem_bytes) / n, nb = static_cast<double>(f.nc_bytes) / n;
    double fb = static_cast<double>(l.floor_bytes) / n;
    double zc = f.zem_cpu_ns / n / 1e3, nc_us = f.nc_cpu_ns / n / 1e3;
    double br = nb > 0 ? zb / nb : 0, cr = nc_us > 0 ? zc / nc_us : 0;
    std::printf("%-10s %7zu | %9.1f %9.1f %6.2f %9.1f | %9.2f %9.2f %6.2f\n", l.name.c_str(),
                l.rec.frames.size(), zb, nb, br, fb, zc, nc_us, cr);
    bool ok = br <= 0.8 && cr <= 1.0 && l.under_floor == 0;
    met = met && ok;
    std::printf(
        "%-10s against the floor: zem %.2f x, ncurses %.2f x; frames zem drew under it: %zu\n", "",
        fb > 0 ? zb / fb : 0, fb > 0 ? nb / fb : 0, l.under_floor);
    std::snprintf(buf, sizeof buf,
                  "replay_%1$s_frames: %2$zu\n"
                  "replay_%1$s_zem_bytes_per_frame: %3$.1f\n"
                  "replay_%1$s_ncurses_bytes_per_frame: %4$.1f\n"
                  "replay_%1$s_bytes_ratio: %5$.3f\n"
                  "replay_%1$s_floor_bytes_per_frame: %6$.1f\n"
                  "replay_%1$s_zem_cpu_us_per_frame: %7$.3f\n"
                  "replay_%1$s_ncurses_cpu_us_per_frame: %8$.3f\n"
                  "replay_%1$s_cpu_ratio: %9$.3f\n"
                  "replay_%1$s_zem_to_floor: %10$.3f\n"
                  "replay_%1$s_ncurses_to_floor: %11$.3f\n"
                  "replay_%1$s_frames_under_floor: %12$zu\n",
                  l.name.c_str(), l.rec.frames.size(), zb, nb, br, fb, zc, nc_us, cr,
                  fb > 0 ? zb / fb : 0, fb > 0 ? nb / fb : 0, l.under_floor);
    lines += buf;
  }
  std::printf(
      "\nTargets: bytes per frame at most 0.8 x ncurses, CPU per frame at most ncurses: %s\n\n",
      met ? "met" : "MISSED");
  std::printf("%sreplay_targets_met: %d\n", lines.c_str(), met ? 1 : 0);
  return 0;
}

}  // namespace
}  // namespace zem::bench

int main(int argc, char** argv) { return zem::bench::main_or_skip(zem::bench::run, argc, argv); }
