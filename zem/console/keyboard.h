/**
 * @file keyboard.h
 * @brief The PC keyboard: the BIOS key buffer and the shift flags, fed by what the
 * user types, in the order it was typed.
 *
 * Every back end feeds this one model: exact keyboards (a window, a browser)
 * with key presses and releases by scan code; terminals that see no
 * releases, and the headless console's script, with strokes (a key pressed
 * and let go at once, with the held keys it came with), from which the
 * keyboard makes the stand-ins for what they cannot report. Every BIOS
 * word is made here, from the table of bios_keys.h. Typed events wait in a queue and take effect in
 * the order they were typed: a key goes into the BIOS buffer (kBufferKeys keys; the rest wait in
 * the queue, as keys wait in a PC's keyboard while its buffer is full); a change of the held keys
 * or locks takes effect once the keys typed before it have been read and the program is done with
 * the last one, and once the change before it has been seen by a shift poll. The queue is bounded:
 * past kQueueEvents a key is lost (the PC beeps) and a change of the flags takes effect at once. A
 * program that polls the flags past keys it leaves unread waits for a change, not for the keys:
 * then the queue takes up to kPassByEvents, so that the change typed behind a full buffer's worth
 * of keys still reaches it (a PC takes a shift key whatever its buffer holds).
 *
 * When the program counts as done with a key, as watching the flags or as
 * passing keys by, and the ALT rules (a terminal's stand-in ALT for an
 * Alt+key and for F10, an exact keyboard's lone ALT held back and its
 * release waiting for the focus to stay, ALT with keypad digits) are the
 * state machine of keyboard_rules.h: one table of states and transitions,
 * each with its reason.
 *
 * Pure: every call is told the time, nothing here reads a clock.
 */
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

#include "zem/console/transport.h"
#include "zem/keys.h"

namespace zem {

inline constexpr std::uint64_t kAltHoldNs = 100'000'000;  ///< how long a stand-in ALT stays down
/// How long an exact keyboard's ALT, pressed alone, is held back before it
/// counts as held (see PcKeyboard::press).
inline constexpr std::uint64_t kAltAloneNs = 300'000'000;
/// How long an exact keyboard's lone ALT let go (or the character of ALT and
/// keypad digits) waits for a focus loss that would make the release none
/// of the user's: a window system lets the keys go just before it takes the
/// focus away.
inline constexpr std::uint64_t kLetGoNs = 50'000'000;

namespace kb {
enum class State : std::uint8_t;  // keyboard_rules.h
enum class Event : std::uint8_t;  // keyboard_rules.h
/// One machine's state (see keyboard_rules.h).
struct Step {
  State state;              ///< the state
  std::uint64_t since = 0;  ///< when it was entered
  std::uint64_t spent = 0;  ///< the program's time in its calls since (see kb::kPollNs)
};
}  // namespace kb

/// The PC keyboard (see above): what transports type into, what the PC
/// reads from.
class PcKeyboard final : public Keyboard {
 public:
  PcKeyboard();                                      ///< Nothing typed, nothing held.
  static constexpr std::size_t kBufferKeys = 64;     ///< keys the BIOS buffer holds
  static constexpr std::size_t kQueueEvents = 4096;  ///< typed events that may wait
  /// Input is typed while fewer events than this wait (half the queue: a
  /// burst typed while the program watches the shift keys reaches it whole,
  /// so the flags follow the input); see has_room.
  static constexpr std::size_t kTypedAhead = kQueueEvents / 2;
  /// The queue's bound while the program polls past unread keys (see above).
  static constexpr std::size_t kPassByEvents = 64 * 1024;
  /// Held modifier keys by side are shift-flag bits (zem/keys.h):
  /// ZEM_LEFT_SHIFT and ZEM_RIGHT_SHIFT, ZEM_CTRL and ZEM_ALT for the left
  /// Ctrl and ALT; the right Ctrl and ALT, which the flags do not tell
  /// apart, are the two bits above them.
  static constexpr std::uint8_t kRightCtrl = kHeldRightCtrl;
  static constexpr std::uint8_t kRightAlt = kHeldRightAlt;

  // ==== Typing (in the order typed) ======================================
  /// A BIOS key word that no key need type (a script's raw word, a test);
  /// `alt_standin`: it holds a stand-in ALT down (see stroke).
  void type_key(std::uint16_t word, bool alt_standin, std::uint64_t now_ns);
  /// The held keys by side (ZEM_LEFT_SHIFT ..., kRightCtrl, kRightAlt): the bits of `mask` become
  /// `value` (Keyboard::hold).
  void type_held(std::uint8_t mask, std::uint8_t value, std::uint64_t now_ns);
  /// The lock bits of `mask` (Scroll, Num, Caps, Insert) set to those of `value`.
  void type_locks(std::uint8_t mask, std::uint8_t value, std::uint64_t now_ns);
  /// The shift-flag bits of held keys by side.
  static std::uint8_t flag_bits(std::uint8_t held);

