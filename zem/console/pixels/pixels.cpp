/*
 * Turns a screen of character cells into pixels, redrawing no more than the differences from the
 * screen drawn before. A render call compares each cell, the cursor and the blink phase with what
 * the renderer remembers, draws the cells that differ, then stores the new state for the next
 * comparison. Drawing a cell resolves its attribute to two colours, packs them in the renderer's
 * byte order and expands the glyph bits at the scale. The phase functions are pure arithmetic on a
 * time the caller supplies, so no clock is read here.
 */
#include "zem/console/pixels/pixels.h"

#include <algorithm>
#include <cstring>

#include "zem/console/vga_palette.h"

namespace zem {
namespace {

constexpr std::uint8_t kGlyphs[256][16] = {
#include "zem/console/pixels/glyphs.inc"
};

constexpr const std::uint32_t* kVga = kVgaPalette;

// The monochrome adapter's three levels, as a VGA shows mode 7.
constexpr std::uint32_t kMonoBlack = 0x000000;
constexpr std::uint32_t kMonoNormal = 0xAAAAAA;
constexpr std::uint32_t kMonoBright = 0xFFFFFF;

// The line-drawing characters, whose ninth column repeats the eighth.
constexpr bool joins_right(std::uint8_t ch) { return ch >= 0xC0 && ch <= 0xDF; }

// How one attribute looks: ink, paper, underline (monochrome only).
struct Look {
  std::uint32_t ink, paper;
  bool underline;
};

Look look_of(std::uint8_t attr, bool mono) {
  // The background has three bits because bit 7 means blinking: 0x9E gives ink 14 on paper 1, and
  // it blinks.
  if (!mono) return {kVga[attr & 15], kVga[attr >> 4 & 7], false};
  // Monochrome: foreground 0 on background 7 is reverse video, foreground 0
  // otherwise shows nothing, foreground 1 is underlined; any other
  // background is black. Bit 3 brightens the text.
  int fg = attr & 7, bg = attr >> 4 & 7;
  // Tested before bit 3 is looked at, so 0x78 is reverse video just like 0x70.
  if (fg == 0)
    return bg == 7 ? Look{kMonoBlack, kMonoNormal, false} : Look{kMonoBlack, kMonoBlack, false};
  return {(attr & 8) ? kMonoBright : kMonoNormal, kMonoBlack, fg == 1};
}

}  // namespace

const std::uint8_t* glyph_rows(std::uint8_t ch) { return kGlyphs[ch]; }

std::uint32_t vga_rgb(int colour) { return kVga[colour & 15]; }

Phase phase_at(std::uint64_t ns) {
  // An even count of half periods means on. At 150 ms the text is in half period 0 (on) and the
  // cursor in 1 (off).
  return {(ns / kBlinkHalfNs) % 2 == 0, (ns / kCursorHalfNs) % 2 == 0};
}

std::uint64_t next_phase_change(std::uint64_t ns, bool with_cursor) {
  std::uint64_t half = with_cursor ? kCursorHalfNs : kBlinkHalfNs;
  // kBlinkHalfNs is twice kCursorHalfNs, so the cursor's changes include the
  // text's.
  return (ns / half + 1) * half;
}

bool Screen::has_blink() const {
  for (int i = 0; i < kScreenCols * kScreenRows; ++i) {
    if (cells[i] & 0x8000) return true;
  }
  return false;
}

// The pixel buffer is sized through width() and height(), which read scale_, so scale_ must stay
// declared before pixels_.
Renderer::Renderer(int scale, PixelOrder order)
    : scale_(std::max(1, scale)),
      order_(order),
      pixels_(static_cast<std::size_t>(width()) * height()) {}

std::uint32_t Renderer::to_pixel(std::uint32_t rgb) const {
  // Built byte by byte and copied, so the order in memory is the same whatever the host's
  // endianness; rgb_at reverses it.
  std::uint8_t bytes[4] = {static_cast<std::uint8_t>(rgb >> 16),
                           static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb),
                           0xFF};
  if (order_ == PixelOrder::BGRA) std::swap(bytes[0], bytes[2]);
  std::uint32_t px;
  std::memcpy(&px, bytes, 4);
  return px;
}

std::uint32_t Renderer::rgb_at(int x, int y) const {
  std::uint8_t b[4];
  std::memcpy(b, &pixels_[static_cast<std::size_t>(y) * width() + x], 4);
  if (order_ == PixelOrder::BGRA) std::swap(b[0], b[2]);
  return static_cast<std::uint32_t>(b[0]) << 16 | b[1] << 8 | b[2];
}

