#include "zem/console/window/keymap.h"

#include "zem/console/cp437.h"
#include "zem/keys.h"

namespace zem::window {
namespace {

struct Entry {
  std::uint8_t scan;
  bool extended, types;
};

// SDL scan codes 0..231 (the USB keyboard usages) to the PC's keys.
constexpr Entry kNone{0, false, false};
constexpr Entry key(std::uint8_t s) { return {s, false, false}; }
constexpr Entry grey(std::uint8_t s) { return {s, true, false}; }
constexpr Entry typing(std::uint8_t s) { return {s, false, true}; }

constexpr int kTableSize = 232;
constexpr auto kTable = [] {
  struct {
    Entry e[kTableSize];
  } t{};
  for (Entry& e : t.e) e = kNone;
  // Letters A..Z (SDL 4..29).
  for (int i = 0; i < 26; ++i) t.e[4 + i] = typing(scan::kLetters[i]);
  // Digits 1..9, 0 (SDL 30..39).
  for (int i = 0; i < 10; ++i) t.e[30 + i] = typing(static_cast<std::uint8_t>(0x02 + i));
  t.e[40] = key(0x1C);     // Return
  t.e[41] = key(0x01);     // Escape
  t.e[42] = key(0x0E);     // Backspace
  t.e[43] = key(0x0F);     // Tab
  t.e[44] = typing(0x39);  // Space
  t.e[45] = typing(0x0C);  // - _
  t.e[46] = typing(0x0D);  // = +
  t.e[47] = typing(0x1A);  // [ {
  t.e[48] = typing(0x1B);  // ] }
  t.e[49] = typing(0x2B);  // \ |
  t.e[50] = typing(0x2B);  // the ISO key left of Return (same position)
  t.e[51] = typing(0x27);  // ; :
  t.e[52] = typing(0x28);  // ' "
  t.e[53] = typing(0x29);  // ` ~
  t.e[54] = typing(0x33);  // , <
  t.e[55] = typing(0x34);  // . >
  t.e[56] = typing(0x35);  // / ?
  t.e[57] = key(0x3A);     // Caps Lock
  for (int i = 0; i < 10; ++i) t.e[58 + i] = key(static_cast<std::uint8_t>(0x3B + i));  // F1..F10
  t.e[68] = key(0x57);                                                                  // F11
  t.e[69] = key(0x58);                                                                  // F12
  t.e[70] = grey(0x37);  // Print Screen
  t.e[71] = key(0x46);   // Scroll Lock
  t.e[73] = grey(0x52);  // Insert
  t.e[74] = grey(0x47);  // Home
  t.e[75] = grey(0x49);  // Page Up
  t.e[76] = grey(0x53);  // Delete
  t.e[77] = grey(0x4F);  // End
  t.e[78] = grey(0x51);  // Page Down
  t.e[79] = grey(0x4D);  // Right
  t.e[80] = grey(0x4B);  // Left
  t.e[81] = grey(0x50);  // Down
  t.e[82] = grey(0x48);  // Up
  t.e[83] = key(0x45);   // Num Lock
  t.e[84] = grey(0x35);  // keypad /
  t.e[85] = key(0x37);   // keypad *
  t.e[86] = key(0x4A);   // keypad -
  t.e[87] = key(0x4E);   // keypad +
  t.e[88] = grey(0x1C);  // keypad Enter
  constexpr std::uint8_t pad[10] = {0x4F, 0x50, 0x51, 0x4B, 0x4C,
                                    0x4D, 0x47, 0x48, 0x49, 0x52};  // keypad 1..9, 0
  for (int i = 0; i < 10; ++i) t.e[89 + i] = key(pad[i]);
  t.e[99] = key(0x53);      // keypad .
  t.e[100] = typing(0x56);  // the ISO key left of Z
  t.e[224] = key(0x1D);     // left Ctrl
  t.e[225] = key(0x2A);     // left Shift
  t.e[226] = key(0x38);     // left Alt
  t.e[228] = grey(0x1D);    // right Ctrl
  t.e[229] = key(0x36);     // right Shift
  t.e[230] = grey(0x38);    // right Alt
  return t;
}();

}  // namespace

PcKey pc_key(int sdl_scancode) {
  if (sdl_scancode < 0 || sdl_scancode >= kTableSize) return {};
  const Entry& e = kTable.e[sdl_scancode];
  return {e.scan, e.extended, e.types};
}

int typed_cp437(char32_t cp) {
  // Characters the desktop may type in the PC's spelling of them.
  switch (cp) {
    case 0x00A7:
      return 0x15;  // section sign (only in the glyph range)
    case 0x00B6:
      return 0x14;  // pilcrow (same)
    case 0x03B2:
      return 0xE1;  // beta: the PC's sharp s served as one
    case 0x03BC:
      return 0xE6;  // Greek mu: the micro sign
    case 0x2126:
      return 0xEA;  // ohm sign: omega
    case 0x2211:
      return 0xE4;  // n-ary sum: sigma
    case 0x2205:    // empty set
    case 0x03D5:
      return 0xED;  // phi symbol
    case 0x2208:
      return 0xEE;  // element of: epsilon
    case 0x22C5:
      return 0xFA;  // dot operator: middle dot
    case 0x2022:
      return 0xF9;  // bullet: bullet operator
    default:
      break;
  }
  const int b = unicode_to_cp437(cp);
  // Bytes below 20h and 7Fh are keys when typed (Enter, Tab, Ctrl+letter,
  // Backspace), never glyphs.
  if (b < 0x20 || b == 0x7F) return -1;
  return b;
}

}  // namespace zem::window
