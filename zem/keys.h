/* zem keys: the names of the PC keyboard's shift-flag bits, scan codes and
 * BIOS key words.
 *
 * A key the program reads arrives as a BIOS key word: AH (the scan code,
 * slot IK_AH_REG, and IK_EXT for a key without a character) and AL (the
 * character, slot IK_AL_REG; 0 for a key without one). The shift flags
 * (slot IK_CODE) hold the held keys and lock states.
 *
 * This header compiles as C and as C++: the names are macros with the
 * ZEM_ prefix; C++ gets the same values as constants in namespace zem.
 */
#ifndef ZEM_KEYS_H
#define ZEM_KEYS_H

/* ---- Shift flags (BIOS int 16h AH=02h) ---------------------------------- */
#define ZEM_RIGHT_SHIFT 0x01
#define ZEM_LEFT_SHIFT 0x02
#define ZEM_CTRL 0x04
#define ZEM_ALT 0x08
#define ZEM_SCROLL_LOCK 0x10
#define ZEM_NUM_LOCK 0x20
#define ZEM_CAPS_LOCK 0x40
#define ZEM_INSERT 0x80

/* ---- Scan codes ------------------------------------------------------------
 * The keyboard's make codes (scan code set 1); for the keys below they are
 * also the AH of the key's BIOS word when it is typed without Shift, Ctrl
 * or ALT (F11 and F12 excepted: their words are ZEM_KEY_F11 and
 * ZEM_KEY_F12). The grey cursor keys share their codes with the keypad's;
 * the keyboard sends them with an E0 prefix. */
#define ZEM_SCAN_ESC 0x01
#define ZEM_SCAN_1 0x02 /* ... ZEM_SCAN_1 + 8 is 9 */
#define ZEM_SCAN_0 0x0B
#define ZEM_SCAN_MINUS 0x0C
#define ZEM_SCAN_EQUALS 0x0D
#define ZEM_SCAN_BACKSPACE 0x0E
#define ZEM_SCAN_TAB 0x0F
#define ZEM_SCAN_Q 0x10
#define ZEM_SCAN_W 0x11
#define ZEM_SCAN_E 0x12
#define ZEM_SCAN_R 0x13
#define ZEM_SCAN_T 0x14
#define ZEM_SCAN_Y 0x15
#define ZEM_SCAN_U 0x16
#define ZEM_SCAN_I 0x17
#define ZEM_SCAN_O 0x18
#define ZEM_SCAN_P 0x19
#define ZEM_SCAN_LEFT_BRACKET 0x1A
#define ZEM_SCAN_RIGHT_BRACKET 0x1B
#define ZEM_SCAN_ENTER 0x1C
#define ZEM_SCAN_CTRL 0x1D /* right Ctrl: E0 1D */
#define ZEM_SCAN_A 0x1E
#define ZEM_SCAN_S 0x1F
#define ZEM_SCAN_D 0x20
#define ZEM_SCAN_F 0x21
#define ZEM_SCAN_G 0x22
#define ZEM_SCAN_H 0x23
#define ZEM_SCAN_J 0x24
#define ZEM_SCAN_K 0x25
#define ZEM_SCAN_L 0x26
#define ZEM_SCAN_SEMICOLON 0x27
#define ZEM_SCAN_APOSTROPHE 0x28
#define ZEM_SCAN_GRAVE 0x29
#define ZEM_SCAN_LEFT_SHIFT 0x2A
#define ZEM_SCAN_BACKSLASH 0x2B
#define ZEM_SCAN_Z 0x2C
#define ZEM_SCAN_X 0x2D
#define ZEM_SCAN_C 0x2E
#define ZEM_SCAN_V 0x2F
#define ZEM_SCAN_B 0x30
#define ZEM_SCAN_N 0x31
#define ZEM_SCAN_M 0x32
#define ZEM_SCAN_COMMA 0x33
#define ZEM_SCAN_PERIOD 0x34
#define ZEM_SCAN_SLASH 0x35 /* keypad /: E0 35 */
#define ZEM_SCAN_RIGHT_SHIFT 0x36
#define ZEM_SCAN_KP_STAR 0x37
#define ZEM_SCAN_ALT 0x38 /* right Alt: E0 38 */
#define ZEM_SCAN_SPACE 0x39
#define ZEM_SCAN_CAPS_LOCK 0x3A
#define ZEM_SCAN_F1 0x3B /* 59; ZEM_SCAN_F1 + n - 1 is Fn up to F10 */
#define ZEM_SCAN_F2 0x3C
#define ZEM_SCAN_F3 0x3D
#define ZEM_SCAN_F4 0x3E
#define ZEM_SCAN_F5 0x3F
#define ZEM_SCAN_F6 0x40
#define ZEM_SCAN_F7 0x41
#define ZEM_SCAN_F8 0x42
#define ZEM_SCAN_F9 0x43
#define ZEM_SCAN_F10 0x44 /* 68 */
#define ZEM_SCAN_NUM_LOCK 0x45
#define ZEM_SCAN_SCROLL_LOCK 0x46
#define ZEM_SCAN_HOME 0x47 /* keypad 7 */
#define ZEM_SCAN_UP 0x48   /* 72, keypad 8 */
#define ZEM_SCAN_PGUP 0x49 /* keypad 9 */
#define ZEM_SCAN_KP_MINUS 0x4A
#define ZEM_SCAN_LEFT 0x4B /* 75, keypad 4 */
#define ZEM_SCAN_KP_5 0x4C
#define ZEM_SCAN_RIGHT 0x4D /* 77, keypad 6 */
#define ZEM_SCAN_KP_PLUS 0x4E
#define ZEM_SCAN_END 0x4F  /* keypad 1 */
#define ZEM_SCAN_DOWN 0x50 /* 80, keypad 2 */
#define ZEM_SCAN_PGDN 0x51 /* keypad 3 */
#define ZEM_SCAN_INS 0x52  /* keypad 0 */
#define ZEM_SCAN_DEL 0x53  /* keypad . */
#define ZEM_SCAN_F11 0x57
#define ZEM_SCAN_F12 0x58

