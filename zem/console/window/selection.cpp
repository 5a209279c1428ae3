/*
 * Works out which columns of a row a drag covers, and answers both the cell test and the text copy
 * from that one span, so the two agree on what is selected. An inactive selection holds no cell
 * and gives empty text. The colour swap for selected cells stands apart and needs only the
 * attribute byte.
 */
#include "zem/console/window/selection.h"

#include <algorithm>
#include <utility>

#include "zem/console/cp437.h"

namespace zem::window {
namespace {

// The first and last column selected in row `r` (first > last: none).
std::pair<int, int> columns(const Selection& s, int r) {
  int r0 = s.anchor_row, c0 = s.anchor_col, r1 = s.row, c1 = s.col;
  if (s.rectangle) {
    if (r < std::min(r0, r1) || r > std::max(r0, r1)) return {1, 0};
    return {std::min(c0, c1), std::max(c0, c1)};
  }
  // A drag from row 5, column 10 back to row 3, column 70 takes columns 70-79, then 0-79, then
  // 0-10.
  if (r0 > r1 || (r0 == r1 && c0 > c1)) std::swap(r0, r1), std::swap(c0, c1);
  if (r < r0 || r > r1) return {1, 0};
  return {r == r0 ? c0 : 0, r == r1 ? c1 : 79};
}

}  // namespace

bool Selection::contains(int r, int c) const {
  if (!active) return false;
  const auto [first, last] = columns(*this, r);
  return c >= first && c <= last;
}

std::uint8_t inverted(std::uint8_t a) {
  const int fg = a & 7, bg = (a >> 4) & 7;
  // Swapping equal colours changes nothing, so 77h becomes 07h and the others 70h: the background
  // differs either way.
  if (fg == bg) return bg == 7 ? 0x07 : 0x70;
  return static_cast<std::uint8_t>((fg << 4) | bg);
}

std::string selection_text(const std::uint16_t* cells, const Selection& s) {
  std::string text;
  if (!s.active) return text;
  const int top = std::min(s.anchor_row, s.row), bottom = std::max(s.anchor_row, s.row);
  for (int r = top; r <= bottom; ++r) {
    const auto [first, last] = columns(s, r);
    std::string row;
    std::size_t keep = 0;
    for (int c = first; c <= last; ++c) {
      std::uint8_t ch = cells[r * 80 + c] & 0xFF;
      if (ch == 0 || ch == 0xFF) ch = ' ';
      cp437_append_utf8(ch, row);
      if (ch != ' ') keep = row.size();
    }
    if (r > top) text += '\n';
    text.append(row, 0, keep);
  }
  return text;
}

}  // namespace zem::window
