// The window back end: the PC screen in a desktop window of its own (SDL2),
// with the exact keyboard. Built as the module libzem_window.so, which the
// library loads only when ZEM_CONSOLE=window is asked for.
//
// The screen is drawn by the pixel renderer at the largest integer scale
// that fits the window, letterboxed in black, straight into the window's
// surface, and only the changed cells are sent on to the display. The Menu
// key (or Super+Enter), which the PC lacks, toggles full screen. Key presses
// and releases go to the PC keyboard as set 1 scan codes with the character
// the desktop's layout typed; the lock states follow the desktop's. Closing
// the window hangs up. Print Screen saves the screen in files; Shift+Insert
// and the middle button type the clipboard.
//
// The pointer goes to the PC as the cell under it (through the scale and
// the letterbox; off the screen, none), the left and right buttons and the
// wheel. Shift and a drag with the left button selects the screen's cells
// instead (lines; with Ctrl too, a rectangle), shown inverted; on release
// their text goes to the clipboard, and the program sees nothing of it.
#pragma once

#include <SDL.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "zem/console/pixels/pixels.h"
#include "zem/console/transport.h"
#include "zem/console/window/keymap.h"
#include "zem/console/window/selection.h"

namespace zem::window {

struct WindowOptions {
  int scale = 0;      // the window's scale at start; 0 or more than fits: the largest that fits
  std::string title;  // the window's title; empty: the program's name
  // How long the window of a program that failed (a fatal error) stays to
  // show its last screen, unless a key, a click or the close button ends it.
  std::uint64_t hold_ns = 15'000'000'000;
};

class WindowTransport : public Transport {
 public:
  // Opens the window; on failure returns nullptr with the reason in `error`.
  static std::unique_ptr<WindowTransport> open(const WindowOptions& opt, std::string* error);
  ~WindowTransport() override;

  std::uint64_t frame_ns() const override { return frame_ns_; }
  void wait(Keyboard& kb, std::uint64_t deadline_ns) override;
  void show(const Frame& f) override;
  void leave(int status, const Frame& last) override;

  // ==== For the tests ====================================================
  SDL_Window* sdl_window() const { return window_; }
  // The renderer's scale and where the screen lies in the window.
  int scale() const { return renderer_ ? renderer_->scale() : 0; }
  SDL_Rect screen_rect() const {
    return {off_x_, off_y_, kScreenWidth * scale(), kScreenHeight * scale()};
  }
  // Presents made so far (each sends changed pixels to the display).
  int presents() const { return presents_; }
  // Handles the events that are waiting, as wait() does, without waiting;
  // true when they gave the PC input.
  bool pump(Keyboard& kb);
  // The selection shown (inactive: none).
  const Selection& selection() const { return selection_; }

 private:
  WindowTransport() = default;
  // Handles the events already queued; true when they gave the PC input.
  bool drain(Keyboard& kb);
  // Returns true when the event gave the PC input (or hung up).
  bool handle(Keyboard& kb, const SDL_Event& ev);
  bool key_down(Keyboard& kb, const SDL_KeyboardEvent& k);
  bool key_up(Keyboard& kb, const SDL_KeyboardEvent& k);
  bool text(Keyboard& kb, const char* utf8);
  // A key press still waiting for its text: typed nothing.
  bool settle_pending(Keyboard& kb);
  bool sync_locks(Keyboard& kb);
  // The keys go elsewhere: nothing stays held.
  void focus_lost(Keyboard& kb);
  // Whether a raw X event says the window lost the keyboard.
  bool x11_focus_out(const SDL_Event& ev);
  void toggle_full_screen();
  // Whether a window manager runs (one that can take a window full screen).
  bool window_manager() const;
  // Print Screen: the screen as shown saved in files (see shot.h).
  void print_screen();
  // Types the clipboard's text (or the selection's); true when it typed any.
  bool paste(Keyboard& kb);
  // Types what is left of a paste while the keyboard has room; true when it
  // typed any.
  bool type_paste(Keyboard& kb);
  // Input waits in the display's queue: the keyboard has no room, or a
  // paste is still being typed.
  bool held_back(const Keyboard& kb) const { return !paste_.empty() || !kb.has_room(); }
  // An ALT X waiting behind held-back input acts at once; true when it came.
  bool alt_x_ahead(Keyboard& kb);
  // ---- The pointer ----
  // The cell under point (x, y) of the window; false (and -1, -1) off the
  // screen. `clamp`: the nearest cell instead.
  bool cell_at(int x, int y, int& row, int& col, bool clamp = false) const;
  bool mouse_button(Keyboard& kb, const SDL_MouseButtonEvent& b);
  bool mouse_motion(Keyboard& kb, const SDL_MouseMotionEvent& m);
  bool mouse_wheel(Keyboard& kb, const SDL_MouseWheelEvent& w);
  // Tells the PC the pointer, when it changed or the wheel turned; true
  // when it told.
  bool pointer_to(Keyboard& kb, int row, int col, std::uint8_t buttons, int wheel = 0);
  // The selection shown goes (a click, a key).
  void clear_selection();
  // The window of a failed program shows its last screen a while.
  void hold();
  // Takes the window's surface and size anew (after a resize) and redraws.
  void relayout();
  // Draws the held screen in the current blink phase; sends what changed.
  void redraw();
  bool blinking() const;

  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;
  std::unique_ptr<Renderer> renderer_;
  int off_x_ = 0, off_y_ = 0;
  std::uint64_t frame_ns_ = 1'000'000'000 / 60;
  std::uint64_t start_ns_ = 0;
  std::uint64_t hold_ns_ = 0;
  std::string title_;
  bool full_screen_ = false;
  SDL_Rect windowed_{};  // where the window was before it went full screen

  // The screen last shown (kept for the blink phases, a resize, Print
  // Screen and the selection's text; each frame brings its changed runs).
  std::array<std::uint16_t, kScreenCols * kScreenRows> cells_{};
  Screen screen_;
  bool has_blink_ = false;
  Phase shown_phase_;  // the blink phase last drawn
  int presents_ = 0;

  // Keyboard state.
  struct Pending {
    bool active = false;
    PcKey key;
    int sdl_scancode = 0;
  } pending_;
  std::uint64_t pending_deadline_ = 0;
  bool text_follows_delivered_ = false;     // a TEXTINPUT now belongs to a key already given
  std::bitset<SDL_NUM_SCANCODES> dropped_;  // presses that typed nothing the PC has
  std::bitset<SDL_NUM_SCANCODES> down_;     // presses given to the PC
  int locks_sent_ = -1;
  // A paste not yet typed: scan code and character, a key each.
  std::deque<std::pair<std::uint8_t, std::uint8_t>> paste_;
  unsigned long x11_window_ = 0;  // the window's X id (X11 only)

  // Pointer state.
  int mouse_x_ = -1, mouse_y_ = -1;  // where it was last seen, in the window
  int ptr_row_ = -1, ptr_col_ = -1;  // as last told the PC
  std::uint8_t ptr_buttons_ = 0;     // held, as last told the PC
  // The modifier keys held as of the last key event handled (the desktop's
  // state may be ahead of the events waiting).
  SDL_Keymod key_mods_ = KMOD_NONE;
  Selection selection_;
  bool selecting_ = false;  // a drag selects: the program sees nothing of it
  // The cells as drawn: the screen, with the selection inverted.
  std::array<std::uint16_t, kScreenCols * kScreenRows> shown_{};
  bool hung_up_ = false;
};

}  // namespace zem::window
