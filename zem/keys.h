/**
 * @file keys.h
 * @brief zem keys: the names of the PC keyboard's shift-flag bits, scan
 * codes and BIOS key words.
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
#define ZEM_RIGHT_SHIFT 0x01 /**< shift flag: right Shift held */
#define ZEM_LEFT_SHIFT 0x02  /**< shift flag: left Shift held */
#define ZEM_CTRL 0x04        /**< shift flag: Ctrl held */
#define ZEM_ALT 0x08         /**< shift flag: ALT held */
#define ZEM_SCROLL_LOCK 0x10 /**< shift flag: Scroll Lock on */
#define ZEM_NUM_LOCK 0x20    /**< shift flag: Num Lock on */
#define ZEM_CAPS_LOCK 0x40   /**< shift flag: Caps Lock on */
#define ZEM_INSERT 0x80      /**< shift flag: Insert on */
#define ZEM_HELD_KEYS 0x0F   /**< shift flags: the bits of the held keys (Shift, Ctrl, ALT) */
#define ZEM_LOCK_STATES 0xF0 /**< shift flags: the bits of the lock states */

/* ---- Scan codes ------------------------------------------------------------
 * The keyboard's make codes (scan code set 1); for the keys below they are
 * also the AH of the key's BIOS word when it is typed without Shift, Ctrl
 * or ALT (F11 and F12 excepted: their words are ZEM_KEY_F11 and
 * ZEM_KEY_F12). The grey cursor keys share their codes with the keypad's;
 * the keyboard sends them with an E0 prefix. */
#define ZEM_SCAN_ESC 0x01           /**< scan code of Esc */
#define ZEM_SCAN_1 0x02             /**< scan code of 1; ... ZEM_SCAN_1 + 8 is 9 */
#define ZEM_SCAN_0 0x0B             /**< scan code of 0 */
#define ZEM_SCAN_MINUS 0x0C         /**< scan code of - */
#define ZEM_SCAN_EQUALS 0x0D        /**< scan code of = */
#define ZEM_SCAN_BACKSPACE 0x0E     /**< scan code of Backspace */
#define ZEM_SCAN_TAB 0x0F           /**< scan code of Tab */
#define ZEM_SCAN_Q 0x10             /**< scan code of Q */
#define ZEM_SCAN_W 0x11             /**< scan code of W */
#define ZEM_SCAN_E 0x12             /**< scan code of E */
#define ZEM_SCAN_R 0x13             /**< scan code of R */
#define ZEM_SCAN_T 0x14             /**< scan code of T */
#define ZEM_SCAN_Y 0x15             /**< scan code of Y */
#define ZEM_SCAN_U 0x16             /**< scan code of U */
#define ZEM_SCAN_I 0x17             /**< scan code of I */
#define ZEM_SCAN_O 0x18             /**< scan code of O */
#define ZEM_SCAN_P 0x19             /**< scan code of P */
#define ZEM_SCAN_LEFT_BRACKET 0x1A  /**< scan code of [ */
#define ZEM_SCAN_RIGHT_BRACKET 0x1B /**< scan code of ] */
#define ZEM_SCAN_ENTER 0x1C         /**< scan code of Enter */
#define ZEM_SCAN_CTRL 0x1D          /**< scan code of left Ctrl; right Ctrl: E0 1D */
#define ZEM_SCAN_A 0x1E             /**< scan code of A */
#define ZEM_SCAN_S 0x1F             /**< scan code of S */
#define ZEM_SCAN_D 0x20             /**< scan code of D */
#define ZEM_SCAN_F 0x21             /**< scan code of F */
#define ZEM_SCAN_G 0x22             /**< scan code of G */
#define ZEM_SCAN_H 0x23             /**< scan code of H */
#define ZEM_SCAN_J 0x24             /**< scan code of J */
#define ZEM_SCAN_K 0x25             /**< scan code of K */
#define ZEM_SCAN_L 0x26             /**< scan code of L */
#define ZEM_SCAN_SEMICOLON 0x27     /**< scan code of ; */
#define ZEM_SCAN_APOSTROPHE 0x28    /**< scan code of ' */
#define ZEM_SCAN_GRAVE 0x29         /**< scan code of ` */
#define ZEM_SCAN_LEFT_SHIFT 0x2A    /**< scan code of left Shift */
#define ZEM_SCAN_BACKSLASH 0x2B     /**< scan code of \\ */
#define ZEM_SCAN_Z 0x2C             /**< scan code of Z */
#define ZEM_SCAN_X 0x2D             /**< scan code of X */
#define ZEM_SCAN_C 0x2E             /**< scan code of C */
#define ZEM_SCAN_V 0x2F             /**< scan code of V */
#define ZEM_SCAN_B 0x30             /**< scan code of B */
#define ZEM_SCAN_N 0x31             /**< scan code of N */
#define ZEM_SCAN_M 0x32             /**< scan code of M */
#define ZEM_SCAN_COMMA 0x33         /**< scan code of , */
#define ZEM_SCAN_PERIOD 0x34        /**< scan code of . */
#define ZEM_SCAN_SLASH 0x35         /**< scan code of /; keypad /: E0 35 */
#define ZEM_SCAN_RIGHT_SHIFT 0x36   /**< scan code of right Shift */
#define ZEM_SCAN_KP_STAR 0x37       /**< scan code of keypad * */
#define ZEM_SCAN_ALT 0x38           /**< scan code of left ALT; right Alt: E0 38 */
#define ZEM_SCAN_SPACE 0x39         /**< scan code of Space */
#define ZEM_SCAN_CAPS_LOCK 0x3A     /**< scan code of Caps Lock */
#define ZEM_SCAN_F1 0x3B            /**< scan code of F1; 59; ZEM_SCAN_F1 + n - 1 is Fn up to F10 */
#define ZEM_SCAN_F2 0x3C            /**< scan code of F2 */
#define ZEM_SCAN_F3 0x3D            /**< scan code of F3 */
#define ZEM_SCAN_F4 0x3E            /**< scan code of F4 */
#define ZEM_SCAN_F5 0x3F            /**< scan code of F5 */
#define ZEM_SCAN_F6 0x40            /**< scan code of F6 */
#define ZEM_SCAN_F7 0x41            /**< scan code of F7 */
#define ZEM_SCAN_F8 0x42            /**< scan code of F8 */
#define ZEM_SCAN_F9 0x43            /**< scan code of F9 */
#define ZEM_SCAN_F10 0x44           /**< scan code of F10; 68 */
#define ZEM_SCAN_NUM_LOCK 0x45      /**< scan code of Num Lock */
#define ZEM_SCAN_SCROLL_LOCK 0x46   /**< scan code of Scroll Lock */
#define ZEM_SCAN_HOME 0x47          /**< scan code of Home; keypad 7 */
#define ZEM_SCAN_UP 0x48            /**< scan code of Up; 72, keypad 8 */
#define ZEM_SCAN_PGUP 0x49          /**< scan code of PgUp; keypad 9 */
#define ZEM_SCAN_KP_MINUS 0x4A      /**< scan code of keypad - */
#define ZEM_SCAN_LEFT 0x4B          /**< scan code of Left; 75, keypad 4 */
#define ZEM_SCAN_KP_5 0x4C          /**< scan code of keypad 5 */
#define ZEM_SCAN_RIGHT 0x4D         /**< scan code of Right; 77, keypad 6 */
#define ZEM_SCAN_KP_PLUS 0x4E       /**< scan code of keypad + */
#define ZEM_SCAN_END 0x4F           /**< scan code of End; keypad 1 */
#define ZEM_SCAN_DOWN 0x50          /**< scan code of Down; 80, keypad 2 */
#define ZEM_SCAN_PGDN 0x51          /**< scan code of PgDn; keypad 3 */
#define ZEM_SCAN_INS 0x52           /**< scan code of Ins; keypad 0 */
#define ZEM_SCAN_DEL 0x53           /**< scan code of Del; keypad . */
#define ZEM_SCAN_F11 0x57           /**< scan code of F11 */
#define ZEM_SCAN_F12 0x58           /**< scan code of F12 */

