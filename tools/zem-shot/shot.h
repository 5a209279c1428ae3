// zem-shot's parts, shared with the tests: screen dumps read back into cells,
// and PNG files written and read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zem {

// A screen read from a dump (see the README, "Screen dumps").
struct DumpScreen {
  std::vector<std::uint16_t> cells;  // 2000: character byte | attribute << 8
  int cursor_row = -1;               // 0-based; -1 when the dump shows none
  int cursor_col = -1;
};

// Parses the text of a dump. Each glyph becomes its code page 437 byte (a
// blank becomes 20h). Returns false, with a message in `error`, when the text
// is not a dump.
bool parse_dump(std::string_view text, DumpScreen& out, std::string* error);

// Writes RGBA pixels (width * 4 bytes a row) as an 8-bit RGB PNG file.
bool write_png(const std::string& path, int width, int height, const std::uint8_t* rgba,
               std::string* error);
// Reads a PNG file as RGBA pixels.
bool read_png(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& rgba,
              std::string* error);

}  // namespace zem
