/*
 * Turns the text of a screen dump back into character cells and a cursor position. The text is
 * split into lines, which must hold three blocks of a heading and 25 rows, then a cursor line.
 * Glyphs are decoded from UTF-8 and stored as bytes first; the two colour blocks are then merged
 * into the same cells. The first problem found ends the parse, and the cells may be partly filled
 * by then.
 */
#include <cstdio>
#include <unordered_map>

#include "tools/zem-shot/shot.h"
#include "zem/console/cp437.h"

namespace zem {
namespace {

// Decodes one row of UTF-8 into code points; false on malformed text.
bool decode_utf8(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80             ? 0
                : (b & 0xE0) == 0xC0 ? 1
                : (b & 0xF0) == 0xE0 ? 2
                : (b & 0xF8) == 0xF0 ? 3
                                     : -1;
    // A sequence cut off by the end of the row fails here, before the loop below would read past
    // it.
    if (extra < 0 || i + extra >= s.size()) return false;
    // The shifted mask keeps the lead byte's payload bits: E2 96 88 starts as 2, becomes 96h, then
    // 2588h.
    char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      unsigned char c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool fail(std::string* error, int line, const std::string& what) {
  if (error) *error = "line " + std::to_string(line) + ": " + what;
  return false;
}

}  // namespace

bool parse_dump(std::string_view text, DumpScreen& out, std::string* error) {
  // The byte of every glyph; a blank is 20h (00h looks the same, and the
  // later byte wins).
  static const std::unordered_map<char32_t, int> byte_of = [] {
    std::unordered_map<char32_t, int> m;
    for (int k = 0; k < 256; ++k) m[cp437_to_unicode(static_cast<std::uint8_t>(k))] = k;
    return m;
  }();
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t nl = text.find('\n', pos);
    // A last line without a newline still counts, and a final newline adds no empty line.
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view l = text.substr(pos, nl - pos);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.push_back(l);
    pos = nl + 1;
  }
  const std::size_t need = 3 * 26 + 1;
  if (lines.size() < need) {
    if (error) *error = "a dump has 79 lines at least, this one " + std::to_string(lines.size());
    return false;
  }
  const char* heads[3] = {"screen", "foreground", "background"};
  for (int part = 0; part < 3; ++part) {
    // Blocks start at indices 0, 26 and 52, which leaves index 78 for the cursor; messages count
    // lines from 1.
    if (lines[part * 26] != heads[part])
      return fail(error, part * 26 + 1, std::string("expected \"") + heads[part] + "\"");
  }
  // The cells must start at zero on a reused `out` too, as the colours are ORed in.
  out.cells.assign(2000, 0);
  std::vector<char32_t> cps;
  for (int r = 0; r < 25; ++r) {
    if (!decode_utf8(lines[1 + r], cps) || cps.size() != 80)
      return fail(error, 2 + r, "a screen row is 80 glyphs of UTF-8");
    for (int c = 0; c < 80; ++c) {
      auto it = byte_of.find(cps[c]);
      if (it == byte_of.end()) return fail(error, 2 + r, "a glyph outside code page 437");
      out.cells[r * 80 + c] = static_cast<std::uint16_t>(it->second);
    }
  }
  for (int part = 1; part <= 2; ++part) {
    for (int r = 0; r < 25; ++r) {
      std::string_view l = lines[part * 26 + 1 + r];
      if (l.size() != 80) return fail(error, part * 26 + 2 + r, "a colour row is 80 hex digits");
      for (int c = 0; c < 80; ++c) {
        int d = hex_digit(l[c]);
        if (d < 0) return fail(error, part * 26 + 2 + r, "a colour row is 80 hex digits");
        // Foreground goes to bits 8..11, background to 12..15: 'A' with digits F and 1 gives
        // 1F41h.
        out.cells[r * 80 + c] |= static_cast<std::uint16_t>(d << (part == 1 ? 8 : 12));
      }
    }
  }
  int row = 0, col = 0;
  // sscanf needs a terminated string, which a view into the text is not.
  std::string cur(lines[78]);
  if (std::sscanf(cur.c_str(), "cursor %d %d", &row, &col) != 2)
    return fail(error, 79, "expected \"cursor ROW COL\"");
  // A position off the screen is no error: both fields become -1.
  out.cursor_row = row >= 1 && row <= 25 && col >= 1 && col <= 80 ? row - 1 : -1;
  out.cursor_col = out.cursor_row >= 0 ? col - 1 : -1;
  return true;
}

}  // namespace zem