void Renderer::draw_cell(int index, std::uint16_t cell, bool text_on, bool cursor, bool mono) {
  const std::uint8_t ch = cell & 0xFF, attr = cell >> 8;
  Look look = look_of(attr, mono);
  const bool hidden = (attr & 0x80) && !text_on;
  const std::uint32_t ink = to_pixel(look.ink), paper = to_pixel(look.paper);
  // Flipping these bits turns paper into ink, so each pixel below is chosen by a mask of all ones
  // or all zeros, without a branch.
  const std::uint32_t diff = ink ^ paper;
  const int s = scale_, stride = width();
  const int x0 = (index % kScreenCols) * kCellWidth * s;
  const int y0 = (index / kScreenCols) * kCellHeight * s;
  const std::uint8_t* glyph = kGlyphs[ch];
  std::uint32_t* out = pixels_.data() + static_cast<std::size_t>(y0) * stride + x0;
  for (int row = 0; row < kCellHeight; ++row) {
    // Nine columns, bit 8 leftmost.
    unsigned bits = 0;
    if (!hidden) {
      bits = static_cast<unsigned>(glyph[row]) << 1;
      if (joins_right(ch)) bits |= glyph[row] & 1;
      if (look.underline && row == kCellHeight - 1) bits = 0x1FF;
    }
    // Outside the test for hidden text, so the cursor's two bottom rows show even while a blinking
    // character is off.
    if (cursor && row >= 14) bits = 0x1FF;
    std::uint32_t* line = out + static_cast<std::size_t>(row) * s * stride;
    std::uint32_t* p = line;
    if (s == 1) {
      for (int col = 0; col < kCellWidth; ++col) {
        *p++ = paper ^ (diff & (0u - (bits >> (8 - col) & 1)));
      }
    } else {
      for (int col = 0; col < kCellWidth; ++col) {
        const std::uint32_t px = paper ^ (diff & (0u - (bits >> (8 - col) & 1)));
        for (int k = 0; k < s; ++k) *p++ = px;
      }
    }
    // The other lines of a scaled row are copies of the first.
    for (int k = 1; k < s; ++k) {
      std::memcpy(line + static_cast<std::size_t>(k) * stride, line,
                  sizeof(std::uint32_t) * kCellWidth * s);
    }
  }
}

Rect Renderer::render(const Screen& s, Phase p) {
  const int cursor = s.cursor_visible() ? s.cursor_row * kScreenCols + s.cursor_col : -1;
  const bool all = !valid_ || s.mono != last_mono_;
  const bool text_turned = p.text_on != last_phase_.text_on;
  const bool cursor_turned = p.cursor_on != last_phase_.cursor_on;
  int r0 = kScreenRows, r1 = -1, c0 = kScreenCols, c1 = -1;
  drawn_ = 0;
  for (int i = 0; i < kScreenCols * kScreenRows; ++i) {
    const std::uint16_t cell = s.cells[i];
    bool redraw = all || cell != last_[i];
    if (!redraw && text_turned && (cell & 0x8000)) redraw = true;
    // A moved cursor redraws both the cell it left, which erases it, and the cell it entered. With
    // no cursor the index is -1, which matches no cell.
    if (!redraw && (i == cursor || i == last_cursor_) &&
        (cursor != last_cursor_ || cursor_turned)) {
      redraw = true;
    }
    if (!redraw) continue;
    draw_cell(i, cell, p.text_on, i == cursor && p.cursor_on, s.mono);
    last_[i] = cell;
    ++drawn_;
    const int r = i / kScreenCols, c = i % kScreenCols;
    r0 = std::min(r0, r), r1 = std::max(r1, r), c0 = std::min(c0, c), c1 = std::max(c1, c);
  }
  valid_ = true;
  last_mono_ = s.mono;
  last_phase_ = p;
  last_cursor_ = cursor;
  if (r1 < 0) return {};
  // One box around every drawn cell, so it may take in unchanged ones: cells 0 and 85 at scale 1
  // give x 0, y 0, width 54, height 32.
  return {c0 * kCellWidth * scale_, r0 * kCellHeight * scale_, (c1 - c0 + 1) * kCellWidth * scale_,
          (r1 - r0 + 1) * kCellHeight * scale_};
}

Renderer render_screen(const Screen& s, Phase p, int scale) {
  Renderer r(scale);
  r.render(s, p);
  return r;
}

}  // namespace zem
