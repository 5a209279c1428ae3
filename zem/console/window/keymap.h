// The desktop's keys as the PC's: SDL scan codes (the USB usage of the key's
// position, whatever the layout) to PC set 1 make codes, and typed text to
// code page 437 bytes. No SDL call, so the tables are tested without a display.
#pragma once

#include <cstdint>
#include <string_view>

namespace zem::window {

// What a desktop key is on the PC.
struct PcKey {
  std::uint8_t scan = 0;  // set 1 make code; 0: the PC has no such key
  bool extended = false;  // sent with the E0 prefix
  // The key types a character on the US keyboard and so may type one on the
  // desktop's layout too: its press waits for the text the desktop sends
  // with it (letters, digits, punctuation, Space; not the keypad).
  bool types = false;
};

// The PC key at SDL scan code `sdl_scancode` (scan 0 for keys the PC lacks:
// the Windows and Menu keys, media keys and the like).
PcKey pc_key(int sdl_scancode);

// The code page 437 byte of a character typed on the desktop, or -1 when the
// PC cannot type it (it has no byte, or its byte is a control key's).
int typed_cp437(char32_t cp);

// Decodes UTF-8 text into code points, calling fn for each; malformed bytes
// are skipped.
template <typename Fn>
void for_each_code_point(std::string_view s, Fn fn) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    const int extra = b < 0x80             ? 0
                      : (b & 0xE0) == 0xC0 ? 1
                      : (b & 0xF0) == 0xE0 ? 2
                      : (b & 0xF8) == 0xF0 ? 3
                                           : -1;
    if (extra < 0 || i + extra >= s.size()) {
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? b : (b & (0x3F >> extra));
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char c = static_cast<unsigned char>(s[i + k]);
      ok = ok && (c & 0xC0) == 0x80;
      cp = cp << 6 | (c & 0x3F);
    }
    if (ok) fn(cp);
    i += ok ? extra + 1 : 1;
  }
}

}  // namespace zem::window
