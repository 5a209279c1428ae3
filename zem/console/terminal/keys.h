// Terminal back end: what a terminal sends, made into typed events of the
// PC keyboard.
//
// Bytes go through the decoder; its key words, modifier events (kitty
// keyboard protocol) and replies to the start-up queries come out here.
// Where the terminal speaks the kitty protocol the held keys and locks
// come from its events; elsewhere an Alt+key carries a stand-in ALT and F10
// is a lone ALT press and release. All of it goes through the Keyboard seam
// (zem/console/transport.h).
//
// Pure: every call is told the time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zem/console/keyboard.h"
#include "zem/console/terminal/decoder.h"

namespace zem {

class TerminalKeys {
 public:
  explicit TerminalKeys(Keyboard& kb, std::uint64_t esc_ns = 50'000'000);

  // The kitty protocol's flags that report modifier keys and releases are
  // in force: the held keys come from those events and no stand-in ALT is
  // made. Until then kitty-form modifier events change nothing.
  void set_exact_modifiers(bool on) { exact_ = on; }
  bool exact_modifiers() const { return exact_; }
  // Replies to queries count only while the console asks.
  void set_asking(bool on) { asking_ = on; }
  TtyDecoder& decoder() { return dec_; }

  // Bytes read from the terminal at `now_ns`, decoded at once.
  void input(const std::uint8_t* bytes, std::size_t n, std::uint64_t now_ns);
  // Runs the decoder's timer (a lone Esc).
  void tick(std::uint64_t now_ns);
  // The bytes to come follow the last ones at once (see TtyDecoder::resume).
  void resume(std::uint64_t now_ns) { dec_.resume(now_ns); }
  // When tick next has something to do (UINT64_MAX: nothing).
  std::uint64_t deadline() const { return dec_.deadline(); }

  // Replies to start-up queries seen so far (all keep their last value).
  struct Replies {
    int device_attrs = 0;      // replies to the primary device attributes query
    bool kitty_flags = false;  // the kitty flags query was answered
    std::uint32_t kitty_value = 0;
    int sync_mode = -1;         // state of mode 2026 (-1: no reply)
    int meta_escape_mode = -1;  // state of mode 1036 (-1: no reply)
    int cursor_style = -1;      // DECSCUSR style the terminal reported (-1: none)
  };
  const Replies& replies() const { return replies_; }
  // A signal asked for: Ctrl+C, Ctrl+Z or Ctrl+\ typed on a terminal that
  // reports them as keys (kitty). 0 when none; taking it clears it.
  int take_signal();
  // Keys the terminal reported pressed and not yet released (exact only).
  bool keys_down() const { return !down_.empty(); }

 private:
  void event(const TtyEvent& e, std::uint64_t now_ns);
  void pointer(const TtyEvent& e, std::uint64_t now_ns);

  Keyboard& kb_;
  TtyDecoder dec_;
  bool exact_ = false;
  bool asking_ = false;
  std::vector<TtyEvent> events_;
  std::vector<std::uint32_t> down_;  // key codes pressed, not released
  Replies replies_;
  int signal_ = 0;
  std::uint8_t buttons_ = 0;  // pointer buttons held (bit 0 left, 1 right, 2 middle)
};

}  // namespace zem
