// The PC keyboard: typed events, the BIOS key buffer and the shift flags.
#include "zem/console/keyboard.h"

#include <algorithm>

#include "zem/console/bios_keys.h"
#include "zem/keys.h"

namespace zem {
namespace {

constexpr std::uint64_t kNever = UINT64_MAX;
// Shift polls with keys waiting unread after which the program counts as
// not reading them (it waits for a change of the flags).
constexpr unsigned kUnreadPolls = 4;
// Shift polls after a key read after which the program counts as done with
// that key (the poll right after a read belongs to the read).
constexpr unsigned kPollsDone = 2;

constexpr std::uint8_t kAlts = PcKeyboard::LAlt | PcKeyboard::RAlt;
constexpr std::uint8_t kCtrls = PcKeyboard::LCtrl | PcKeyboard::RCtrl;

// The digit of a keypad key (not a grey one) by scan code 47h..53h; -1 for
// the keys that are no digit (-, +, .).
int keypad_digit(std::uint8_t scan, bool extended) {
  static constexpr signed char kDigit[] = {7, 8, 9, -1, 4, 5, 6, -1, 1, 2, 3, 0, -1};
  if (extended || scan < ZEM_SCAN_HOME || scan > ZEM_SCAN_DEL) return -1;
  return kDigit[scan - ZEM_SCAN_HOME];
}

}  // namespace

std::uint8_t PcKeyboard::flag_bits(std::uint8_t held) {
  std::uint8_t f = held & (RShift | LShift | LCtrl | LAlt);
  if (held & RCtrl) f |= ZEM_CTRL;
  if (held & RAlt) f |= ZEM_ALT;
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

void PcKeyboard::queue(const Event& e, std::uint64_t now_ns) {
  track(e);
  if (q_.size() >= kQueueEvents) {
    // A flood no program reads: keys are lost (with a beep), the flags
    // follow the input.
    if (e.kind == Event::KeyWord) lost_ = true;
    // The changes still waiting take effect first, in the order typed: one
    // left waiting would take effect after this one and undo it (a press
    // after its release: the key held for good).
    if (e.kind != Event::KeyWord && e.kind != Event::Tap) {
      auto is_change = [](const Event& q) {
        return q.kind != Event::KeyWord && q.kind != Event::Tap;
      };
      bool changed = false;
      for (const Event& q : q_) {
        if (is_change(q)) changed = apply(q, now_ns) || changed;
      }
      std::erase_if(q_, is_change);
      if (apply(e, now_ns) || changed) ++generation_;
    }
    return;
  }
  q_.push_back(e);
  q_.back().n = typed_++;
  if (e.kind == Event::KeyWord) ++keys_typed_;
  settle(now_ns);
}

void PcKeyboard::type_key(std::uint16_t word, bool alt_standin, std::uint64_t now_ns) {
  if (word == 0) return;
  type_let_go(now_ns);  // a key after it: the user let ALT go
  commit_alt(now_ns);   // a key typed with ALT held: ALT went down first
  Event e{Event::KeyWord};
  e.word = word;
  e.alt = alt_standin;
  queue(e, now_ns);
}

void PcKeyboard::type_tap(std::uint64_t now_ns) { queue(Event{Event::Tap}, now_ns); }

void PcKeyboard::type_held(std::uint8_t mask, std::uint8_t value, std::uint64_t now_ns) {
  // The held keys told outright: an ALT held back is down or up as told.
  if (alt_alone_.active && (mask & alt_alone_.side)) alt_alone_.active = false;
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
  type_let_go(now_ns);  // a key after it: the user let ALT go
  std::size_t id = scan | (extended ? 0x80u : 0u);
  bool repeat = down_.test(id);
  down_.set(id);
  const std::uint8_t alt_side = extended ? RAlt : LAlt;
  if (scan == ZEM_SCAN_ALT) {
    if (repeat) return;
    if (!alt_alone_.active && (typed_held_ & kAlts) == 0) {
      // Held back: this may be the start of a chord the desktop takes
      // (Alt+Tab), or of Alt and keypad digits.
      alt_alone_ = AltAlone{true, alt_side, now_ns};
      alt_code_ = -1;
      return;
    }
    commit_alt(now_ns);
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
  if (digit >= 0 && (alt_alone_.active || (typed_held_ & kAlts)) && !(typed_held_ & kCtrls)) {
    // ALT and keypad digits: the BIOS adds up the character's code, modulo
    // 256, and types it when ALT is let go; nothing is typed meanwhile.
    alt_code_ = ((alt_code_ < 0 ? 0 : alt_code_) * 10 + digit) % 256;
    return;
  }
  commit_alt(now_ns);  // ALT with another key: held, before that key
  switch (scan) {
    case ZEM_SCAN_LEFT_SHIFT:
      type_held(LShift, LShift, now_ns);
      return;
    case ZEM_SCAN_RIGHT_SHIFT:
      type_held(RShift, RShift, now_ns);
      return;
    case ZEM_SCAN_CTRL:
      type_held(extended ? RCtrl : LCtrl, extended ? RCtrl : LCtrl, now_ns);
      return;
    default:
      break;
  }
  alt_code_ = -1;  // any other key ends the code
  const std::uint8_t flags = static_cast<std::uint8_t>(flag_bits(typed_held_) | typed_locks_);
  const std::uint16_t word = bios_scan_key(scan, extended, cp437, flags);
  // Ins toggles insert where it is Ins (the grey key, the keypad's without
  // Num Lock), not where the keypad's types 0.
  if (scan == ZEM_SCAN_INS && !repeat && (extended || word == 0x5200 || word == 0x9200))
    type_toggle(ZEM_INSERT, now_ns);
  type_key(word, false, now_ns);
}

void PcKeyboard::release(std::uint8_t scan, bool extended, std::uint64_t now_ns) {
  scan &= 0x7F;
  down_.reset(scan | (extended ? 0x80u : 0u));
  switch (scan) {
    case ZEM_SCAN_LEFT_SHIFT:
      type_held(LShift, 0, now_ns);
      break;
    case ZEM_SCAN_RIGHT_SHIFT:
      type_held(RShift, 0, now_ns);
      break;
    case ZEM_SCAN_CTRL:
      type_held(extended ? RCtrl : LCtrl, 0, now_ns);
      break;
    case ZEM_SCAN_ALT: {
      const std::uint8_t side = extended ? RAlt : LAlt;
      const bool alone = alt_alone_.active && alt_alone_.side == side;
      if (alone) alt_alone_.active = false;
      type_held(side, 0, now_ns);
      const bool last = ((typed_held_ | (alt_alone_.active ? alt_alone_.side : 0)) & kAlts) == 0;
      // A lone ALT let go (pressed and released, each in its turn), or the
      // character of keypad digits typed with ALT (then it was no lone ALT),
      // waits kLetGoNs for a focus loss that would make the release none of
      // the user's.
      if (last && (alone || alt_code_ > 0)) {
        let_go_ = LetGo{true, side, alone && alt_code_<0, alt_code_> 0 ? alt_code_ : 0, now_ns};
      }
      if (last) alt_code_ = -1;
      break;
    }
    default:
      break;
  }
}

void PcKeyboard::type_let_go(std::uint64_t now_ns) {
  if (!let_go_.active) return;
  const LetGo g = let_go_;
  let_go_.active = false;
  if (g.tap) {
    type_held(g.side, g.side, now_ns);
    type_held(g.side, 0, now_ns);
  }
  if (g.code > 0) type_key(static_cast<std::uint16_t>(g.code), false, now_ns);
}

void PcKeyboard::commit_alt(std::uint64_t now_ns) {
  if (!alt_alone_.active) return;
  const std::uint8_t side = alt_alone_.side;
  alt_alone_.active = false;
  type_held(side, side, now_ns);
}

void PcKeyboard::set_locks(std::uint8_t bits, std::uint64_t now_ns) {
  constexpr std::uint8_t kLocks = ZEM_SCROLL_LOCK | ZEM_NUM_LOCK | ZEM_CAPS_LOCK;
  type_locks(kLocks, bits & kLocks, now_ns);
}

void PcKeyboard::release_all(std::uint64_t now_ns) {
  // The focus went: the keys come up, but the user let none of them go. An
  // ALT held back was no lone ALT, and keypad digits typed with ALT type
  // nothing.
  alt_alone_.active = false;
  alt_code_ = -1;
  let_go_.active = false;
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

bool PcKeyboard::apply(const Event& e, std::uint64_t) {
  std::uint8_t before = visible_flags();
  switch (e.kind) {
    case Event::Tap:
      tap_.active = true;
      tap_.seen = kNever;
      tap_.seq = next_seq_;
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

void PcKeyboard::settle(std::uint64_t now_ns) {
  // ALT held alone for kAltAloneNs is ALT held, as on the PC (unless keypad
  // digits are being typed with it).
  if (alt_alone_.active && alt_code_ < 0 && now_ns - alt_alone_.since >= kAltAloneNs)
    commit_alt(now_ns);
  // An ALT let go that no focus loss followed was let go by the user.
  if (let_go_.active && now_ns - let_go_.since >= kLetGoNs) type_let_go(now_ns);
  expire(now_ns);
  while (!q_.empty()) {
    const Event e = q_.front();
    if (change_unseen_) break;  // typed after a change: the change is seen first
    if (e.kind == Event::KeyWord) {
      if (count_ == kBufferKeys) break;  // the rest waits, in order
      buf_[(head_ + count_) % kBufferKeys] = Entry{e.word, e.alt, kNever, kNever, next_seq_++};
      ++count_;
      ++generation_;
      q_.pop_front();
      continue;
    }
    // Typed before the last key was read: the program is to be done with
    // that key first.
    if (count_ > 0 || (!done_with_read_ && e.n < read_mark_)) break;
    q_.pop_front();
    if (apply(e, now_ns)) change_unseen_ = true;
    ++generation_;
  }
  if (unread_polls_ >= kUnreadPolls && count_ > 0) {
    // The program polls the flags and leaves the keys: the changes typed
    // since come through (one per poll), the keys keep their order.
    for (auto it = q_.begin(); it != q_.end() && !change_unseen_;) {
      if (it->kind == Event::KeyWord || it->kind == Event::Tap) {
        ++it;
        continue;
      }
      if (apply(*it, now_ns)) change_unseen_ = true;
      ++generation_;
      it = q_.erase(it);
    }
  }
  expire(now_ns);
}

void PcKeyboard::expire(std::uint64_t now_ns) {
  if (count_ > 0) {
    Entry& h = buf_[head_];
    // Typed before others that wait already: its ALT was let go when they
    // were typed, and need not stay down once a poll has seen it; a program
    // that only tests for keys gets it at once.
    bool behind = count_ > 1 || !q_.empty();
    // Key tests went on for the hold time without a shift poll: the program
    // is not watching ALT, so the key comes on its own.
    if (h.alt && h.seen == kNever && h.refused != kNever &&
        (behind || now_ns - h.refused >= kAltHoldNs))
      h.seen = h.refused;
    if (h.alt && h.seen != kNever && (behind || now_ns - h.seen >= kAltHoldNs)) {
      h.alt = false;
      ++generation_;
    }
  }
  if (tap_.active && tap_.seen != kNever && now_ns - tap_.seen >= kAltHoldNs) {
    tap_.active = false;
    ++generation_;
  }
}

std::uint64_t PcKeyboard::deadline() const {
  std::uint64_t d = kNever;
  if (count_ > 0) {
    const Entry& h = buf_[head_];
    if (h.alt && h.seen != kNever) d = std::min(d, h.seen + kAltHoldNs);
    if (h.alt && h.seen == kNever && h.refused != kNever) d = std::min(d, h.refused + kAltHoldNs);
  }
  if (tap_.active && tap_.seen != kNever) d = std::min(d, tap_.seen + kAltHoldNs);
  if (alt_alone_.active && alt_code_ < 0) d = std::min(d, alt_alone_.since + kAltAloneNs);
  if (let_go_.active) d = std::min(d, let_go_.since + kLetGoNs);
  return d;
}

bool PcKeyboard::alt_pending() const {
  return count_ > 0 && buf_[head_].alt && buf_[head_].seen == kNever;
}

std::uint8_t PcKeyboard::visible_flags() const {
  std::uint8_t f = static_cast<std::uint8_t>(locks_ | flag_bits(held_));
  if ((count_ > 0 && buf_[head_].alt && done_with_read_) || tap_.active || alt_after_read_)
    f |= ZEM_ALT;
  return f;
}

// ==== The PC's side ========================================================================

// Key tests in a row, with no shift poll, after which a program is taken as
// not watching the flags (a program's own key test may make a few).
constexpr unsigned kTestsNotWatching = 8;

bool PcKeyboard::key_available(std::uint64_t now_ns) {
  done_with_read_ = true;
  alt_after_read_ = false;
  settle(now_ns);
  if (++tests_since_poll_ >= kTestsNotWatching) {
    while (change_unseen_) {
      change_unseen_ = false;
      settle(now_ns);
    }
  }
  if (count_ == 0) return false;
  Entry& h = buf_[head_];
  if (h.alt && h.seen == kNever) {  // its ALT goes down first
    if (h.refused == kNever) h.refused = now_ns;
    expire(now_ns);
    return !h.alt;
  }
  return true;
}

void PcKeyboard::reading(std::uint64_t now_ns) {
  done_with_read_ = true;
  alt_after_read_ = false;
  change_unseen_ = false;
  settle(now_ns);
}

std::uint16_t PcKeyboard::read_key(std::uint64_t now_ns) {
  done_with_read_ = true;
  change_unseen_ = false;  // a read: the program has moved on
  settle(now_ns);
  if (count_ == 0) return 0;
  Entry e = buf_[head_];
  head_ = (head_ + 1) % kBufferKeys;
  --count_;
  ++keys_read_;
  // A key read once the lone ALT was seen, or typed after it, ends it.
  if (tap_.active && (tap_.seen != kNever || e.seq >= tap_.seq)) tap_.active = false;
  done_with_read_ = false;
  // Its stand-in ALT, still down, goes up as a real ALT let go after the
  // key would: once the program's next shift poll has seen it (the poll
  // that ends its read), so the key counts as read with ALT held.
  alt_after_read_ = e.alt;
  read_mark_ = typed_;
  change_unseen_ = false;  // the program has moved on
  polls_since_read_ = 0;
  unread_polls_ = 0;
  ++generation_;
  settle(now_ns);
  return e.word;
}

std::uint8_t PcKeyboard::shift_flags(std::uint64_t now_ns) {
  tests_since_poll_ = 0;
  if (++polls_since_read_ >= kPollsDone) done_with_read_ = true;
  if (count_ > 0) ++unread_polls_;
  settle(now_ns);
  std::uint8_t f = visible_flags();
  change_unseen_ = false;
  if (alt_after_read_) {
    alt_after_read_ = false;
    ++generation_;
  }
  if (count_ > 0 && buf_[head_].alt && done_with_read_ && buf_[head_].seen == kNever)
    buf_[head_].seen = now_ns;
  if (tap_.active && tap_.seen == kNever) tap_.seen = now_ns;
  return f;
}

void PcKeyboard::discard(std::uint64_t now_ns) {
  for (const Event& e : q_) {
    if (e.kind != Event::KeyWord && e.kind != Event::Tap) apply(e, now_ns);
  }
  q_.clear();
  head_ = count_ = 0;
  told_.clear();  // clicks too
  keys_read_ = keys_typed_;
  tap_.active = false;
  alt_after_read_ = false;
  change_unseen_ = false;
  done_with_read_ = true;
  polls_since_read_ = unread_polls_ = tests_since_poll_ = 0;
  ++generation_;
}

}  // namespace zem
