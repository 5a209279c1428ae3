// Key reader and playback, internal state reached by start-up and the
// dispatcher.
#pragma once

#include <cstdint>

namespace zem {

// The start-up mark: 99 once zem_initalize has run.
std::int16_t& key_startup_mark();
// The shift flags as they were when wait_key_raw last returned.
std::uint8_t& key_last_shift();
// 1 while the option bar is open: ALT then no longer ends wait_key_raw(1).
// The options open and shut the bar; the reader only reads it.
std::int16_t& key_bar_open();
// Empties the playback string (start-up).
void key_reset_playback();
// 1 while a played-back key is waiting.
bool key_playing();

}  // namespace zem
