// A selection of the screen's cells, made with the pointer: Shift and a drag
// selects lines, from the cell where the drag began to the cell under the
// pointer in reading order (as a terminal selects); Shift and Ctrl, a
// rectangle with those two cells at its corners. Its cells are shown
// inverted; its text is what goes to the clipboard.
#pragma once

#include <cstdint>
#include <string>

namespace zem::window {

struct Selection {
  bool active = false;
  bool rectangle = false;
  int anchor_row = 0, anchor_col = 0;  // where the drag began (0-based)
  int row = 0, col = 0;                // the cell under the pointer now
  // Whether cell (r, c) is selected.
  bool contains(int r, int c) const;
};

// The attribute byte a selected cell is shown with: its colours swapped
// (intensity and blink dropped, which would not swap), and on a cell whose
// two colours are one, light grey and black.
std::uint8_t inverted(std::uint8_t attribute);

// The selection's text as UTF-8: each row's cells from code page 437 to
// Unicode, the row's trailing blanks cut, rows joined by newlines (none
// after the last). `cells` holds the 2000 cells of the screen.
std::string selection_text(const std::uint16_t* cells, const Selection& s);

}  // namespace zem::window
