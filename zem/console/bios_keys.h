// BIOS keyboard words (int 16h AH=00h: AH scan code, AL character), made
// here for every back end from one table of the US keyboard by scan code:
// a back end names the key (its scan code, found here for a named key or a
// character), the keyboard asks bios_scan_key for its word.
#pragma once

#include <cstdint>

#include "zem/keys.h"

namespace zem {

// Scan code of a printable ASCII character (32..126); 0 for any other.
std::uint8_t bios_scan_of_ascii(unsigned char c);

// The key of a named key: its scan code (set 1) and whether it is an E0 key
// (the grey cursor and editing keys).
void bios_key_of(Key k, std::uint8_t& scan, bool& extended);

// The key that types the code page 437 byte `c` on the US layout: its scan
// code, 0 for a character no key has (it comes as AL alone), and the held
// keys it needs besides (Ctrl for the control characters). False for NUL.
bool bios_key_of_char(unsigned char c, std::uint8_t& scan, std::uint8_t& needs);

// The word the key `scan` (set 1; `extended` for the E0 keys) stores when
// pressed with the shift flags `flags`: the US layout's, or the character
// `cp437` the desktop's layout types on it (-1: none; taken unless Ctrl or
// Alt is held). Scan code 0 is a character that came with no key of its
// own: AH 00h and `cp437`. 0 when it stores none. Modifier and lock keys
// are not asked.
std::uint16_t bios_scan_key(std::uint8_t scan, bool extended, int cp437, std::uint8_t flags);

}  // namespace zem
