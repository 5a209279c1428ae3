// BIOS keyboard words (int 16h AH=00h: AH scan code, AL character), made
// here for every back end from one table of the US keyboard by scan code.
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

// The word a named key gives with the held keys of `shift_flags` (Alt wins
// over Ctrl, Ctrl over Shift). 0 when the BIOS stores no key for it.
std::uint16_t bios_named_key(Key k, std::uint8_t shift_flags);

// The word a character key gives with the held keys: Alt+letter is the
// letter's scan code with AL 0, Ctrl+letter AL 1..26, Alt+digit 78xx..
// Characters without a US key (128..255) come as AL alone, AH 0.
std::uint16_t bios_char_key(unsigned char c, std::uint8_t shift_flags);

// The keypad's keys by scan code (set 1; `extended` for the E0 keys): 37h
// (*), 47h..53h (the digits and the cursor keys, - and +), E0 1Ch (Enter) and
// E0 35h (/). Gives true and the word the key stores with the shift flags
// (Num Lock xor Shift makes the digit keys type digits; Ctrl and Alt win
// over both), 0 when it stores none: Alt with a digit key, which the BIOS
// takes as a digit of a character code instead. False for any other key.
bool bios_keypad_key(std::uint8_t scan, bool extended, std::uint8_t shift_flags,
                     std::uint16_t& word);

// The word the key `scan` (set 1; `extended` for the E0 keys) stores when
// pressed with the shift flags `flags`: the US layout's, or the character
// `cp437` the desktop's layout types on it (-1: none; taken unless Ctrl or
// Alt is held). Scan code 0 is a character that came with no key of its
// own: AH 00h and `cp437`. 0 when it stores none. Modifier and lock keys
// are not asked.
std::uint16_t bios_scan_key(std::uint8_t scan, bool extended, int cp437, std::uint8_t flags);

}  // namespace zem
