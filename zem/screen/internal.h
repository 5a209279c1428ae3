// Screen writer, internal: the video address, the write position, the
// paging counter and the library's screen copy.
#pragma once

#include <cstdint>

#include "zem/console/console.h"

namespace zem {

// The video buffer chosen at start-up (never null: before start-up the
// colour segment of the active console).
Cell* scr_video();
void scr_set_segment(std::uint16_t segment);
// The write position (signed 16 bits).
std::int16_t& scr_pos();
// The paging line counter of vf_newline.
void scr_reset_paging();
// The library's one screen copy (2000 cells).
Cell* scr_copy();
// Writes one cell at index i when 0 <= i < 2000; else nothing.
void scr_poke(int i, Cell c);

}  // namespace zem
