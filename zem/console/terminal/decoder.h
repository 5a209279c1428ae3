// Terminal console, internal: the input decoder. Bytes that a terminal sends
// for keys (legacy xterm forms, the Linux console's, rxvt's, the kitty
// keyboard protocol's) become the PC keys they stand for (the scan code,
// the character typed, the held keys that came with them) and modifier
// events; the PC keyboard makes their BIOS words.
//
// The decoder is a pure state machine: it is fed one byte at a time together
// with the time the byte was read, and told the time when nothing arrives,
// so that a lone Esc can be told from the start of a sequence. It never
// blocks, never grows, and drops whatever it cannot read.
#pragma once

#include <cstdint>
#include <vector>

#include "zem/keys.h"  // the shift-flag bits (ZEM_ALT ...) of TtyEvent::mods and locks

namespace zem {

// kitty keyboard protocol codes of the modifier and lock keys.
inline constexpr std::uint32_t kKittyCapsLock = 57358;
inline constexpr std::uint32_t kKittyScrollLock = 57359;
inline constexpr std::uint32_t kKittyNumLock = 57360;
inline constexpr std::uint32_t kKittyLeftShift = 57441;
inline constexpr std::uint32_t kKittyLeftCtrl = 57442;
inline constexpr std::uint32_t kKittyLeftAlt = 57443;
inline constexpr std::uint32_t kKittyRightShift = 57447;
inline constexpr std::uint32_t kKittyRightCtrl = 57448;
inline constexpr std::uint32_t kKittyRightAlt = 57449;

// The code page 437 byte of a typed character, or -1 when there is none
// (the glyphs of the control bytes 1..31 and 127 never count as typed,
// except the section and pilcrow signs, which code page 437 has only there).
int tty_cp437_of(char32_t cp);

// A kitty keypad code (57399..57427) that is one of the PC keypad's digit
// keys, whether it came as the digit or as the cursor key: true and its
// scan code (with ALT it is a digit of a character's code).
bool tty_kitty_keypad_digit(std::uint32_t code, std::uint8_t& scan);

struct TtyEvent {
  enum Kind : std::uint8_t {
    KeyPress,    // a key: `scan`, `extended`, `cp437`, `flags`
    KeyRelease,  // the release of an ordinary key (kitty event type 3)
    ModKey,      // a modifier or lock key pressed or released: `code`
    FocusIn,
    FocusOut,
    KittyFlags,   // reply to the kitty flags query: `value`
    DeviceAttr,   // reply to the primary device attributes query
    ModeReport,   // reply to a mode query: mode `code`, state `value`
    CursorStyle,  // reply to the cursor style request (DECRQSS): style `value`
    Pointer,      // an SGR mouse report: button field `code`, cell `row`, `col`
                  // (from 1, as reported), `release` for a button let go
  };
  Kind kind = KeyPress;
  std::uint8_t mods = 0;   // held keys the sequence reports (ZEM_LEFT_SHIFT, ZEM_CTRL, ZEM_ALT)
  std::uint8_t locks = 0;  // lock states it reports (ZEM_CAPS_LOCK, ZEM_NUM_LOCK)
  bool exact = false;      // `mods` and `locks` describe the whole keyboard (a modifier field)
  bool repeat = false;     // an auto-repeat of a held key
  bool release = false;    // ModKey: released (else pressed)
  // KeyPress and KeyRelease: the key (set 1 scan code, `extended` for the
  // E0 keys; 0 for a character no key types, `cp437` alone), the character
  // it typed (code page 437; -1: the US layout's), and the shift flags it
  // came with (what the PC keyboard types it with: the held keys, and Num
  // Lock where a keypad key is a digit).
  std::uint8_t scan = 0;
  bool extended = false;
  int cp437 = -1;
  std::uint8_t flags = 0;
  std::uint32_t code = 0;  // ModKey: the key's kitty code; KeyPress/KeyRelease with a
                           // modifier field: which key it is (its release has the same)
  std::uint32_t value = 0;
  int row = 0, col = 0;  // Pointer: the cell (0 and 0: none the screen has)
};

// The signal a terminal driver raises for a key (Ctrl+C, Ctrl+Z, Ctrl and
// backslash), for a terminal that sends them as keys (kitty); 0 for any
// other key.
int tty_signal_of(const TtyEvent& e);
// Whether the key is ALT X, the exit key.
bool tty_alt_x(const TtyEvent& e);

// A key as the decoder makes it out (TtyEvent's fields of the same names).
struct TtyKey {
  std::uint8_t scan = 0;
  bool extended = false;
  int cp437 = -1;
  std::uint8_t flags = 0;
  bool none() const { return scan == 0 && cp437 < 0; }  ///< no PC key types it
};

class TtyDecoder {
 public:
  // `esc_ns`: how long a lone Esc (or ESC [ / ESC O) waits for more bytes;
  // `seq_ns`: how long an unfinished sequence waits before it is dropped.
  explicit TtyDecoder(std::uint64_t esc_ns = 50'000'000, std::uint64_t seq_ns = 300'000'000);