/* ---- Scan codes of key words that have no key of their own --------------
 * Shift, Ctrl and ALT with F1: add n - 1 for Fn up to F10. */
#define ZEM_SCAN_SHIFT_F1 0x54 /**< AH of Shift+F1 */
#define ZEM_SCAN_CTRL_F1 0x5E  /**< AH of Ctrl+F1 */
#define ZEM_SCAN_ALT_F1 0x68   /**< AH of ALT+F1 */
#define ZEM_SCAN_ALT_1 0x78    /**< AH of ALT+1; ALT with the digit row: 78h..83h */

/* ---- BIOS key words (AH << 8 | AL) ----------------------------------------- */
#define ZEM_KEY_ENTER 0x1C0D     /**< key word of Enter */
#define ZEM_KEY_ESC 0x011B       /**< key word of Esc */
#define ZEM_KEY_BACKSPACE 0x0E08 /**< key word of Backspace */
#define ZEM_KEY_TAB 0x0F09       /**< key word of Tab */
#define ZEM_KEY_SHIFT_TAB 0x0F00 /**< key word of Shift+Tab */
#define ZEM_KEY_SPACE 0x3920     /**< key word of Space */
#define ZEM_KEY_UP 0x4800        /**< key word of Up */
#define ZEM_KEY_DOWN 0x5000      /**< key word of Down */
#define ZEM_KEY_LEFT 0x4B00      /**< key word of Left */
#define ZEM_KEY_RIGHT 0x4D00     /**< key word of Right */
#define ZEM_KEY_HOME 0x4700      /**< key word of Home */
#define ZEM_KEY_END 0x4F00       /**< key word of End */
#define ZEM_KEY_PGUP 0x4900      /**< key word of PgUp */
#define ZEM_KEY_PGDN 0x5100      /**< key word of PgDn */
#define ZEM_KEY_INS 0x5200       /**< key word of Ins */
#define ZEM_KEY_DEL 0x5300       /**< key word of Del */
#define ZEM_KEY_F1 0x3B00        /**< key word of F1; ... ZEM_KEY_F10 0x4400 */
#define ZEM_KEY_F10 0x4400       /**< key word of F10 */
#define ZEM_KEY_F11 0x8500       /**< key word of F11 */
#define ZEM_KEY_F12 0x8600       /**< key word of F12 */
#define ZEM_KEY_ALT_X 0x2D00     /**< key word of ALT X; the exit key */

