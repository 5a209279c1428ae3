// zem pixels: the PC text screen as the VGA draws it.
//
// The glyphs of code page 437 (8x16, embedded: no font is read at run time),
// the 16 VGA colours, and a renderer that turns the 2000 cells of a screen,
// its hardware cursor and its video mode into RGBA pixels: 9x16 pixels a
// cell (720x400 for the screen) times an integer scale. Used by the window
// back end, by zem-shot and by the browser page. Needs nothing but the C++
// standard library.
#pragma once

#include <cstdint>
#include <vector>

namespace zem {

// 16 rows of the 8x16 glyph of code page 437 byte `ch`, bit 7 leftmost.
const std::uint8_t* glyph_rows(std::uint8_t ch);
// The 16 VGA colours as 0xRRGGBB (colour & 15; 6 is brown).
std::uint32_t vga_rgb(int colour);

inline constexpr int kCellWidth = 9;  // the ninth column: see draw_cell
inline constexpr int kCellHeight = 16;
inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenWidth = kScreenCols * kCellWidth;    // 720
inline constexpr int kScreenHeight = kScreenRows * kCellHeight;  // 400

// ==== Blinking ============================================================
// The VGA's 720x400 text mode shows 70 frames a second. Attribute bit 7
// blinks with a period of 32 frames (about 2.2 Hz: the text shows for 16
// frames, then is hidden for 16); the cursor with a period of 16 frames.
// Both phases start on at time 0.
inline constexpr std::uint64_t kBlinkHalfNs = 16'000'000'000ull / 70;  // 228.6 ms
inline constexpr std::uint64_t kCursorHalfNs = 8'000'000'000ull / 70;  // 114.3 ms

struct Phase {
  bool text_on = true;    // blinking text shown
  bool cursor_on = true;  // the cursor shown (when it is on the screen)
  bool operator==(const Phase&) const = default;
};
// The phases at `ns` on a clock that starts them both on at 0.
Phase phase_at(std::uint64_t ns);
// The first time after `ns` at which the text phase (or, when
// `with_cursor`, either phase) changes.
std::uint64_t next_phase_change(std::uint64_t ns, bool with_cursor);

// ==== The renderer ========================================================
// One screen to draw.
struct Screen {
  const std::uint16_t* cells = nullptr;  // 2000 cells: low byte the character, high the attribute
  int cursor_row = -1;                   // 0-based; off the 80x25 screen: no cursor
  int cursor_col = -1;
  bool mono = false;  // video mode 7: the monochrome adapter's attributes
  bool cursor_visible() const {
    return cursor_row >= 0 && cursor_row < kScreenRows && cursor_col >= 0 &&
           cursor_col < kScreenCols;
  }
  // Some cell's attribute has bit 7 set.
  bool has_blink() const;
};

// A rectangle of pixels, as (x, y, w, h); empty when w or h is 0.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
};

// The order of a pixel's four bytes in memory (alpha, or the unused byte,
// always 255): RGBA for PNG files and the browser's canvas, BGRA for the
// usual 32-bit desktop surfaces.
enum class PixelOrder { RGBA, BGRA };

// Pixels in memory as four bytes each (see PixelOrder), row after row.
class Renderer {
 public:
  explicit Renderer(int scale = 1, PixelOrder order = PixelOrder::RGBA);

  int scale() const { return scale_; }
  int width() const { return kScreenWidth * scale_; }
  int height() const { return kScreenHeight * scale_; }
  PixelOrder order() const { return order_; }
  // width() * 4 bytes a row.
  const std::uint8_t* pixels() const {
    return reinterpret_cast<const std::uint8_t*>(pixels_.data());
  }
  // 0xRRGGBB of one pixel (for tests and comparisons).
  std::uint32_t rgb_at(int x, int y) const;

  // Brings the pixels up to `s` in phase `p`, drawing only the cells whose
  // look changed since the last call: a cell whose byte or attribute
  // changed, a blinking cell when the text phase turned, the cells the
  // cursor left and entered or blinks in. Returns the rectangle of the
  // pixels that changed (empty when none did).
  Rect render(const Screen& s, Phase p);
  // Forgets what was drawn: the next render draws every cell.
  void invalidate() { valid_ = false; }
  // Cells drawn by the last render (for the benchmarks and the tests).
  int cells_drawn() const { return drawn_; }

 private:
  void draw_cell(int index, std::uint16_t cell, bool text_on, bool cursor, bool mono);

  std::uint32_t to_pixel(std::uint32_t rgb) const;

  int scale_;
  PixelOrder order_;
  std::vector<std::uint32_t> pixels_;
  bool valid_ = false;
  std::uint16_t last_[kScreenCols * kScreenRows] = {};
  bool last_mono_ = false;
  Phase last_phase_;
  int last_cursor_ = -1;  // cell index of the cursor drawn, -1 none
  int drawn_ = 0;
};

// One whole screen drawn afresh into a new renderer of the scale.
Renderer render_screen(const Screen& s, Phase p, int scale = 1);

}  // namespace zem