  // ==== Keyboard (exact keyboards) ========================================
  void press(std::uint8_t scan, bool extended, int cp437, std::uint64_t now_ns) override;
  void release(std::uint8_t scan, bool extended, std::uint64_t now_ns) override;
  void set_locks(std::uint8_t bits, std::uint64_t now_ns) override;
  void release_all(std::uint64_t now_ns) override;
  void pointer(int row, int col, std::uint8_t buttons, int wheel, std::uint64_t now_ns) override;
  void stroke(std::uint8_t scan, bool extended, int cp437, std::uint8_t flags, bool repeat,
              std::uint64_t now_ns) override;
  void hold(std::uint8_t mask, std::uint8_t keys, std::uint64_t now_ns) override;
  void toggle(std::uint8_t locks, std::uint64_t now_ns) override { type_toggle(locks, now_ns); }
  void modifiers(std::uint8_t flags, std::uint64_t now_ns) override;
  bool few_waiting() const override { return pending() < kTypedAhead; }
  void stroke_ahead(std::uint8_t scan, bool extended, int cp437, std::uint8_t flags,
                    std::uint64_t now_ns) override;
  /// The pointer as last told (see Keyboard::pointer).
  struct Pointer {
    int row = -1;              ///< the cell's row under it (0-based); -1: off the screen
    int col = -1;              ///< the cell's column under it (0-based); -1: off the screen
    std::uint8_t buttons = 0;  ///< bit 0 left, 1 right, 2 middle
    long wheel = 0;            ///< the wheel's steps away from the user, added up since the start
  };
  /// The pointer as last told (the mouse services' position and buttons).
  const Pointer& pointer_state() const { return pointer_; }
  /// Pointer reports wait, kPointerReports at most (the oldest goes first),
  /// each behind the keys typed before it: the key monitor reads them in
  /// the order typed with the keys. Past half of them a move with the
  /// buttons unchanged joins the move before it.
  static constexpr std::size_t kPointerReports = 64;
  /// A pointer report as taken.
  struct PointerReport {
    Pointer at;          ///< where, the buttons held then; `wheel`: its own steps
    bool stale = false;  ///< a key typed after it has been read already
  };
  /// Takes the next report: with `in_order`, only once every key typed
  /// before it has been read. False when none may be taken.
  bool take_pointer(PointerReport& r, bool in_order);
  void hang_up() override { hung_up_ = true; }
  bool has_room() const override;
  bool hung_up() const { return hung_up_; }  ///< hang_up() has been called

  // ==== The PC's side =========================================================
  /// Lets typed events take effect as far as they may, and runs the timers.
  void settle(std::uint64_t now_ns);
  /// BIOS key-available test.
  bool key_available(std::uint64_t now_ns);
  /// A blocking key read waits with no key available: it sees no flags, so
  /// the changes typed go on taking effect.
  void reading(std::uint64_t now_ns);
  /// BIOS read key; 0 when the buffer is empty (callers test first).
  std::uint16_t read_key(std::uint64_t now_ns);
  /// BIOS shift flags, as a poll: a change counts as seen from here.
  /// `waited_ns`: how long the poll waited before this (the PC's pacing),
  /// counted as at least kb::kPollNs (see keyboard_rules.h).
  std::uint8_t shift_flags(std::uint64_t now_ns, std::uint64_t waited_ns = 0);
  /// Keys are in the buffer (available or waiting for their stand-in ALT).
  bool keys_waiting() const { return count_ > 0; }
  /// A key waits for a shift poll to see its stand-in ALT: the next poll
  /// must come at once.
  bool alt_pending() const;
  /// Nothing typed is still to take effect or to be read.
  bool drained() const { return q_.empty() && count_ == 0 && !change_unseen_; }
  /// A poll must come at once: a key waits for a poll to see its stand-in
  /// ALT, or changes typed wait to take effect with no key before them.
  bool poll_due() const { return alt_pending() || (!drained() && !keys_waiting()); }
  /// Typed events not yet taken: keys not read, changes not yet seen.
  std::size_t pending() const { return q_.size() + count_ + (change_unseen_ ? 1 : 0); }
  /// A key was lost to the full queue since the last call: the PC beeps.
  bool take_lost() { return std::exchange(lost_, false); }
  /// The next moment at which settle or a poll changes something by itself
  /// (UINT64_MAX: none).
  std::uint64_t deadline() const;
  /// Grows whenever the key buffer or the shift state changes.
  std::uint64_t generation() const { return generation_; }
  /// Start-up: every key typed so far is forgotten; the held keys and locks
  /// stay as typed.
  void discard(std::uint64_t now_ns);

