#include "zem/console/bios_keys.h"

namespace zem {
namespace {

// US scan codes of ASCII 32..126.
constexpr std::uint8_t kAsciiScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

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

}  // namespace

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

std::uint8_t bios_scan_of_ascii(unsigned char c) {
  if (c < 32 || c > 126) return 0;
  return kAsciiScan[c - 32];
}

std::uint16_t bios_named_key(Key k, std::uint8_t flags) {
  const NamedRow& r = kNamed[static_cast<int>(k)];
  if (flags & ZEM_ALT) return r.alt;
  if (flags & ZEM_CTRL) return r.ctrl;
  if (flags & (ZEM_LEFT_SHIFT | ZEM_RIGHT_SHIFT)) return r.shift;
  return r.plain;
}

std::uint16_t bios_char_key(unsigned char c, std::uint8_t flags) {
  std::uint8_t scan = bios_scan_of_ascii(c);
  if (c == '\r' || c == '\n') return bios_named_key(Key::Enter, flags);
  if (c == '\t') return bios_named_key(Key::Tab, flags);
  if (c == '\b') return bios_named_key(Key::Backspace, flags);
  if (c == 27) return bios_named_key(Key::Esc, flags);
  if (c >= 1 && c <= 26) return static_cast<std::uint16_t>(kAsciiScan['a' - 32 + c - 1] << 8 | c);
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

}  // namespace zem
