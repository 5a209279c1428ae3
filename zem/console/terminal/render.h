// Terminal console, internal: the frame renderer.
//
// Turns the 2000 cells of the PC screen and the hardware cursor into the
// bytes that bring a terminal from the frame it shows to the new one: only
// cells that look different are sent, with the cheapest cursor moves and
// colour changes found, row by row or colour by colour, whichever is
// shorter. Cell bytes are drawn as their code page 437 glyphs in UTF-8,
// never as control bytes (or, for a terminal that is not UTF-8, as the
// nearest characters of its own set, see TtyCharset); attributes as the 16
// PC colours (truecolour VGA palette, or the 16 ANSI colours), bit 7 as
// blink, or as the monochrome adapter shows them (bright, underline,
// reverse, blink in the terminal's own colours). A blank cell shows only
// its background, so its foreground and blink bit are not compared. Runs of
// blanks are erased (ECH) instead of written, and on a terminal of 80
// columns a row whose cells slid sideways is shifted (ICH, DCH) first.
//
// It keeps what the terminal shows, and nothing else of the screen: a frame
// comes with the runs of cells that changed (see Frame), and only those
// cells are looked at. After invalidate() (a resize) it draws again what it
// keeps.
//
// Pure: no terminal, no clock. The console writes what it returns.
#pragma once

#include <cstdint>
#include <string>

#include "zem/console/console.h"
#include "zem/console/transport.h"

namespace zem {

// The characters a terminal draws. Latin1 and Ascii draw the line-drawing
// and a few other glyphs through the DEC special graphics set (ESC ( 0, as
// every VT100 descendant has it; ESC ( B goes back), the rest as the
// nearest character of the set: a double line as a single one, a shade or
// block as the checkerboard, an accented letter as its letter.
enum class TtyCharset : std::uint8_t { Utf8, Latin1, Ascii };

// Appends the glyph of cell byte `ch` in `cs`, switching the DEC graphics
// set on or off as it needs (`dec`: whether it is on, updated).
void tty_append_glyph(TtyCharset cs, std::uint8_t ch, std::string& out, bool& dec);

class TtyRenderer {
 public:
  TtyRenderer();

  // Colours as 24-bit VGA palette values (else 16 ANSI colours).
  void set_truecolour(bool on) { truecolour_ = on; }
  // Wrap every frame in synchronized output (mode 2026).
  void set_sync(bool on) { sync_ = on; }
  // The monochrome adapter's looks (video mode 7), no colours.
  void set_mono(bool on);
  bool mono() const { return mono_; }
  // The characters the terminal draws (UTF-8 at first).
  void set_charset(TtyCharset cs);
  // The terminal's width in columns (0 at first: not known). Only on one of
  // exactly 80, where nothing lies beyond the screen's right edge, are rows
  // whose cells slid sideways shifted (ICH, DCH) instead of drawn again.
  void set_columns(int columns) { columns_ = columns; }

  // Forgets what the terminal shows: the next frame (or redraw()) resets the
  // colours, clears the whole terminal and draws every cell.
  void invalidate();
  // The next frame must move the cursor absolutely and set the cursor's
  // visibility (something else wrote to the terminal).
  void forget_cursor();

  // Appends to `out` the bytes that show `cells` (row-major, 80 x 25) with
  // the hardware cursor at the BIOS position row, col (0-based; outside the
  // screen it is hidden). Appends nothing when nothing changed. Every cell
  // may have changed.
  void render(const Cell* cells, std::uint8_t row, std::uint8_t col, std::string& out);
  // The same when only the `n` runs of cells changed since the cells given
  // before (runs nullptr: every cell may have).
  void render(const Cell* cells, const FrameRun* runs, int n, std::uint8_t row, std::uint8_t col,
              std::string& out);
  // Takes the cells as what the terminal is to show, drawing nothing: it
  // shows something else meanwhile (it is too small), so the next frame or
  // redraw() draws every cell.
  void keep(const Cell* cells, const FrameRun* runs, int n);
  // Appends the bytes that draw again what the terminal is to show, with
  // the cursor at row, col: every cell after invalidate(), else nothing.
  void redraw(std::uint8_t row, std::uint8_t col, std::string& out);

