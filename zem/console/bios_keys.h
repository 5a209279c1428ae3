// BIOS keyboard words (int 16h AH=00h: AH scan code, AL character) for the
// US layout, shared by the headless and the terminal consoles.
#pragma once

#include <cstdint>

#include "zem/keys.h"

namespace zem {

// Scan code of a printable ASCII character (32..126); 0 for any other.
std::uint8_t bios_scan_of_ascii(unsigned char c);

// The word a named key gives with the held keys of `shift_flags` (Alt wins
// over Ctrl, Ctrl over Shift). 0 when the BIOS stores no key for it.
std::uint16_t bios_named_key(Key k, std::uint8_t shift_flags);

// The word a character key gives with the held keys: Alt+letter is the
// letter's scan code with AL 0, Ctrl+letter AL 1..26, Alt+digit 78xx..
// Characters without a US key (128..255) come as AL alone, AH 0.
std::uint16_t bios_char_key(unsigned char c, std::uint8_t shift_flags);

}  // namespace zem