/* ---- Scan codes of key words that have no key of their own --------------
 * Shift, Ctrl and ALT with F1: add n - 1 for Fn up to F10. */
#define ZEM_SCAN_SHIFT_F1 0x54
#define ZEM_SCAN_CTRL_F1 0x5E
#define ZEM_SCAN_ALT_F1 0x68
#define ZEM_SCAN_ALT_1 0x78 /* ALT with the digit row: 78h..83h */

/* ---- BIOS key words (AH << 8 | AL) ----------------------------------------- */
#define ZEM_KEY_ENTER 0x1C0D
#define ZEM_KEY_ESC 0x011B
#define ZEM_KEY_BACKSPACE 0x0E08
#define ZEM_KEY_TAB 0x0F09
#define ZEM_KEY_SHIFT_TAB 0x0F00
#define ZEM_KEY_SPACE 0x3920
#define ZEM_KEY_UP 0x4800
#define ZEM_KEY_DOWN 0x5000
#define ZEM_KEY_LEFT 0x4B00
#define ZEM_KEY_RIGHT 0x4D00
#define ZEM_KEY_HOME 0x4700
#define ZEM_KEY_END 0x4F00
#define ZEM_KEY_PGUP 0x4900
#define ZEM_KEY_PGDN 0x5100
#define ZEM_KEY_INS 0x5200
#define ZEM_KEY_DEL 0x5300
#define ZEM_KEY_F1 0x3B00 /* ... ZEM_KEY_F10 0x4400 */
#define ZEM_KEY_F10 0x4400
#define ZEM_KEY_F11 0x8500
#define ZEM_KEY_F12 0x8600
#define ZEM_KEY_ALT_X 0x2D00 /* the exit key */

#ifdef __cplusplus
#include <cstdint>

namespace zem {

// Named keys without a character (or with a fixed one).
enum class Key {
  Enter,
  Esc,
  Backspace,
  Tab,
  Space,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PgUp,
  PgDn,
  Ins,
  Del,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

// Keys that are held (shift-flag bits 0..3).
enum class Shift : std::uint8_t {
  RightShift = ZEM_RIGHT_SHIFT,
  LeftShift = ZEM_LEFT_SHIFT,
  Ctrl = ZEM_CTRL,
  Alt = ZEM_ALT,
};
// Lock states (shift-flag bits 4..7).
enum class Lock : std::uint8_t {
  Scroll = ZEM_SCROLL_LOCK,
  Num = ZEM_NUM_LOCK,
  Caps = ZEM_CAPS_LOCK,
  Insert = ZEM_INSERT,
};

// Shift-flag bits as plain numbers.
namespace flag {
inline constexpr std::uint8_t kRightShift = ZEM_RIGHT_SHIFT;
inline constexpr std::uint8_t kLeftShift = ZEM_LEFT_SHIFT;
inline constexpr std::uint8_t kShifts = ZEM_RIGHT_SHIFT | ZEM_LEFT_SHIFT;
inline constexpr std::uint8_t kCtrl = ZEM_CTRL;
inline constexpr std::uint8_t kAlt = ZEM_ALT;
inline constexpr std::uint8_t kScroll = ZEM_SCROLL_LOCK;
inline constexpr std::uint8_t kNum = ZEM_NUM_LOCK;
inline constexpr std::uint8_t kCaps = ZEM_CAPS_LOCK;
inline constexpr std::uint8_t kInsert = ZEM_INSERT;
}  // namespace flag

// Scan codes the library and applications compare IK_EXT and IK_AH_REG with.
namespace scan {
inline constexpr int kEsc = ZEM_SCAN_ESC;
inline constexpr int kEnter = ZEM_SCAN_ENTER;
inline constexpr int kF1 = ZEM_SCAN_F1;
inline constexpr int kF10 = ZEM_SCAN_F10;
inline constexpr int kUp = ZEM_SCAN_UP;
inline constexpr int kDown = ZEM_SCAN_DOWN;
inline constexpr int kLeft = ZEM_SCAN_LEFT;
inline constexpr int kRight = ZEM_SCAN_RIGHT;
inline constexpr int kHome = ZEM_SCAN_HOME;
inline constexpr int kEnd = ZEM_SCAN_END;
inline constexpr int kIns = ZEM_SCAN_INS;
inline constexpr int kDel = ZEM_SCAN_DEL;
inline constexpr int kX = ZEM_SCAN_X;
// The scan codes of the letters A..Z, in alphabetical order.
inline constexpr std::uint8_t kLetters[26] = {
    ZEM_SCAN_A, ZEM_SCAN_B, ZEM_SCAN_C, ZEM_SCAN_D, ZEM_SCAN_E, ZEM_SCAN_F, ZEM_SCAN_G,
    ZEM_SCAN_H, ZEM_SCAN_I, ZEM_SCAN_J, ZEM_SCAN_K, ZEM_SCAN_L, ZEM_SCAN_M, ZEM_SCAN_N,
    ZEM_SCAN_O, ZEM_SCAN_P, ZEM_SCAN_Q, ZEM_SCAN_R, ZEM_SCAN_S, ZEM_SCAN_T, ZEM_SCAN_U,
    ZEM_SCAN_V, ZEM_SCAN_W, ZEM_SCAN_X, ZEM_SCAN_Y, ZEM_SCAN_Z,
};
}  // namespace scan

}  // namespace zem
#endif /* __cplusplus */

#endif /* ZEM_KEYS_H */
