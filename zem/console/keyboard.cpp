// The PC keyboard: typed events, the BIOS key buffer and the shift flags.
#include "zem/console/keyboard.h"

#include <algorithm>

#include "zem/console/bios_keys.h"
#include "zem/console/keyboard_rules.h"
#include "zem/keys.h"

namespace zem {
namespace {

using kb::Facts;
using kb::Machine;
using kb::State;

constexpr std::uint64_t kNever = UINT64_MAX;

constexpr std::uint8_t kAlts = ZEM_ALT | PcKeyboard::kRightAlt;
constexpr std::uint8_t kCtrls = ZEM_CTRL | PcKeyboard::kRightCtrl;

// A machine of keyboard_rules.h takes an event: true when its state changed.
bool step(kb::Step* m, std::size_t machine, kb::Event e, std::uint64_t now_ns,
          std::uint64_t cost = 0, const Facts& f = {}) {
  return kb::step(static_cast<Machine>(machine), m[machine], e, now_ns, cost, f);
}

// The digit of a keypad key (not a grey one) by scan code 47h..53h; -1 for
// the keys that are no digit (-, +, .).
int keypad_digit(std::uint8_t scan, bool extended) {
  static constexpr signed char kDigit[] = {7, 8, 9, -1, 4, 5, 6, -1, 1, 2, 3, 0, -1};
  if (extended || scan < ZEM_SCAN_HOME || scan > ZEM_SCAN_DEL) return -1;
  return kDigit[scan - ZEM_SCAN_HOME];
}

}  // namespace

PcKeyboard::PcKeyboard() {
  m_[kRead].state = State::Done;
  m_[kWatch].state = State::Watching;
  m_[kUnread].state = State::Taking;
  m_[kStandIn].state = State::NoAlt;
  m_[kTap].state = State::NoTap;
  m_[kAlone].state = State::NoAlone;
}

std::uint8_t PcKeyboard::typed_held() const {
  return static_cast<std::uint8_t>(typed_held_ | (in(kAlone, State::HeldBack) ? alone_side_ : 0));
}

bool PcKeyboard::done_reading() const { return in(kRead, State::Done); }

std::uint8_t PcKeyboard::flag_bits(std::uint8_t held) {
  std::uint8_t f = held & ZEM_HELD_KEYS;
  if (held & kRightCtrl) f |= ZEM_CTRL;
  if (held & kRightAlt) f |= ZEM_ALT;
  return f;
}

// ==== Typing =====================================================================

void PcKeyboard::track(const Event& e) {
  switch (e.kind) {
    case Event::Held:
      typed_held_ = static_cast<std::uint8_t>((typed_held_ & ~e.mask) | (e.value & e.mask));
      break;
    case Event::Locks:
      typed_locks_ = static_cast<std::uint8_t>((typed_locks_ & ~e.mask) | (e.value & e.mask));
      break;
    case Event::Toggle:
      typed_locks_ ^= e.mask;
      break;
    default:
      break;
  }
}

bool PcKeyboard::has_room() const {
  if (pending() < kTypedAhead) return true;
  // Keys left unread and the flags polled: the program waits for a change
  // that may be typed behind any number of keys.
  return in(kUnread, State::PassedBy) && q_.size() < kPassByEvents;
}

void PcKeyboard::queue(const Event& e, std::uint64_t now_ns) {
  track(e);
  if (q_.size() >= (in(kUnread, State::PassedBy) ? kPassByEvents : kQueueEvents)) {
    // A flood no program reads: keys are lost (with a beep), the flags
    // follow the input.
    if (e.kind == Event::KeyWord) lost_ = true;
    // The changes still waiting take effect first, in the order typed: one
    // left waiting would take effect after this one and undo it (a press
    // after its release: the key held for good).
    if (is_change(e)) {
      bool changed = false;
      if (changes_queued_ > 0) {
        for (const Event& q : q_) {
          if (is_change(q)) changed = apply(q, now_ns) || changed;
        }
        std::erase_if(q_, is_change);
        changes_queued_ = 0;
      }
      if (apply(e, now_ns) || changed) ++generation_;
    }
    return;
  }
  if (is_change(e)) ++changes_queued_;
  q_.push_back(e);
  q_.back().n = typed_++;
  if (e.kind == Event::KeyWord) ++keys_typed_;
  settle(now_ns);
}

void PcKeyboard::type_key(std::uint16_t word, bool alt_standin, std::uint64_t now_ns) {
  if (word == 0) return;
  alone(kb::Event::Pressed, now_ns);  // a key after an ALT let go: the user let it go
  alone(kb::Event::Chord, now_ns);    // a key typed with ALT held back: ALT went down first
  Event e{Event::KeyWord};
  e.word = word;
  e.alt = alt_standin;
  queue(e, now_ns);
}

void PcKeyboard::type_key_ahead(std::uint16_t word, std::uint64_t now_ns) {
  if (word == 0) return;
  Event e{Event::KeyWord};
  e.word = word;
  e.n = typed_++;
  q_.push_front(e);
  ++keys_typed_;
  settle(now_ns);
}

void PcKeyboard::type_tap(std::uint64_t now_ns) { queue(Event{Event::Tap}, now_ns); }

void PcKeyboard::type_held(std::uint8_t mask, std::uint8_t value, std::uint64_t now_ns) {
  // The held keys told outright: an ALT held back is down or up as told.
  if (in(kAlone, State::HeldBack) && (mask & alone_side_)) alone(kb::Event::Told, now_ns);
  if (((typed_held_ ^ value) & mask) == 0) return;  // no change
  Event e{Event::Held};
  e.mask = mask;
  e.value = value;
  queue(e, now_ns);
}

void PcKeyboard::type_toggle(std::uint8_t bits, std::uint64_t now_ns) {
  if (bits == 0) return;
  Event e{Event::Toggle};
  e.mask = bits;
  queue(e, now_ns);
}

void PcKeyboard::hold(std::uint8_t mask, std::uint8_t keys, std::uint64_t now_ns) {
  if (mask & keys & ~kAlts) {
    // A Shift or Ctrl going down is a key as press makes it: after an ALT
    // let go the user let that go; with an ALT held back, ALT goes down
    // first and is no lone ALT.
    alone(kb::Event::Pressed, now_ns);
    alone(kb::Event::Chord, now_ns);
  }
  type_held(mask, keys, now_ns);
}

void PcKeyboard::modifiers(std::uint8_t flags, std::uint64_t now_ns) {
  // A modifier told held keeps the side held already, else its left key
  // goes down; one not told is up on both sides.
  std::uint8_t held = typed_held();
  const auto told = [&](std::uint8_t flag, std::uint8_t sides, std::uint8_t left) {
    if (!(flags & flag))
      held &= static_cast<std::uint8_t>(~sides);
    else if (!(held & sides))
      held |= left;
  };
  told(ZEM_LEFT_SHIFT | ZEM_RIGHT_SHIFT, ZEM_LEFT_SHIFT | ZEM_RIGHT_SHIFT, ZEM_LEFT_SHIFT);
  told(ZEM_CTRL, kCtrls, ZEM_CTRL);
  told(ZEM_ALT, kAlts, ZEM_ALT);
  if (held != typed_held()) type_held(0xFF, held, now_ns);
  constexpr std::uint8_t kTold = ZEM_CAPS_LOCK | ZEM_NUM_LOCK;
  type_locks(kTold, flags & kTold, now_ns);
}

void PcKeyboard::type_locks(std::uint8_t mask, std::uint8_t value, std::uint64_t now_ns) {
  if (((typed_locks_ ^ value) & mask) == 0) return;
  Event e{Event::Locks};
  e.mask = mask;
  e.value = value;
  queue(e, now_ns);
}

// ==== Exact keyboards ==============================================================

void PcKeyboard::press(std::uint8_t scan, bool extended, int cp437, std::uint64_t now_ns) {
  scan &= 0x7F;
  if (scan == 0) {
    // A character that came with no key of its own (an input method, a
    // compose sequence): AH 00h and the character, as Alt+keypad gives.
    if (cp437 > 0 && cp437 < 256) type_key(static_cast<std::uint16_t>(cp437), false, now_ns);
    return;
  }
  alone(kb::Event::Pressed, now_ns);  // a key after an ALT let go: the user let it go
  std::size_t id = scan | (extended ? 0x80u : 0u);
  bool repeat = down_.test(id);
  down_.set(id);
  const std::uint8_t alt_side = extended ? kRightAlt : ZEM_ALT;
  if (scan == ZEM_SCAN_ALT) {
    if (repeat) return;
    if (in(kAlone, State::NoAlone) && (typed_held_ & kAlts) == 0) {
      alone_side_ = alt_side;
      alt_code_ = -1;
      alone(kb::Event::AltPressed, now_ns);  // held back
      return;
    }
    alone(kb::Event::Chord, now_ns);  // the other ALT: the one held back goes down
    type_held(alt_side, alt_side, now_ns);
    return;
  }
  switch (scan) {
    // The lock keys neither end a code of keypad digits nor make ALT a
    // chord (a desktop tool may press Num Lock to reach the keypad digits).
    case ZEM_SCAN_CAPS_LOCK:
      if (!repeat) type_toggle(ZEM_CAPS_LOCK, now_ns);
      return;
    case ZEM_SCAN_NUM_LOCK:
      if (!repeat) type_toggle(ZEM_NUM_LOCK, now_ns);
      return;
    case ZEM_SCAN_SCROLL_LOCK:
      if (!repeat) type_toggle(ZEM_SCROLL_LOCK, now_ns);
      return;
    default:
      break;
  }
  int digit = keypad_digit(scan, extended);
  if (digit >= 0 && (in(kAlone, State::HeldBack) || (typed_held_ & kAlts)) &&
      !(typed_held_ & kCtrls)) {
    // ALT and keypad digits: the BIOS adds up the character's code, modulo
    // 256, and types it when ALT is let go; nothing is typed meanwhile.
    alt_code_ = ((alt_code_ < 0 ? 0 : alt_code_) * 10 + digit) % 256;
    return;
  }
  alone(kb::Event::Chord, now_ns);  // ALT with another key: held, before that key
  switch (scan) {
    case ZEM_SCAN_LEFT_SHIFT:
      type_held(ZEM_LEFT_SHIFT, ZEM_LEFT_SHIFT, now_ns);
      return;
    case ZEM_SCAN_RIGHT_SHIFT:
      type_held(ZEM_RIGHT_SHIFT, ZEM_RIGHT_SHIFT, now_ns);
      return;
    case ZEM_SCAN_CTRL:
      type_held(extended ? kRightCtrl : ZEM_CTRL, extended ? kRightCtrl : ZEM_CTRL, now_ns);
      return;
    default:
      break;
  }
  alt_code_ = -1;  // any other key ends the code
  const std::uint8_t flags = static_cast<std::uint8_t>(flag_bits(typed_held_) | typed_locks_);
  type_scan(scan, extended, cp437, flags, repeat, false, now_ns);
}

void PcKeyboard::type_scan(std::uint8_t scan, bool extended, int cp437, std::uint8_t flags,
                           bool repeat, bool alt_standin, std::uint64_t now_ns) {
  const std::uint16_t word = bios_scan_key(scan, extended, cp437, flags);
  // Ins toggles insert where it is Ins (the grey key, the keypad's without
  // Num Lock), not where the keypad's types 0.
  if (scan == ZEM_SCAN_INS && !repeat && (extended || word == 0x5200 || word == 0x9200))
    type_toggle(ZEM_INSERT, now_ns);
  type_key(word, alt_standin, now_ns);
}

void PcKeyboard::stroke(std::uint8_t scan, bool extended, int cp437, std::uint8_t flags,
                        bool repeat, std::uint64_t now_ns) {
  scan &= 0x7F;
  if (scan == ZEM_SCAN_ALT) {  // a lone ALT whose release no one sees
    if (!repeat) type_tap(now_ns);
    return;
  }
  // As type_key: a key after an ALT let go, or typed with one held back.
  alone(kb::Event::Pressed, now_ns);
  alone(kb::Event::Chord, now_ns);
  // An ALT the keyboard does not hold came with this key alone: a stand-in.
  const bool standin = (flags & ZEM_ALT) && (typed_held_ & kAlts) == 0;
  type_scan(scan, extended, cp437, flags, repeat, standin, now_ns);
}

void PcKeyboard::stroke_ahead(std::uint8_t scan, bool extended, int cp437, std::uint8_t flags,
                              std::uint64_t now_ns) {
  type_key_ahead(bios_scan_key(scan & 0x7F, extended, cp437, flags), now_ns);
}

void PcKeyboard::release(std::uint8_t scan, bool extended, std::uint64_t now_ns) {
  scan &= 0x7F;
  down_.reset(scan | (extended ? 0x80u : 0u));
  switch (scan) {
    case ZEM_SCAN_LEFT_SHIFT:
      type_held(ZEM_LEFT_SHIFT, 0, now_ns);
      break;
    case ZEM_SCAN_RIGHT_SHIFT:
      type_held(ZEM_RIGHT_SHIFT, 0, now_ns);
      break;
    case ZEM_SCAN_CTRL:
      type_held(extended ? kRightCtrl : ZEM_CTRL, 0, now_ns);
      break;
    case ZEM_SCAN_ALT: {
      const std::uint8_t side = extended ? kRightAlt : ZEM_ALT;
      const bool was_alone = in(kAlone, State::HeldBack) && alone_side_ == side;
      const bool last =
          (typed_held_ & kAlts & ~side) == 0 && (was_alone || !in(kAlone, State::HeldBack));
      // A lone ALT let go, or the character of keypad digits typed with ALT
      // (then it was no lone ALT), waits for a focus loss that would make
      // the release none of the user's.
      if (last && (was_alone || alt_code_ > 0) && alone(kb::Event::AltLetGo, now_ns)) {
        alone_side_ = side;
        let_go_tap_ = was_alone && alt_code_ < 0;
        let_go_code_ = alt_code_ > 0 ? alt_code_ : 0;
      }
      type_held(side, 0, now_ns);
      if (last) alt_code_ = -1;
      break;
    }
    default:
      break;
  }
}

bool PcKeyboard::alone(kb::Event e, std::uint64_t now_ns) {
  const State before = m_[kAlone].state;
  Facts f;
  f.digits = alt_code_ >= 0;
  f.digits_code = alt_code_ > 0;
  if (!step(m_, kAlone, e, now_ns, 0, f)) return false;
  if (m_[kAlone].state != State::NoAlone) return true;
  const std::uint8_t side = alone_side_;
  if (before == State::HeldBack && (e == kb::Event::Chord || e == kb::Event::Time)) {
    type_held(side, side, now_ns);  // the ALT held back goes down
  } else if (before == State::LetGo && (e == kb::Event::Pressed || e == kb::Event::Time)) {
    // The ALT let go counts: a lone ALT pressed and released, or the
    // character of keypad digits.
    if (let_go_tap_) {
      type_held(side, side, now_ns);
      type_held(side, 0, now_ns);
    }
    if (let_go_code_ > 0) type_key(static_cast<std::uint16_t>(let_go_code_), false, now_ns);
  }
  return true;
}

void PcKeyboard::set_locks(std::uint8_t bits, std::uint64_t now_ns) {
  constexpr std::uint8_t kLocks = ZEM_SCROLL_LOCK | ZEM_NUM_LOCK | ZEM_CAPS_LOCK;
  type_locks(kLocks, bits & kLocks, now_ns);
}

void PcKeyboard::release_all(std::uint64_t now_ns) {
  // The focus went: the keys come up, but the user let none of them go. An
  // ALT held back was no lone ALT, and keypad digits typed with ALT type
  // nothing.
  alone(kb::Event::FocusLost, now_ns);
  alt_code_ = -1;
  down_.reset();
  type_held(0xFF, 0, now_ns);
}

void PcKeyboard::pointer(int row, int col, std::uint8_t buttons, int wheel, std::uint64_t) {
  const bool on = row >= 0 && row < 25 && col >= 0 && col < 80;
  const std::uint8_t before = pointer_.buttons;
  pointer_.row = on ? row : -1;
  pointer_.col = on ? col : -1;
  pointer_.buttons = buttons & 7;
  pointer_.wheel += wheel;
  Told t{pointer_, keys_typed_, pointer_.buttons != before};
  t.at.wheel = wheel;
  // Past half the room a move joins the move before it (a flood of moves
  // no program reads: where the pointer went on its way is lost, not where
  // it was pressed or let go).
  if (told_.size() >= kPointerReports / 2 && !t.edge && wheel == 0 && !told_.back().edge &&
      told_.back().at.wheel == 0 && told_.back().keys == keys_typed_) {
    told_.back().at = t.at;
  } else {
    if (told_.size() == kPointerReports) told_.pop_front();
    told_.push_back(t);
  }
  ++generation_;
}

bool PcKeyboard::take_pointer(PointerReport& r, bool in_order) {
  if (told_.empty() || (in_order && told_.front().keys > keys_read_)) return false;
  r.at = told_.front().at;
  r.stale = told_.front().keys < keys_read_;
  told_.pop_front();
  return true;
}

// ==== Taking effect =====================================================================

bool PcKeyboard::apply(const Event& e, std::uint64_t now_ns) {
  std::uint8_t before = visible_flags();
  switch (e.kind) {
    case Event::Tap:
      step(m_, kTap, kb::Event::TapTyped, now_ns);
      tap_seq_ = next_seq_;
      return true;
    case Event::Held:
      held_ = static_cast<std::uint8_t>((held_ & ~e.mask) | (e.value & e.mask));
      break;
    case Event::Locks:
      locks_ = static_cast<std::uint8_t>((locks_ & ~e.mask) | (e.value & e.mask));
      break;
    case Event::Toggle:
      locks_ ^= e.mask;
      break;
    case Event::KeyWord:
      break;
  }
  return visible_flags() != before;
}

void PcKeyboard::head_changed(std::uint64_t now_ns) {
  Facts f;
  f.head_alt = count_ > 0 && buf_[head_].alt;
  step(m_, kStandIn, kb::Event::Head, now_ns, 0, f);
}

void PcKeyboard::settle(std::uint64_t now_ns) {
  alone(kb::Event::Time, now_ns);  // an ALT held back, or let go, counts once its time is up
  expire(now_ns);
  while (!q_.empty()) {
    const Event e = q_.front();
    if (change_unseen_) break;  // typed after a change: the change is seen first
    if (e.kind == Event::KeyWord) {
      if (count_ == kBufferKeys) break;  // the rest waits, in order
      buf_[(head_ + count_) % kBufferKeys] = Entry{e.word, e.alt, next_seq_++};
      ++count_;
      ++generation_;
      q_.pop_front();
      if (count_ == 1) head_changed(now_ns);
      continue;
    }
    // Typed before the last key was read: the program is to be done with
    // that key first.
    if (count_ > 0 || (!done_reading() && e.n < read_mark_)) break;
    q_.pop_front();
    if (is_change(e)) --changes_queued_;
    if (apply(e, now_ns)) change_unseen_ = true;
    ++generation_;
  }
  if (in(kUnread, State::PassedBy) && count_ > 0 && changes_queued_ > 0) {
    // The program polls the flags and leaves the keys: the changes typed
    // since come through (one per poll), the keys keep their order. (Only
    // while some change waits: a flood of keys alone is not walked at every
    // key typed.)
    for (auto it = q_.begin(); it != q_.end() && !change_unseen_;) {
      if (!is_change(*it)) {
        ++it;
        continue;
      }
      if (apply(*it, now_ns)) change_unseen_ = true;
      ++generation_;
      it = q_.erase(it);
      --changes_queued_;
    }
  }
  expire(now_ns);
}

void PcKeyboard::expire(std::uint64_t now_ns) {
  if (count_ > 0) {
    Facts f;
    f.behind = count_ > 1 || !q_.empty();
    if (step(m_, kStandIn, kb::Event::Time, now_ns, 0, f)) ++generation_;
  }
  if (step(m_, kTap, kb::Event::Time, now_ns)) ++generation_;
}

std::uint64_t PcKeyboard::deadline() const {
  Facts f;
  f.digits = alt_code_ >= 0;
  std::uint64_t d = kNever;
  for (std::size_t m = 0; m < kMachines; ++m) {
    if (m == kStandIn && count_ == 0) continue;
    d = std::min(d, kb::next_time(static_cast<Machine>(m), m_[m], f));
  }
  return d;
}

bool PcKeyboard::alt_pending() const {
  return count_ > 0 && (in(kStandIn, State::AltUnseen) || in(kStandIn, State::AltRefused));
}

std::uint8_t PcKeyboard::visible_flags() const {
  std::uint8_t f = static_cast<std::uint8_t>(locks_ | flag_bits(held_));
  const bool standin = count_ > 0 && !in(kStandIn, State::NoAlt) && done_reading();
  if (standin || !in(kTap, State::NoTap) || in(kRead, State::JustReadAlt)) f |= ZEM_ALT;
  return f;
}

// ==== The PC's side ========================================================================

bool PcKeyboard::key_available(std::uint64_t now_ns) {
  step(m_, kRead, kb::Event::KeyTest, now_ns);
  settle(now_ns);
  // Each test counts as one poll's time, whatever it waited (see kBlindNs).
  step(m_, kWatch, kb::Event::KeyTest, now_ns, kb::kPollNs);
  if (in(kWatch, State::Blind)) {
    while (change_unseen_) {
      change_unseen_ = false;
      settle(now_ns);
    }
  }
  if (count_ == 0) return false;
  if (alt_pending()) {  // its ALT goes down first
    step(m_, kStandIn, kb::Event::KeyTest, now_ns);
    expire(now_ns);
    return in(kStandIn, State::NoAlt);
  }
  return true;
}

void PcKeyboard::reading(std::uint64_t now_ns) {
  step(m_, kRead, kb::Event::ReadWait, now_ns);
  change_unseen_ = false;
  settle(now_ns);
}

std::uint16_t PcKeyboard::read_key(std::uint64_t now_ns) {
  step(m_, kRead, kb::Event::ReadWait, now_ns);  // done with the key before
  change_unseen_ = false;                        // a read: the program has moved on
  settle(now_ns);
  if (count_ == 0) return 0;
  const Entry e = buf_[head_];
  Facts f;
  f.read_alt = !in(kStandIn, State::NoAlt);
  f.after_tap = e.seq >= tap_seq_;
  head_ = (head_ + 1) % kBufferKeys;
  --count_;
  ++keys_read_;
  step(m_, kTap, kb::Event::Read, now_ns, 0, f);
  step(m_, kRead, kb::Event::Read, now_ns, 0, f);
  step(m_, kUnread, kb::Event::Read, now_ns, 0, f);
  head_changed(now_ns);
  read_mark_ = typed_;
  change_unseen_ = false;  // the program has moved on
  ++generation_;
  settle(now_ns);
  return e.word;
}

std::uint8_t PcKeyboard::shift_flags(std::uint64_t now_ns, std::uint64_t waited_ns) {
  const std::uint64_t cost = std::max(waited_ns, kb::kPollNs);
  step(m_, kWatch, kb::Event::Poll, now_ns, cost);
  step(m_, kRead, kb::Event::Poll, now_ns, cost);
  Facts f;
  f.keys_waiting = count_ > 0;
  step(m_, kUnread, kb::Event::Poll, now_ns, cost, f);
  settle(now_ns);
  const std::uint8_t flags = visible_flags();
  change_unseen_ = false;
  // What this poll saw counts as seen from here.
  const bool alt_after_read = in(kRead, State::JustReadAlt);
  step(m_, kRead, kb::Event::Polled, now_ns, cost);
  if (alt_after_read) ++generation_;  // its ALT goes up
  f.done_reading = done_reading();
  if (count_ > 0) step(m_, kStandIn, kb::Event::Polled, now_ns, cost, f);
  step(m_, kTap, kb::Event::Polled, now_ns, cost);
  return flags;
}

void PcKeyboard::discard(std::uint64_t now_ns) {
  for (const Event& e : q_) {
    if (is_change(e)) apply(e, now_ns);
  }
  q_.clear();
  changes_queued_ = 0;
  head_ = count_ = 0;
  told_.clear();  // clicks too
  keys_read_ = keys_typed_;
  for (std::size_t m : {kRead, kWatch, kUnread, kTap}) step(m_, m, kb::Event::Discard, now_ns);
  head_changed(now_ns);
  change_unseen_ = false;
  ++generation_;
}

}  // namespace zem
