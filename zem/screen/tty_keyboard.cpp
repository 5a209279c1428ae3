// The PC keyboard made from terminal input: key buffer and shift flags.
#include "zem/screen/tty_keyboard.h"

#include <algorithm>
#include <csignal>

namespace zem {
namespace {

constexpr std::uint64_t kNever = UINT64_MAX;

}  // namespace

TtyKeyboard::TtyKeyboard(std::uint64_t esc_ns) : dec_(esc_ns) { pending_.reserve(kPendingBytes); }

void TtyKeyboard::input(const std::uint8_t* bytes, std::size_t n, std::uint64_t now_ns) {
  n = std::min(n, input_room());
  pending_.insert(pending_.end(), bytes, bytes + n);
  process(now_ns);
}

void TtyKeyboard::process(std::uint64_t now_ns) {
  std::size_t used = 0;
  // A byte gives at most two keys (a lone ESC timed out, then the byte's
  // own), so decoding stops while fewer than two places are free; the rest
  // waits, as keys wait in the keyboard when the PC's buffer is full.
  while (used < pending_.size() && count_ + 2 <= kBufferKeys) {
    events_.clear();
    dec_.feed(pending_[used++], now_ns, events_);
    for (const TtyEvent& e : events_) event(e, now_ns);
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
  if (count_ + 2 <= kBufferKeys) {
    events_.clear();
    dec_.tick(now_ns, events_);
    for (const TtyEvent& e : events_) event(e, now_ns);
  }
  expire(now_ns);
}

std::uint64_t TtyKeyboard::deadline() const {
  std::uint64_t d = dec_.deadline();
  if (count_ > 0) {
    const Entry& h = buf_[head_];
    if (h.alt && h.seen != kNever) d = std::min(d, h.seen + kAltHoldNs);
    if (h.alt && h.seen == kNever && h.refused != kNever) d = std::min(d, h.refused + kAltHoldNs);
  }
  if (tap_.active && tap_.seen != kNever) d = std::min(d, tap_.seen + kAltHoldNs);
  return d;
}

void TtyKeyboard::expire(std::uint64_t now_ns) {
  if (count_ > 0) {
    Entry& h = buf_[head_];
    // Key tests went on for the hold time without a shift poll: the program
    // is not watching ALT, so the key comes on its own.
    if (h.alt && h.seen == kNever && h.refused != kNever && now_ns - h.refused >= kAltHoldNs)
      h.seen = h.refused;
    if (h.alt && h.seen != kNever && now_ns - h.seen >= kAltHoldNs) {
      h.alt = false;
      ++generation_;
    }
  }
  if (tap_.active && tap_.seen != kNever && now_ns - tap_.seen >= kAltHoldNs) {
    tap_.active = false;
    ++generation_;
  }
}

void TtyKeyboard::push(std::uint16_t word, bool alt) {
  if (count_ == kBufferKeys) return;  // buffer full: the key is lost
  buf_[(head_ + count_) % kBufferKeys] = Entry{word, alt, kNever, kNever, next_seq_++};
  ++count_;
  ++generation_;
}

void TtyKeyboard::tap(std::uint64_t) {
  tap_.active = true;
  tap_.seen = kNever;
  tap_.seq = next_seq_;
  ++generation_;
}

std::uint8_t TtyKeyboard::held_bits() const {
  std::uint8_t f = 0;
  if (held_ & RShift) f |= kTtyRightShift;
  if (held_ & LShift) f |= kTtyLeftShift;
  if (held_ & (LCtrl | RCtrl)) f |= kTtyCtrl;
  if (held_ & (LAlt | RAlt)) f |= kTtyAlt;
  return f;
}

void TtyKeyboard::event(const TtyEvent& e, std::uint64_t now_ns) {
  switch (e.kind) {
    case TtyEvent::KeyPress:
    case TtyEvent::KeyRelease:
      if (exact_ && e.exact) {
        // An ordinary key's event tells which modifiers are down right now:
        // put right what a release lost while the terminal had no focus.
        std::uint8_t before = held_;
        if (e.mods & kTtyLeftShift) {
          if (!(held_ & (LShift | RShift))) held_ |= LShift;
        } else {
          held_ &= static_cast<std::uint8_t>(~(LShift | RShift));
        }
        if (e.mods & kTtyCtrl) {
          if (!(held_ & (LCtrl | RCtrl))) held_ |= LCtrl;
        } else {
          held_ &= static_cast<std::uint8_t>(~(LCtrl | RCtrl));
        }
        if (e.mods & kTtyAlt) {
          if (!(held_ & (LAlt | RAlt))) {
            held_ |= LAlt;
            alt_seen_ = false;
          }
        } else {
          held_ &= static_cast<std::uint8_t>(~(LAlt | RAlt));
        }
        std::uint8_t locks = static_cast<std::uint8_t>((locks_ & ~(kTtyCaps | kTtyNum)) | e.locks);
        if (held_ != before || locks != locks_) ++generation_;
        locks_ = locks;
      }
      if (e.kind == TtyEvent::KeyRelease) return;
      if (exact_) {
        // The terminal sends these as keys instead of raising the signals
        // the terminal driver would raise.
        if (e.word == 0x2E03) signal_ = SIGINT;
        if (e.word == 0x2C1A) signal_ = SIGTSTP;
        if (e.word == 0x2B1C) signal_ = SIGQUIT;
        if (signal_ != 0) return;
      }
      if (e.word == 0x4400) {  // F10: a lone ALT press and release
        if (!e.repeat) tap(now_ns);
        return;
      }
      if (e.word == 0x5200 && !e.repeat) {  // Insert toggles its state on each press
        locks_ ^= kTtyInsert;
        ++generation_;
      }
      push(e.word, !exact_ && (e.mods & kTtyAlt));
      return;

    case TtyEvent::ModKey: {
      std::uint8_t bit = 0;
      switch (e.code) {
        case kKittyLeftShift:
          bit = LShift;
          break;
        case kKittyRightShift:
          bit = RShift;
          break;
        case kKittyLeftCtrl:
          bit = LCtrl;
          break;
        case kKittyRightCtrl:
          bit = RCtrl;
          break;
        case kKittyLeftAlt:
          bit = LAlt;
          break;
        case kKittyRightAlt:
          bit = RAlt;
          break;
        case kKittyCapsLock:
        case kKittyNumLock:
        case kKittyScrollLock:
          if (!e.release && !e.repeat) {
            locks_ ^= e.code == kKittyCapsLock  ? kTtyCaps
                      : e.code == kKittyNumLock ? kTtyNum
                                                : kTtyScroll;
            ++generation_;
          }
          return;
        default:
          return;  // Super, Hyper, Meta, AltGr: no PC key
      }
      // Decided from the key code and the event type only: the modifier
      // field of these events has meant different things in different
      // versions of the protocol.
      constexpr std::uint8_t kAlts = LAlt | RAlt;
      std::uint8_t before = held_;
      if (e.release) {
        held_ &= static_cast<std::uint8_t>(~bit);
        if ((before & kAlts) && !(held_ & kAlts) && !alt_seen_) tap(now_ns);
      } else {
        if ((bit & kAlts) && !(held_ & kAlts)) alt_seen_ = false;
        held_ |= bit;
      }
      if (held_ != before) ++generation_;
      return;
    }

    case TtyEvent::FocusOut:
      release_all();
      return;
    case TtyEvent::FocusIn:
      return;
    case TtyEvent::KittyFlags:
      replies_.kitty_flags = true;
      replies_.kitty_value = e.value;
      return;
    case TtyEvent::DeviceAttr:
      ++replies_.device_attrs;
      return;
    case TtyEvent::ModeReport:
      if (e.code == 2026) replies_.sync_mode = static_cast<int>(e.value);
      if (e.code == 1036) replies_.meta_escape_mode = static_cast<int>(e.value);
      return;
  }
}

bool TtyKeyboard::key_available(std::uint64_t now_ns) {
  expire(now_ns);
  if (count_ == 0) return false;
  Entry& h = buf_[head_];
  if (h.alt && h.seen == kNever) {  // its ALT goes down first
    if (h.refused == kNever) h.refused = now_ns;
    return false;
  }
  return true;
}

std::uint16_t TtyKeyboard::read_key(std::uint64_t now_ns) {
  expire(now_ns);
  if (count_ == 0) return 0;
  Entry e = buf_[head_];
  head_ = (head_ + 1) % kBufferKeys;
  --count_;
  // A key read once the lone ALT was seen, or typed after it, ends it.
  if (tap_.active && (tap_.seen != kNever || e.seq >= tap_.seq)) tap_.active = false;
  ++generation_;
  return e.word;
}

std::uint8_t TtyKeyboard::shift_flags(std::uint64_t now_ns) {
  expire(now_ns);
  std::uint8_t f = static_cast<std::uint8_t>(locks_ | held_bits());
  if (f & kTtyAlt) alt_seen_ = true;
  if (count_ > 0 && buf_[head_].alt) {
    if (buf_[head_].seen == kNever) buf_[head_].seen = now_ns;
    f |= kTtyAlt;
  }
  if (tap_.active) {
    if (tap_.seen == kNever) tap_.seen = now_ns;
    f |= kTtyAlt;
  }
  return f;
}

int TtyKeyboard::take_signal() {
  int s = signal_;
  signal_ = 0;
  return s;
}

void TtyKeyboard::release_all() {
  if (held_ != 0) ++generation_;
  held_ = 0;
}

}  // namespace zem
