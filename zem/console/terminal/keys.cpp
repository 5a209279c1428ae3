// Terminal back end: decoded input to typed events of the PC keyboard.
#include "zem/console/terminal/keys.h"

#include <algorithm>

#include "zem/keys.h"

namespace zem {
namespace {

constexpr std::size_t kMostDown = 32;  // keys tracked as held at once

}  // namespace

TerminalKeys::TerminalKeys(Keyboard& kb, std::uint64_t esc_ns) : kb_(kb), dec_(esc_ns) {}

void TerminalKeys::input(const std::uint8_t* bytes, std::size_t n, std::uint64_t now_ns) {
  for (std::size_t i = 0; i < n; ++i) {
    events_.clear();
    dec_.feed(bytes[i], now_ns, events_);
    for (const TtyEvent& e : events_) event(e, now_ns);
  }
}

void TerminalKeys::tick(std::uint64_t now_ns) {
  events_.clear();
  dec_.tick(now_ns, events_);
  for (const TtyEvent& e : events_) event(e, now_ns);
}

void TerminalKeys::event(const TtyEvent& e, std::uint64_t now_ns) {
  switch (e.kind) {
    case TtyEvent::KeyPress:
    case TtyEvent::KeyRelease:
      if (exact_ && e.exact) {
        // An ordinary key's event tells which modifiers are down right now:
        // put right what a release lost while the terminal had no focus.
        kb_.modifiers(static_cast<std::uint8_t>(e.mods | e.locks), now_ns);
        auto at = std::find(down_.begin(), down_.end(), e.code);
        if (e.kind == TtyEvent::KeyRelease) {
          if (at != down_.end()) down_.erase(at);
        } else if (at == down_.end() && down_.size() < kMostDown && e.code != 0) {
          down_.push_back(e.code);
        }
      }
      if (e.kind == TtyEvent::KeyRelease) return;
      if (exact_) {
        // The terminal sends these as keys instead of raising the signals
        // the terminal driver would raise.
        if (int sig = tty_signal_of(e)) signal_ = sig;
        if (signal_ != 0) return;
      }
      if (e.scan == ZEM_SCAN_F10 && !e.extended && (e.flags & ZEM_HELD_KEYS) == 0) {
        // F10 alone is the menu key: it stands for a lone ALT press and
        // release (the ALT key, let go at once).
        if (!e.repeat) kb_.stroke(ZEM_SCAN_ALT, false, -1, 0, false, now_ns);
        return;
      }
      if (exact_ && e.exact && (e.mods & ZEM_ALT)) {
        // ALT and keypad digits: the keyboard makes the character of their
        // code when ALT is let go, as it does for a window's keys.
        if (std::uint8_t scan; tty_kitty_keypad_digit(e.code, scan)) {
          kb_.press(scan, false, -1, now_ns);
          return;
        }
      }
      // The key, with the held keys it came with: an ALT the keyboard does
      // not hold (an ESC-prefixed key) is a stand-in ALT for this key.
      kb_.stroke(e.scan, e.extended, e.cp437, e.flags, e.repeat, now_ns);
      return;

    case TtyEvent::ModKey: {
      if (!exact_) return;  // the protocol was not set up: not ours to read
      std::uint8_t bit = 0;
      switch (e.code) {
        case kKittyLeftShift:
          bit = ZEM_LEFT_SHIFT;
          break;
        case kKittyRightShift:
          bit = ZEM_RIGHT_SHIFT;
          break;
        case kKittyLeftCtrl:
          bit = ZEM_CTRL;
          break;
        case kKittyRightCtrl:
          bit = kHeldRightCtrl;
          break;
        case kKittyLeftAlt:
          bit = ZEM_ALT;
          break;
        case kKittyRightAlt:
          bit = kHeldRightAlt;
          break;
        case kKittyCapsLock:
        case kKittyNumLock:
        case kKittyScrollLock:
          if (!e.release && !e.repeat) {
            kb_.toggle(e.code == kKittyCapsLock  ? ZEM_CAPS_LOCK
                       : e.code == kKittyNumLock ? ZEM_NUM_LOCK
                                                 : ZEM_SCROLL_LOCK,
                       now_ns);
          }
          return;
        default:
          return;  // Super, Hyper, Meta, AltGr: no PC key
      }
      // Decided from the key code and the event type only: the modifier
      // field of these events has meant different things in different
      // versions of the protocol. ALT is a key as a window's is (see
      // Keyboard::press): held back while alone, the end of keypad digits.
      // Shift and Ctrl are held keys told outright.
      if (bit & (ZEM_ALT | kHeldRightAlt)) {
        if (e.release)
          kb_.release(ZEM_SCAN_ALT, bit == kHeldRightAlt, now_ns);
        else
          kb_.press(ZEM_SCAN_ALT, bit == kHeldRightAlt, -1, now_ns);
      } else {
        kb_.hold(bit, e.release ? 0 : bit, now_ns);
      }
      auto at = std::find(down_.begin(), down_.end(), e.code);
      if (e.release) {
        if (at != down_.end()) down_.erase(at);
      } else if (at == down_.end() && down_.size() < kMostDown) {
        down_.push_back(e.code);
      }
      return;
    }

    case TtyEvent::FocusOut:
      down_.clear();
      kb_.release_all(now_ns);  // no key the user let go of
      return;
    case TtyEvent::FocusIn:
      return;
    case TtyEvent::KittyFlags:
      if (!asking_) return;
      replies_.kitty_flags = true;
      replies_.kitty_value = e.value;
      return;
    case TtyEvent::DeviceAttr:
      if (asking_) ++replies_.device_attrs;
      return;
    case TtyEvent::ModeReport:
      if (!asking_) return;
      if (e.code == 2026) replies_.sync_mode = static_cast<int>(e.value);
      if (e.code == 1036) replies_.meta_escape_mode = static_cast<int>(e.value);
      return;
    case TtyEvent::CursorStyle:
      if (asking_) replies_.cursor_style = static_cast<int>(e.value);
      return;
    case TtyEvent::Pointer:
      pointer(e, now_ns);
      return;
  }
}

// An SGR mouse report: the button field's low bits name the button (0 left,
// 1 middle, 2 right, 3 none: a move), 32 a move, 64 and 65 the wheel away
// from the user and towards. The buttons held are kept here, as the
// reports name one button at a time.
void TerminalKeys::pointer(const TtyEvent& e, std::uint64_t now_ns) {
  static constexpr std::uint8_t kBit[] = {1, 4, 2, 0};  // left, middle, right, none
  const std::uint32_t b = e.code;
  int wheel = 0;
  if (b & 64) {
    if ((b & 3) == 0) wheel = 1;
    if ((b & 3) == 1) wheel = -1;
  } else if (b < 128) {
    const std::uint8_t bit = kBit[b & 3];
    if (e.release) {
      buttons_ &= static_cast<std::uint8_t>(~bit);
    } else if (!(b & 32) || bit != 0) {
      buttons_ |= bit;  // a press, or a move that names a button held
    }
    if ((b & 3) == 3 && !(b & 32)) buttons_ = 0;  // the legacy release: of every button
  }
  kb_.pointer(e.row - 1, e.col - 1, buttons_, wheel, now_ns);
}

int TerminalKeys::take_signal() {
  int s = signal_;
  signal_ = 0;
  return s;
}

}  // namespace zem
