// The console seam: the active console, and the DOS and teletype services
// every console shares.
#include "zem/console/console.h"

#include <cstring>

#include "zem/console/internal.h"

namespace zem {
namespace {

struct ConsoleState {
  Console* active = nullptr;    // set by set_console, else the default
  Console* fallback = nullptr;  // the default console, made once
  std::uint32_t changes = 0;    // set_console calls so far
};
ConsoleState g_con;

}  // namespace

Cell* Console::screen() { return video_segment(video_mode() == 7 ? kMonoSegment : kColourSegment); }

bool Console::dos_key_available() { return pending_scan_ >= 0 || bios_key_available(); }

int Console::dos_read_key() {
  if (pending_scan_ >= 0) {
    int scan = pending_scan_;
    pending_scan_ = -1;
    return scan;
  }
  std::uint16_t w = bios_read_key();
  int al = w & 0xFF;
  if (al == 0) pending_scan_ = w >> 8;
  return al;
}

void Console::tty_write(const char* bytes, std::size_t n) {
  Cell* cells = screen();
  std::uint8_t row = 0, col = 0;
  get_cursor(row, col);
  if (row > 24) row = 24;
  if (col > 79) col = 79;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ch = static_cast<unsigned char>(bytes[i]);
    switch (ch) {
      case '\a':
        bell();
        continue;
      case '\b':
        if (col > 0) --col;
        continue;
      case '\r':
        col = 0;
        continue;
      case '\n':  // the run time's text mode: line feed and carriage return
        col = 0;
        ++row;
        break;
      default: {
        Cell& c = cells[row * 80 + col];
        c = static_cast<Cell>((c & 0xFF00) | ch);
        if (++col == 80) {
          col = 0;
          ++row;
        }
      }
    }
    if (row == 25) {  // scroll up one line; the new line keeps the last row's attribute
      std::memmove(cells, cells + 80, sizeof(Cell) * 80 * 24);
      for (int c = 0; c < 80; ++c)
        cells[24 * 80 + c] = static_cast<Cell>((cells[24 * 80 + c] & 0xFF00) | ' ');
      row = 24;
    }
  }
  set_cursor(row, col);
}

Console& console() {
  if (g_con.active == nullptr) g_con.active = &default_console();
  return *g_con.active;
}

Console* set_console(Console* c) {
  Console* prev = g_con.active;
  g_con.active = c;
  ++g_con.changes;
  return prev;
}

std::uint32_t console_changes() { return g_con.changes; }

}  // namespace zem