 private:
  struct Event {
    enum Kind : std::uint8_t { KeyWord, Tap, Held, Locks, Toggle } kind;
    bool alt = false;
    std::uint8_t mask = 0, value = 0;
    std::uint16_t word = 0;
    std::uint64_t n = 0;  ///< order of typing
  };
  struct Entry {
    std::uint16_t word;
    bool alt;           ///< came as a terminal's Alt+key: holds a stand-in ALT
    std::uint64_t seq;  ///< order of arrival
  };
  /// The machines of keyboard_rules.h, by kb::Machine.
  enum : std::size_t { kRead, kWatch, kUnread, kStandIn, kTap, kAlone, kMachines };
  void queue(const Event& e, std::uint64_t now_ns);
  bool apply(const Event& e, std::uint64_t now_ns);  ///< true when the flags changed
  std::uint8_t visible_flags() const;
  void expire(std::uint64_t now_ns);
  void track(const Event& e);
  void head_changed(std::uint64_t now_ns);
  /// A lone ALT press and release whose release no one sees (see stroke).
  void type_tap(std::uint64_t now_ns);
  /// A key that does not wait behind the keys typed ahead (ALT X, which
  /// ends the program): it goes into the buffer before them (Keyboard::stroke_ahead).
  void type_key_ahead(std::uint16_t word, std::uint64_t now_ns);
  /// Lock bits of the shift flags (Scroll, Num, Caps, Insert) toggled (Keyboard::toggle).
  void type_toggle(std::uint8_t bits, std::uint64_t now_ns);
  /// The held keys by side once everything typed so far has taken effect
  /// (what the next typed key is typed with), an ALT held back among them.
  std::uint8_t typed_held() const;
  /// The key `scan` typed with the shift flags `flags`: its word, and Ins
  /// toggles insert where it is Ins.
  void type_scan(std::uint8_t scan, bool extended, int cp437, std::uint8_t flags, bool repeat,
                 bool alt_standin,
                 std::uint64_t now_ns);  ///< another key (or none) at the head of the buffer
  /// The exact keyboard's lone ALT takes the event; acts on what it changes.
  bool alone(kb::Event e, std::uint64_t now_ns);
  bool in(std::size_t machine, kb::State s) const { return m_[machine].state == s; }
  bool done_reading() const;

  std::deque<Event> q_;
  std::size_t changes_queued_ = 0;  ///< events in q_ that change the flags
  /// An event that changes the flags (not a key word, not a lone ALT tap).
  static bool is_change(const Event& e) { return e.kind != Event::KeyWord && e.kind != Event::Tap; }
  Entry buf_[kBufferKeys];
  std::size_t head_ = 0, count_ = 0;
  std::uint64_t next_seq_ = 0;
  std::uint64_t generation_ = 0;
  std::uint8_t held_ = 0, locks_ = 0;              ///< in effect
  std::uint8_t typed_held_ = 0, typed_locks_ = 0;  ///< once all typed has taken effect
  bool change_unseen_ = false;                     ///< a change of the flags no poll has seen yet
  std::uint64_t typed_ = 0;                        ///< events typed so far
  std::uint64_t read_mark_ = 0;                    ///< events typed before the last key read
  kb::Step m_[kMachines];                          ///< the machines' states
  std::uint64_t tap_seq_ = 0;    ///< keys from this arrival number on came after the lone ALT
  std::bitset<256> down_;        ///< keys pressed and not released (exact keyboards)
  std::uint8_t alone_side_ = 0;  ///< the ALT held back or let go: ZEM_ALT or kRightAlt
  int alt_code_ = -1;            ///< keypad digits typed with ALT: their code (-1: none)
  bool let_go_tap_ = false;      ///< the ALT let go was a lone ALT: pressed and released
  int let_go_code_ = 0;          ///< the character of keypad digits let go (0: none)
  bool hung_up_ = false;
  bool lost_ = false;  ///< a key lost to the full queue, not yet beeped
  Pointer pointer_;
  struct Told {
    Pointer at;
    std::uint64_t keys;  ///< keys typed before it
    bool edge;           ///< the buttons changed with it
  };
  std::deque<Told> told_;         ///< pointer reports not yet taken
  std::uint64_t keys_typed_ = 0;  ///< keys queued so far
  std::uint64_t keys_read_ = 0;   ///< keys read (or discarded) so far
};

}  // namespace zem
