// Code page 437: the glyph of every cell byte, and the way back for typed
// text. Shared by the consoles and the screen dumps.
#pragma once

#include <cstdint>
#include <string>

namespace zem {

// The Unicode code point shown for a cell byte (0 is a blank; 1..31 and 127
// are the PC glyphs, never control characters).
char32_t cp437_to_unicode(std::uint8_t byte);
// Appends the UTF-8 form of the glyph of `byte` to `out`.
void cp437_append_utf8(std::uint8_t byte, std::string& out);
// The cell byte whose glyph is `cp`, or -1 when code page 437 has none.
// ASCII 32..126 map to themselves.
int unicode_to_cp437(char32_t cp);
// The screen's non-blank rows as UTF-8 text, each with its trailing blanks
// cut and a newline after it: what a program leaves on its 80x25 screen,
// as the terminal prints it at the end. `cells` holds the 2000 cells.
std::string cp437_screen_rows(const std::uint16_t* cells);

}  // namespace zem