#ifdef __cplusplus
#include <cstdint>

// zem's interface: exported by libzem.so.
#pragma GCC visibility push(default)

namespace zem {

/** Named keys without a character (or with a fixed one), for the headless
 * console's key scripts. */
enum class Key {
  Enter,      ///< Enter
  Esc,        ///< Esc
  Backspace,  ///< Backspace
  Tab,        ///< Tab
  Space,      ///< the space bar
  Up,         ///< Up arrow
  Down,       ///< Down arrow
  Left,       ///< Left arrow
  Right,      ///< Right arrow
  Home,       ///< Home
  End,        ///< End
  PgUp,       ///< Page Up
  PgDn,       ///< Page Down
  Ins,        ///< Insert
  Del,        ///< Delete
  F1,         ///< F1 (help)
  F2,         ///< F2
  F3,         ///< F3
  F4,         ///< F4
  F5,         ///< F5
  F6,         ///< F6
  F7,         ///< F7
  F8,         ///< F8
  F9,         ///< F9
  F10,        ///< F10
  F11,        ///< F11
  F12,        ///< F12
};

/** Keys that are held (shift-flag bits 0..3), for key scripts. */
enum class Shift : std::uint8_t {
  RightShift = ZEM_RIGHT_SHIFT,  ///< right Shift
  LeftShift = ZEM_LEFT_SHIFT,    ///< left Shift
  Ctrl = ZEM_CTRL,               ///< Ctrl
  Alt = ZEM_ALT,                 ///< ALT
};
/** Lock states (shift-flag bits 4..7), for key scripts. */
enum class Lock : std::uint8_t {
  Scroll = ZEM_SCROLL_LOCK,  ///< Scroll Lock
  Num = ZEM_NUM_LOCK,        ///< Num Lock
  Caps = ZEM_CAPS_LOCK,      ///< Caps Lock
  Insert = ZEM_INSERT,       ///< Insert (typing over)
};

/** Scan codes the library and applications compare IK_EXT and IK_AH_REG
 * with. */
namespace scan {
inline constexpr int kEsc = ZEM_SCAN_ESC;      ///< Esc
inline constexpr int kEnter = ZEM_SCAN_ENTER;  ///< Enter
inline constexpr int kF1 = ZEM_SCAN_F1;        ///< F1; F2..F10 follow it
inline constexpr int kF10 = ZEM_SCAN_F10;      ///< F10
inline constexpr int kUp = ZEM_SCAN_UP;        ///< Up arrow
inline constexpr int kDown = ZEM_SCAN_DOWN;    ///< Down arrow
inline constexpr int kLeft = ZEM_SCAN_LEFT;    ///< Left arrow
inline constexpr int kRight = ZEM_SCAN_RIGHT;  ///< Right arrow
inline constexpr int kHome = ZEM_SCAN_HOME;    ///< Home
inline constexpr int kEnd = ZEM_SCAN_END;      ///< End
inline constexpr int kIns = ZEM_SCAN_INS;      ///< Insert
inline constexpr int kDel = ZEM_SCAN_DEL;      ///< Delete
inline constexpr int kX = ZEM_SCAN_X;          ///< X (ALT X exits)
/// The scan codes of the letters A..Z, in alphabetical order.
inline constexpr std::uint8_t kLetters[26] = {
    ZEM_SCAN_A, ZEM_SCAN_B, ZEM_SCAN_C, ZEM_SCAN_D, ZEM_SCAN_E, ZEM_SCAN_F, ZEM_SCAN_G,
    ZEM_SCAN_H, ZEM_SCAN_I, ZEM_SCAN_J, ZEM_SCAN_K, ZEM_SCAN_L, ZEM_SCAN_M, ZEM_SCAN_N,
    ZEM_SCAN_O, ZEM_SCAN_P, ZEM_SCAN_Q, ZEM_SCAN_R, ZEM_SCAN_S, ZEM_SCAN_T, ZEM_SCAN_U,
    ZEM_SCAN_V, ZEM_SCAN_W, ZEM_SCAN_X, ZEM_SCAN_Y, ZEM_SCAN_Z,
};
}  // namespace scan

}  // namespace zem

#pragma GCC visibility pop
#endif /* __cplusplus */

#endif /* ZEM_KEYS_H */
