// Terminal console, internal: the PC keyboard made from terminal input.
//
// Bytes from the terminal go through the decoder into a BIOS-like key
// buffer; the shift flags follow the modifier events of the kitty keyboard
// protocol where the terminal speaks it. Terminals without it never report
// ALT by itself, so two stand-ins make the PC's ALT behaviour:
//   - an Alt+key holds ALT down while that key waits at the head of the
//     buffer, until it is read or ALT has been seen held for kAltHoldNs;
//     as on the PC, where ALT goes down before the letter, the key is not
//     available until a shift poll has seen that ALT (a program that only
//     tests for keys gets it, without ALT, after kAltHoldNs of tests);
//   - F10 (without modifiers) is a lone ALT press and release: ALT stays
//     down until a shift poll has seen it and kAltHoldNs have passed, or a
//     key typed after it is read.
// A short ALT tap on a kitty terminal that no poll saw in time is stretched
// the same way, so that the bar opens however briefly ALT was pressed.
//
// Pure: every call is told the time, nothing here reads a clock or a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zem/screen/tty_input.h"

namespace zem {

inline constexpr std::uint64_t kAltHoldNs = 100'000'000;  // how long a stand-in ALT stays down

class TtyKeyboard {
 public:
  static constexpr std::size_t kBufferKeys = 64;      // keys the buffer holds
  static constexpr std::size_t kPendingBytes = 4096;  // bytes read but not yet decoded

  explicit TtyKeyboard(std::uint64_t esc_ns = 50'000'000);

  // The terminal reports modifier keys and lock states (kitty protocol):
  // the shift flags come from those events and no stand-in ALT is made for
  // Alt+keys.
  void set_exact_modifiers(bool on) { exact_ = on; }
  bool exact_modifiers() const { return exact_; }
  TtyDecoder& decoder() { return dec_; }

  // Bytes read from the terminal at `now_ns`. Bytes beyond the room left
  // (input_room) are dropped; the caller reads no more than that.
  void input(const std::uint8_t* bytes, std::size_t n, std::uint64_t now_ns);
  std::size_t input_room() const { return kPendingBytes - pending_.size(); }
  // Decodes what is pending as far as the buffer has room and runs the
  // decoder's timer.
  void process(std::uint64_t now_ns);
  // The next moment at which process or a poll changes something by itself
  // (UINT64_MAX: none).
  std::uint64_t deadline() const;
  // Grows whenever the key buffer or the shift state changes.
  std::uint64_t generation() const { return generation_; }

  // BIOS key-available test.
  bool key_available(std::uint64_t now_ns);
  // BIOS read key; 0 when the buffer is empty (callers test first).
  std::uint16_t read_key(std::uint64_t now_ns);
  // BIOS shift flags, as a poll: a stand-in ALT counts as seen from here.
  std::uint8_t shift_flags(std::uint64_t now_ns);
  // A key waits for a shift poll to see its stand-in ALT first: the next
  // poll must come at once.
  bool alt_pending() const {
    return count_ > 0 && buf_[head_].alt && buf_[head_].seen == UINT64_MAX;
  }

  // Replies to start-up queries seen so far (all keep their last value).
  struct Replies {
    int device_attrs = 0;      // replies to the primary device attributes query
    bool kitty_flags = false;  // the kitty flags query was answered
    std::uint32_t kitty_value = 0;
    int sync_mode = -1;         // state of mode 2026 (-1: no reply)
    int meta_escape_mode = -1;  // state of mode 1036 (-1: no reply)
  };
  const Replies& replies() const { return replies_; }
  // A signal the keyboard asks for: Ctrl+C, Ctrl+Z or Ctrl+\ typed on a
  // terminal that reports them as keys (kitty). 0 when none; taking it
  // clears it.
  int take_signal();
  // Focus lost: keys held may be released unseen.
  void release_all();

 private:
  struct Entry {
    std::uint16_t word;
    bool alt;               // a stand-in ALT is down for it
    std::uint64_t seen;     // when a poll first saw that ALT (0: not yet)
    std::uint64_t refused;  // when a key test first found it waiting for that
    std::uint64_t seq;      // order of arrival
  };
  void event(const TtyEvent& e, std::uint64_t now_ns);
  void push(std::uint16_t word, bool alt);
  void tap(std::uint64_t now_ns);
  std::uint8_t held_bits() const;
  void expire(std::uint64_t now_ns);

  TtyDecoder dec_;
  bool exact_ = false;
  std::vector<std::uint8_t> pending_;
  std::vector<TtyEvent> events_;
  Entry buf_[kBufferKeys];
  std::size_t head_ = 0, count_ = 0;
  std::uint64_t next_seq_ = 0;
  std::uint64_t generation_ = 0;

  // Held modifier keys from kitty events, by side.
  enum : std::uint8_t { LShift = 1, RShift = 2, LCtrl = 4, RCtrl = 8, LAlt = 16, RAlt = 32 };
  std::uint8_t held_ = 0;
  std::uint8_t locks_ = 0;  // Scroll, Num, Caps, Insert bits of the flags
  bool alt_seen_ = false;   // a poll saw the ALT that is held now
  // The lone ALT press and release (F10, or a kitty tap no poll saw).
  struct Tap {
    bool active = false;
    std::uint64_t seen = 0;  // when a poll first saw it (0: not yet)
    std::uint64_t seq = 0;   // keys from this arrival number on came after it
  } tap_;
  Replies replies_;
  int signal_ = 0;
};

}  // namespace zem
