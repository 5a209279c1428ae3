#include "zem/console/bios_keys.h"

namespace zem {
namespace {

// The US layout by scan code: unshifted and shifted characters (0: none).
constexpr char kUsPlain[0x3A] = {
    0,   27,  '1', '2', '3', '4', '5', '6', '7', '8', '9',  '0', '-', '=',  8,
    9,   'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p',  '[', ']', 13,   0,
    'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0,   '\\', 'z',
    'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/', 0,   '*',  0,   ' ',
};
constexpr char kUsShifted[0x3A] = {
    0,   27,  '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', 8,
    9,   'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 13,  0,
    'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0,   '|', 'Z',
    'X', 'C', 'V', 'B', 'N', 'M', '<', '>', '?', 0,   '*', 0,   ' ',
};

// The US scan code of each printable ASCII character (32..126), from the
// table above: the first key that types it, unshifted or shifted.
struct AsciiScans {
  std::uint8_t scan[95] = {};
};
constexpr AsciiScans ascii_scans() {
  AsciiScans a;
  for (int s = sizeof kUsPlain - 1; s > 0; --s) {
    const char both[] = {kUsShifted[s], kUsPlain[s]};
    for (char c : both) {
      if (c >= 32 && c <= 126) a.scan[c - 32] = static_cast<std::uint8_t>(s);
    }
  }
  return a;
}
constexpr AsciiScans kAscii = ascii_scans();

// The word of a key without a character by scan code (grey and keypad keys).
bool named_of_scan(std::uint8_t scan, Key& k) {
  switch (scan) {
    case ZEM_SCAN_F1:
    case ZEM_SCAN_F2:
    case ZEM_SCAN_F3:
    case ZEM_SCAN_F4:
    case ZEM_SCAN_F5:
    case ZEM_SCAN_F6:
    case ZEM_SCAN_F7:
    case ZEM_SCAN_F8:
    case ZEM_SCAN_F9:
    case ZEM_SCAN_F10:
      k = static_cast<Key>(static_cast<int>(Key::F1) + scan - ZEM_SCAN_F1);
      return true;
    case ZEM_SCAN_F11:
      k = Key::F11;
      return true;
    case ZEM_SCAN_F12:
      k = Key::F12;
      return true;
    case ZEM_SCAN_HOME:
      k = Key::Home;
      return true;
    case ZEM_SCAN_UP:
      k = Key::Up;
      return true;
    case ZEM_SCAN_PGUP:
      k = Key::PgUp;
      return true;
    case ZEM_SCAN_LEFT:
      k = Key::Left;
      return true;
    case ZEM_SCAN_RIGHT:
      k = Key::Right;
      return true;
    case ZEM_SCAN_END:
      k = Key::End;
      return true;
    case ZEM_SCAN_DOWN:
      k = Key::Down;
      return true;
    case ZEM_SCAN_PGDN:
      k = Key::PgDn;
      return true;
    case ZEM_SCAN_INS:
      k = Key::Ins;
      return true;
    case ZEM_SCAN_DEL:
      k = Key::Del;
      return true;
    default:
      return false;
  }
}

struct NamedRow {
  std::uint16_t plain, shift, ctrl, alt;  // 0: no key stored
};

// Indexed by Key. Grey cursor keys in their AH=00h form (AL 0).
constexpr NamedRow kNamed[] = {
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // Enter
    {0x011B, 0x011B, 0x011B, 0x0100},  // Esc
    {0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // Backspace
    {0x0F09, 0x0F00, 0x9400, 0xA500},  // Tab
    {0x3920, 0x3920, 0x3920, 0x3920},  // Space
    {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
    {0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
    {0x5200, 0x5200, 0x9200, 0xA200},  // Ins
    {0x5300, 0x5300, 0x9300, 0xA300},  // Del
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
};
static_assert(sizeof kNamed / sizeof kNamed[0] == static_cast<int>(Key::F12) + 1);

struct PadRow {
  std::uint16_t plain, digit, ctrl, alt;  // 0: no key stored
};

// The keypad's keys 47h..53h (plain: Num Lock off; digit: Num Lock xor Shift).
constexpr PadRow kPad[] = {
    {0x4700, 0x4737, 0x7700, 0},       // 7 Home
    {0x4800, 0x4838, 0x8D00, 0},       // 8 Up
    {0x4900, 0x4939, 0x8400, 0},       // 9 PgUp
    {0x4A2D, 0x4A2D, 0x8E00, 0x4A00},  // -
    {0x4B00, 0x4B34, 0x7300, 0},       // 4 Left
    {0x4C00, 0x4C35, 0x8F00, 0},       // 5
    {0x4D00, 0x4D36, 0x7400, 0},       // 6 Right
    {0x4E2B, 0x4E2B, 0x9000, 0x4E00},  // +
    {0x4F00, 0x4F31, 0x7500, 0},       // 1 End
    {0x5000, 0x5032, 0x9100, 0},       // 2 Down
    {0x5100, 0x5133, 0x7600, 0},       // 3 PgDn
    {0x5200, 0x5230, 0x9200, 0},       // 0 Ins
    {0x5300, 0x532E, 0x9300, 0},       // . Del
};
constexpr PadRow kPadStar{0x372A, 0x372A, 0x9600, 0x3700};
constexpr PadRow kPadSlash{0x352F, 0x352F, 0x9500, 0xA400};
constexpr PadRow kPadEnter{0x1C0D, 0x1C0D, 0x1C0A, 0xA600};

// The keypad's keys by scan code (set 1; `extended` for the E0 keys): 37h
// (*), 47h..53h (the digits and the cursor keys, - and +), E0 1Ch (Enter) and
// E0 35h (/). Gives true and the word the key stores with the shift flags
// (Num Lock xor Shift makes the digit keys type digits; Ctrl and Alt win
// over both), 0 when it stores none: Alt with a digit key, which the BIOS
// takes as a digit of a character code instead. False for any other key.
bool bios_keypad_key(std::uint8_t scan, bool extended, std::uint8_t flags, std::uint16_t& word) {
  const PadRow* r = nullptr;
  if (extended) {
    if (scan == 0x1C) r = &kPadEnter;
    if (scan == 0x35) r = &kPadSlash;
  } else if (scan == 0x37) {
    r = &kPadStar;
  } else if (scan >= 0x47 && scan <= 0x53) {
    r = &kPad[scan - 0x47];
  }
  if (r == nullptr) return false;
  const bool shift = (flags & (ZEM_LEFT_SHIFT | ZEM_RIGHT_SHIFT)) != 0,
             num = (flags & ZEM_NUM_LOCK) != 0;
  word = (flags & ZEM_ALT)    ? r->alt
         : (flags & ZEM_CTRL) ? r->ctrl
         : shift != num       ? r->digit
                              : r->plain;
  return true;
}

}  // namespace

std::uint8_t bios_scan_of_ascii(unsigned char c) {
  if (c < 32 || c > 126) return 0;
  return kAscii.scan[c - 32];
}

void bios_key_of(Key k, std::uint8_t& scan, bool& extended) {
  // By Key: the keys of a character, then the grey keys, then F1..F12.
  static constexpr std::uint8_t kScans[] = {
      0x1C, 0x01, 0x0E, 0x0F, 0x39,                                // Enter Esc BS Tab Space
      0x48, 0x50, 0x4B, 0x4D, 0x47, 0x4F, 0x49, 0x51, 0x52, 0x53,  // Up .. Del
      0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58};  // F1 .. F12
  static_assert(sizeof kScans == static_cast<int>(Key::F12) + 1);
  const int i = static_cast<int>(k);
  scan = kScans[i];
  extended = k >= Key::Up && k <= Key::Del;
}

bool bios_key_of_char(unsigned char c, std::uint8_t& scan, std::uint8_t& needs) {
  needs = 0;
  scan = bios_scan_of_ascii(c);
  if (scan != 0 || c >= 128) return true;  // a printable key, or AL alone
  bool grey;
  switch (c) {
    case 0:
      return false;
    case '\r':
    case '\n':
      bios_key_of(Key::Enter, scan, grey);
      return true;
    case '\t':
      bios_key_of(Key::Tab, scan, grey);
      return true;
    case '\b':
      bios_key_of(Key::Backspace, scan, grey);
      return true;
    case 27:
      bios_key_of(Key::Esc, scan, grey);
      return true;
    case 0x1C:
      scan = bios_scan_of_ascii('\\');
      break;
    case 0x1D:
      scan = bios_scan_of_ascii(']');
      break;
    case 0x1E:
      scan = bios_scan_of_ascii('6');
      break;
    case 0x1F:
      scan = bios_scan_of_ascii('-');
      break;
    case 0x7F:
      bios_key_of(Key::Backspace, scan, grey);
      break;
    default:  // 1..26: Ctrl and a letter
      scan = bios_scan_of_ascii(static_cast<unsigned char>('a' + c - 1));
      break;
  }
  needs = ZEM_CTRL;
  return true;
}

namespace {

// The word a named key gives with the held keys of `flags` (Alt wins over
// Ctrl, Ctrl over Shift). 0 when the BIOS stores no key for it.
std::uint16_t bios_named_key(Key k, std::uint8_t flags) {
  const NamedRow& r = kNamed[static_cast<int>(k)];
  if (flags & ZEM_ALT) return r.alt;
  if (flags & ZEM_CTRL) return r.ctrl;
  if (flags & (ZEM_LEFT_SHIFT | ZEM_RIGHT_SHIFT)) return r.shift;
  return r.plain;
}

// The word a character key gives with the held keys: Alt+letter is the
// letter's scan code with AL 0, Ctrl+letter AL 1..26, Alt+digit 78xx..
// Characters without a US key (128..255) come as AL alone, AH 0.
std::uint16_t bios_char_key(unsigned char c, std::uint8_t flags) {
  std::uint8_t scan = bios_scan_of_ascii(c);
  if (c == '\r' || c == '\n') return bios_named_key(Key::Enter, flags);
  if (c == '\t') return bios_named_key(Key::Tab, flags);
  if (c == '\b') return bios_named_key(Key::Backspace, flags);
  if (c == 27) return bios_named_key(Key::Esc, flags);
  if (c >= 1 && c <= 26) return static_cast<std::uint16_t>(kAscii.scan['a' - 32 + c - 1] << 8 | c);
  switch (c) {  // the other control characters that a key gives
    case 0x1C:
      return 0x2B1C;  // Ctrl+backslash
    case 0x1D:
      return 0x1B1D;  // Ctrl+]
    case 0x1E:
      return 0x071E;  // Ctrl+6
    case 0x1F:
      return 0x0C1F;  // Ctrl+-
    case 0x7F:
      return 0x0E7F;  // Ctrl+Backspace
    default:
      break;
  }
  if (scan == 0) return c;  // no US key: AL alone (as typed on the keypad)
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (flags & ZEM_ALT) {
    // ALT wins over Shift: a key of the digit row gives its ALT word
    // whichever of its two characters is named.
    if (scan >= 0x02 && scan <= 0x0D) return static_cast<std::uint16_t>((0x78 + scan - 0x02) << 8);
    if (c == ' ') return 0x3920;
    return static_cast<std::uint16_t>(scan << 8);
  }
  if (flags & ZEM_CTRL) {
    if (letter) return static_cast<std::uint16_t>(scan << 8 | ((c | 0x20) - 'a' + 1));
    switch (c) {
      case '2':
      case '@':
        return 0x0300;
      case '6':
      case '^':
        return 0x071E;
      case '-':
      case '_':
        return 0x0C1F;
      case '[':
      case '{':
        return 0x1A1B;
      case ']':
      case '}':
        return 0x1B1D;
      case '\\':
      case '|':
        return 0x2B1C;
      case ' ':
        return 0x3920;
      default:
        return 0;
    }
  }
  return static_cast<std::uint16_t>(scan << 8 | c);
}

}  // namespace

std::uint16_t bios_scan_key(std::uint8_t scan, bool extended, int cp437, std::uint8_t flags) {
  std::uint16_t word = 0;
  if (scan == 0) return cp437 > 0 && cp437 < 256 ? static_cast<std::uint16_t>(cp437) : 0;
  if (extended && scan == ZEM_SCAN_KP_STAR)  // Print Screen: the BIOS stores Ctrl+PrtSc alone
    return (flags & (ZEM_CTRL | ZEM_ALT)) == ZEM_CTRL ? 0x7200 : 0;
  if (bios_keypad_key(scan, extended, flags, word)) return word;
  if (Key k; named_of_scan(scan, k)) return bios_named_key(k, flags);
  if (scan >= sizeof kUsPlain) return 0;
  const bool shift = (flags & (ZEM_LEFT_SHIFT | ZEM_RIGHT_SHIFT)) != 0;
  const bool ctrl_alt = (flags & (ZEM_CTRL | ZEM_ALT)) != 0;
  char c = shift ? kUsShifted[scan] : kUsPlain[scan];
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (letter && (flags & ZEM_CAPS_LOCK)) c = static_cast<char>(c ^ 0x20);
  if (c == 0) return 0;
  if (cp437 >= 0 && !ctrl_alt && cp437 != static_cast<unsigned char>(c)) {
    // The desktop's layout types another character on this key.
    return static_cast<std::uint16_t>(cp437 < 128 ? (scan << 8 | cp437) : cp437);
  }
  if (c == 8 || c == 9 || c == 13 || c == 27) {
    static constexpr Key kFor[] = {Key::Backspace, Key::Tab, Key::Enter, Key::Esc};
    return bios_named_key(kFor[c == 8 ? 0 : c == 9 ? 1 : c == 13 ? 2 : 3], flags);
  }
  return bios_char_key(static_cast<unsigned char>(c), flags);
}

}  // namespace zem