  // Byte 0x08 is Backspace (the terminal's erase character is ^H) instead
  // of Ctrl+Backspace.
  void set_erase_is_bs(bool on) { erase_is_bs_ = on; }
  // Text comes in ISO 8859-1 (one byte a character), not UTF-8.
  void set_latin1(bool on) { latin1_ = on; }
  // ESC P starts a device control string (a reply to a request) instead of
  // being Alt+P: only while the console waits for replies.
  void set_replies(bool on) { replies_ = on; }

  // Decodes one byte read at `now_ns`; events go to `out`. Runs the timer
  // first, so a byte long after a lone Esc does not join it.
  void feed(std::uint8_t byte, std::uint64_t now_ns, std::vector<TtyEvent>& out);
  // The time has come to `now_ns` with no byte: a lone Esc becomes Esc, an
  // unfinished sequence is dropped.
  void tick(std::uint64_t now_ns, std::vector<TtyEvent>& out);
  // The bytes about to come were waiting to be read up to `now_ns`, right
  // behind the last one: a sequence begun waits for them from now on.
  void resume(std::uint64_t now_ns) {
    if (state_ != Ground && since_ < now_ns) since_ = now_ns;
  }
  // When tick next has something to do (UINT64_MAX: nothing pending).
  std::uint64_t deadline() const;
  // No byte is held back.
  bool idle() const { return state_ == Ground; }

 private:
  // X10: the three bytes of a mouse report after a bare CSI M (any bytes,
  // counted in seq_len_).
  enum State : std::uint8_t { Ground, Esc, Csi, Ss3, LinuxF, Utf8, Dcs, DcsEsc, X10 };
  // feed() by state: the byte `b` arriving in it.
  void esc_byte(std::uint8_t b, std::uint64_t now_ns, std::vector<TtyEvent>& out);
  void csi_byte(std::uint8_t b, std::uint64_t now_ns, std::vector<TtyEvent>& out);
  void ss3_byte(std::uint8_t b, std::uint64_t now_ns, std::vector<TtyEvent>& out);
  void linux_f_byte(std::uint8_t b, std::uint64_t now_ns, std::vector<TtyEvent>& out);
  void dcs_byte(std::uint8_t b, std::vector<TtyEvent>& out);
  void utf8_byte(std::uint8_t b, std::uint64_t now_ns, std::vector<TtyEvent>& out);
  void collect(std::uint8_t b);
  void ground(std::uint8_t b, std::vector<TtyEvent>& out);
  void key(const TtyKey& k, std::uint8_t mods, std::vector<TtyEvent>& out);
  void c0_key(std::uint8_t b, bool alt, std::vector<TtyEvent>& out);
  void csi_done(std::uint8_t final_byte, std::vector<TtyEvent>& out);
  void ss3_done(std::uint8_t final_byte, std::vector<TtyEvent>& out);
  void utf8_done(std::vector<TtyEvent>& out);
  void dcs_done(std::vector<TtyEvent>& out);
  void enter(State s, std::uint64_t now_ns);

  State state_ = Ground;
  bool alt_ = false;  // an ESC came first: the key is an Alt key
  bool erase_is_bs_ = false;
  bool latin1_ = false;
  bool replies_ = false;
  std::uint64_t esc_ns_, seq_ns_;
  std::uint64_t since_ = 0;  // when the current state began
  // Sequence being collected (parameters and intermediates, not the introducer).
  static constexpr int kMaxSeq = 64;
  std::uint8_t seq_[kMaxSeq];
  int seq_len_ = 0;
  bool seq_overflow_ = false;
  // UTF-8 character being collected.
  char32_t cp_ = 0;
  int need_ = 0;
  std::uint8_t lead_ = 0;
};

}  // namespace zem