 private:
  struct Pen {
    // 0..15 (bg 0..7); 16 the terminal's default; 255 unknown. Monochrome:
    // fg 7 normal, 15 bright, 1 and 9 underlined, 0 in reverse; bg 7 reverse.
    std::uint8_t fg = 16, bg = 16;
    bool blink = false;
  };
  // `want` below is what the frame looks like, cell by cell (see key_of);
  // `rows` has bit r set for each row r that may differ from shown_.

  // The frame's looks: shown_ with its changed cells (all: runs nullptr).
  void take(const Cell* cells, const FrameRun* runs, int n, std::uint32_t* want,
            std::uint32_t& rows);
  // Draws `want` over what the terminal shows.
  void paint(const std::uint32_t* want, std::uint32_t rows, std::uint8_t row, std::uint8_t col,
             std::string& out);
  // Whether cell i still has to be drawn.
  bool pending(const std::uint32_t* want, int i) const {
    return want[i] != shown_[i] && !(drawn_.bits[i >> 6] >> (i & 63) & 1);
  }
  // Cell i now shows want[i]: noted in drawn_ while drawing (so that a way
  // of drawing can be tried and taken back), else in shown_.
  void mark(int i, std::uint32_t k) {
    if (drawing_)
      drawn_.bits[i >> 6] |= std::uint64_t{1} << (i & 63);
    else
      shown_[i] = k;
  }
  // Moves the cursor to r, c the cheapest way; `next` is the cell to be
  // written there (all ones: none), whose colour change counts too.
  void move(int r, int c, const std::uint32_t* want, std::string& out,
            std::uint32_t next = 0xFFFFFFFF);
  // The bytes of writing cells from..c-1 of row r again from pen p (left
  // as it ends), or SIZE_MAX when over `limit`.
  std::size_t rewrite_cost(int r, int from, int c, const std::uint32_t* want, std::size_t limit,
                           Pen& p) const;
  // Draws the cells of `want` still pending (all in [lo, hi), on `rows`),
  // row by row or grouped by colour, then moves to the visible cursor;
  // false when grouping gives up (too many colours).
  bool draw(const std::uint32_t* want, int lo, int hi, std::uint32_t rows, std::uint8_t row,
            std::uint8_t col, bool grouped, std::string& out);
  // Rows whose cells moved sideways (a box sliding): the terminal shifts
  // them with ICH or DCH, so that only what is new is drawn after.
  void shift_rows(const std::uint32_t* want, std::uint32_t rows, std::string& out);
  // Draws the changed cell r, c (and the run of like blanks it starts);
  // returns the column after what it drew.
  int draw_cell(int r, int c, const std::uint32_t* want, std::string& out);
  // What drawing changes, to try a way of drawing and take it back.
  struct Drawn {
    std::uint64_t bits[(kScreenCells + 63) / 64];
  };
  struct State {
    Pen pen;
    int row, col;
    int dec;
    Drawn drawn;
  };
  State state() const;
  void set_state(const State& s);
  // A cell as it looks (see render.cpp).
  std::uint32_t key_of(Cell c) const;
  void set_pen(std::uint32_t key, std::string& out);
  void put(std::uint32_t key, std::string& out);
  std::size_t pen_cost(const Pen& from, std::uint32_t key) const;
  void pen_bytes(const Pen& from, std::uint32_t key, std::string& out, Pen& to) const;
  void mono_pen_bytes(const Pen& from, std::uint32_t key, std::string& out, Pen& to) const;

  bool truecolour_ = false;
  bool sync_ = false;
  bool mono_ = false;
  TtyCharset charset_ = TtyCharset::Utf8;
  int columns_ = 0;
  int dec_ = -1;        // the DEC graphics set is on (1), off (0), unknown (-1)
  bool valid_ = false;  // the terminal shows shown_ (else it is to show it)
  std::uint32_t shown_[kScreenCells];
  bool looks_known_ = false;  // shown_ holds the looks of the cells given last
  bool drawing_ = false;      // trying a way of drawing: cells drawn go in drawn_
  Drawn drawn_{};             // the cells drawn so far by that way, a bit each
  Pen pen_;
  int pen_changes_ = 0;              // colour changes sent, for draw's choice
  int cur_row_ = -1, cur_col_ = -1;  // terminal cursor; -1 unknown
  int cursor_shown_ = -1;            // 1 shown, 0 hidden, -1 unknown
};

}  // namespace zem
