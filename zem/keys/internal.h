// Key reader and playback, internal state reached by start-up and the
// dispatcher.
#pragma once

#include <cstdint>

namespace zem {

// The shift flags as they were when wait_key_raw last returned.
std::uint8_t& key_last_shift();
// 1 while the option bar is open: ALT then no longer ends wait_key_raw(1).
// The options open and shut the bar; the reader only reads it.
std::int16_t& key_bar_open();
// Empties the playback string (start-up).
void key_reset_playback();
// 1 while a played-back key is waiting.
bool key_playing();

// The key slots as read_key fills them for BIOS key word `w` (AH << 8 | AL).
void key_slots(std::uint16_t w);

// A pointer report as the menus read it: the cell from 1 (0 and 0 off the
// screen), the buttons held with it and before it (bit 0 left, 1 right,
// 2 middle), the wheel's steps (positive: away from the user).
struct PointerEvent {
  int row = 0, col = 0;
  std::uint8_t buttons = 0, was = 0;
  int wheel = 0;
  bool pressed() const { return (buttons & 1) && !(was & 1); }   // left went down
  bool released() const { return !(buttons & 1) && (was & 1); }  // left came up
  bool dragged() const { return (buttons & 1) && (was & 1); }    // moved with left held
};
// next_key(mode) for the key monitor and the menus: the wait also ends on a
// pointer report, in the order typed with the keys (mouse_event()).
void next_input(int mode);
// The report the last next_input ended on; nullptr when it ended on a key.
const PointerEvent* mouse_event();
// The menus made nothing of that report: it counts for the mouse services.
void mouse_unused();
// Inside wait_key_raw: takes the next report due while next_input waits
// (true: the wait ends on it).
bool mouse_take();
// wait_key_raw begins: it has not ended on a report yet.
void mouse_wait_starts();

}  // namespace zem
