// Frame recordings: the screens a program presented, one per present, as
// the changes from each screen to the next.
//
// The file is text, one record a line:
//
//   zem-frames 1                      magic and version, always first
//   # ...                             a comment, anywhere after the first line
//   program NAME                      what was recorded (one word)
//   frame_hz N                        the display rate the presents were paced at
//   frames N                          how many frame records follow
//   f TIME ROW COL RUNS               a frame: virtual time in microseconds since
//                                     the start, the hardware cursor (BIOS,
//                                     0-based; a row above 24 or a column above
//                                     79 hides it) and the number of run lines
//   INDEX CELLS                       a run: the first cell's linear index
//                                     (80 * row + column, 0-based) and the new
//                                     cells from there on, each as 4 hex digits
//                                     (attribute byte, then character byte)
//   end                               after the last frame
//
// A frame lists only the cells that differ from the frame before it; the
// first one the cells that differ from the screen a program starts on,
// 2000 blanks in light grey on black (0720).
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "zem/console/console.h"

namespace zem::bench {

inline constexpr Cell kStartCell = 0x0720;

// One changed cell.
struct Change {
  std::uint16_t index;
  Cell cell;
};

// One presented frame: its changes are changes[first, first + count).
struct Frame {
  std::uint64_t time_us = 0;
  std::uint8_t row = 0, col = 0;
  std::uint32_t first = 0, count = 0;
};

struct Recording {
  std::string program;
  int frame_hz = 60;
  std::vector<Frame> frames;
  std::vector<Change> changes;  // of all frames, in order
};

// Appends a frame given as the whole screen, `prev` being the screen of the
// frame before (the start screen for the first).
void add_frame(Recording& rec, std::uint64_t time_us, const Cell* prev, const Cell* cells,
               std::uint8_t row, std::uint8_t col);

// Writes the recording; false when the file cannot be written.
bool write_recording(const Recording& rec, const std::string& path);
// Reads a recording; false with a message naming the line when the file is
// missing or malformed.
bool read_recording(const std::string& path, Recording& rec, std::string& error);
// The same from a stream, `name` standing for it in the message.
bool read_recording(std::istream& in, const std::string& name, Recording& rec, std::string& error);

// Applies frame i's changes to `cells` (the screen of frame i - 1).
inline void apply_frame(const Recording& rec, std::size_t i, Cell* cells) {
  const Frame& f = rec.frames[i];
  for (std::uint32_t k = f.first; k < f.first + f.count; ++k)
    cells[rec.changes[k].index] = rec.changes[k].cell;
}

}  // namespace zem::bench
