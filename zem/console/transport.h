/**
 * @file transport.h
 * @brief zem console seam: what a back end is given and what it must provide.
 *
 * The library owns the PC: the video memory, the hardware cursor, the
 * keyboard (the BIOS key buffer and the shift flags) and the pacing (the
 * screen is shown when the program waits, at most once per display frame).
 * A back end is a Transport: it waits for input or a deadline, delivers the
 * input it gets to the Keyboard it is handed, and shows the frames it is
 * given. Nothing in this header needs a symbol of the library, so a back
 * end built as a module (loaded with dlopen) links against nothing of zem:
 * every call between the two goes through a virtual function.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// zem's interface: exported by libzem.so.
#pragma GCC visibility push(default)

namespace zem {

// The cell, as in zem/console/console.h (whichever comes first defines it).
#ifndef ZEM_CELL_DEFINED
#define ZEM_CELL_DEFINED
/// One screen cell: low byte the character (code page 437), high byte the
/// attribute (bits 0-2 foreground, 3 intensity, 4-6 background, 7 blink).
using Cell = std::uint16_t;
inline constexpr int kScreenCells = 2000;  ///< 80 x 25
#endif

/// A run of cells that changed: `length` cells (1..80) of row `row` (0..24)
/// from column `col` (0..79), all on that row.
struct FrameRun {
  std::uint8_t row = 0;     ///< The row, 0-based.
  std::uint8_t col = 0;     ///< The first column, 0-based.
  std::uint8_t length = 0;  ///< The number of cells.
};
/// The most runs a frame can have: every other cell of every row.
inline constexpr int kMaxFrameRuns = kScreenCells / 2;

/// What the PC hands a back end to show.
struct Frame {
  const Cell* cells = nullptr;  ///< kScreenCells cells, row-major: the visible buffer
  /// The cells that differ from the frame shown before, in screen order,
  /// each run a whole stretch of changed cells on its row: a cell outside
  /// them is as it was. nullptr when that
  /// is not known (the first frame, a frame made by hand): every cell may
  /// have changed. Non-null with run_count 0: only the cursor changed.
  const FrameRun* runs = nullptr;
  int run_count = 0;            ///< The number of runs (0..kMaxFrameRuns).
  std::uint8_t cursor_row = 0;  ///< BIOS cursor row (0-based); off the screen: hidden
  std::uint8_t cursor_col = 0;  ///< BIOS cursor column (0-based); off the screen: hidden
  int video_mode = 3;           ///< 3 colour text, 7 monochrome text
  /// Whether the cursor lies on the 80 x 25 screen (and so is shown).
  bool cursor_visible() const { return cursor_row < 25 && cursor_col < 80; }
};

/// The held modifier keys by side, as Keyboard::hold tells them: the
/// shift-flag bits of zem/keys.h for the Shift keys (ZEM_RIGHT_SHIFT 01h,
/// ZEM_LEFT_SHIFT 02h) and for the left Ctrl and ALT (ZEM_CTRL 04h, ZEM_ALT
/// 08h), and these two for the right Ctrl and ALT, which the shift flags do
/// not tell apart.
inline constexpr std::uint8_t kHeldRightCtrl = 0x10;
inline constexpr std::uint8_t kHeldRightAlt = 0x20;  ///< see kHeldRightCtrl

/// The PC keyboard a transport feeds. Implemented by the library; a
/// transport only calls it from inside the library's calls of it (wait(),
/// show(), leave()), on the program's thread.
class Keyboard {
 public:
  /// A press of the key with PC scan code `scan` (set 1 make code, see
  /// zem/keys.h; `extended` for the E0 keys: grey arrows and Ins, Del, Home,
  /// End, PgUp, PgDn, right Ctrl and Alt, keypad Enter and /), with the code
  /// page 437 byte the desktop's layout types for it, or -1 when it types
  /// none (then the US layout's character is used). A key repeat is another
  /// press. Modifier and lock keys are presses and releases like any other.
  /// Scan code 0 is a character that came with no key of its own (an input
  /// method, a compose sequence): it is typed as AH 00h with `cp437`.
  virtual void press(std::uint8_t scan, bool extended, int cp437, std::uint64_t now_ns) = 0;
  /// A release of the key pressed as press(scan, extended, ...).
  virtual void release(std::uint8_t scan, bool extended, std::uint64_t now_ns) = 0;
  /// The lock states as the desktop knows them: shift-flag bits 4..6
  /// (Scroll, Num, Caps; see zem/keys.h). Sets them without a key event.
  virtual void set_locks(std::uint8_t bits, std::uint64_t now_ns) = 0;
  /// Focus lost: no key stays held. The keys come up as no key the user
  /// let go of: an ALT pressed alone is no lone ALT, and no key is typed.
  virtual void release_all(std::uint64_t now_ns) = 0;
  /// The pointer (a mouse, a touch) over the screen: the cell under it
  /// (0-based row 0..24 and column 0..79; -1 and -1 off the screen), the
  /// buttons held (bit 0 left, bit 1 right, bit 2 middle) and the wheel's
  /// steps since the last call (positive: away from the user). The library
  /// keeps the last state for the mouse services; a transport without a
  /// pointer never calls it.
  virtual void pointer(int row, int col, std::uint8_t buttons, int wheel, std::uint64_t now_ns) {
    (void)row, (void)col, (void)buttons, (void)wheel, (void)now_ns;
  }
  /// The user has gone (the window closed, the connection lost): the program
  /// ends as on a hang-up of its terminal, once the transport's wait returns.
  virtual void hang_up() = 0;
  /// Whether the keyboard takes more input now: fewer typed events wait in
  /// it than half its queue holds (few_waiting()), or the program polls the
  /// shift flags past keys it leaves unread, waiting for a change typed
  /// behind them (then up to 64K events). While it has no room a transport takes
  /// no more input and leaves it where it waits (a socket, the display's
  /// event queue), so that nothing typed is lost; it takes it again once
  /// there is room.
  virtual bool has_room() const = 0;
  /// A key from a back end that sees neither releases nor the modifier keys
  /// themselves (a terminal without the kitty protocol): the key `scan`
  /// (`extended` and `cp437` as for press) pressed and let go at once, typed
  /// with the shift flags `flags` that came with it (the held keys; Num Lock
  /// where the back end says a keypad key is a digit). What the keyboard does
  /// not hold of them counts for this key alone: Shift and Ctrl make its
  /// word, and an ALT the keyboard does not hold goes down just before the
  /// key and up once the program has read it and a shift poll has seen it
  /// (the release the terminal cannot show). The ALT key itself so typed is
  /// a lone ALT press and release (a terminal's F10): down until a shift
  /// poll has seen it. `repeat`: the key is held and repeats.
  virtual void stroke(std::uint8_t scan, bool extended, int cp437, std::uint8_t flags, bool repeat,
                      std::uint64_t now_ns) {
    (void)scan, (void)extended, (void)cp437, (void)flags, (void)repeat, (void)now_ns;
  }
  /// The held modifier keys told outright, for a back end that is told
  /// them rather than their presses (a terminal's modifier-key reports, a
  /// test script's holds): the keys of `mask` (by side, see kHeldRightCtrl)
  /// become held as `keys` says, in the order typed. Nothing is typed with
  /// them: unlike a press, a Shift or Ctrl so told neither joins nor ends an
  /// ALT held back alone; only that ALT's own side in `mask` ends it, as told.
  virtual void hold(std::uint8_t mask, std::uint8_t keys, std::uint64_t now_ns) {
    (void)mask, (void)keys, (void)now_ns;
  }
  /// The lock states of `locks` toggle (shift-flag bits 4..7: Scroll, Num,
  /// Caps, Insert), in the order typed, as the press of their keys toggles
  /// them, with no key event (a terminal's lock-key report, a script's
  /// toggle).
  virtual void toggle(std::uint8_t locks, std::uint64_t now_ns) { (void)locks, (void)now_ns; }
  /// The modifiers and locks as a key's report tells them, for a back end
  /// whose every key event carries the whole keyboard's state (a terminal's
  /// modifier field): `flags` holds ZEM_LEFT_SHIFT (or ZEM_RIGHT_SHIFT) for
  /// a Shift key, ZEM_CTRL and ZEM_ALT for a Ctrl and an ALT key held, and
  /// the states of Num and Caps Lock. A modifier told held that no key of
  /// its kind holds goes down (its left key); one not told goes up on both
  /// sides; Num and Caps Lock become as told, Scroll Lock and Insert stay.
  /// This puts right what a release lost while the back end had no focus.
  virtual void modifiers(std::uint8_t flags, std::uint64_t now_ns) { (void)flags, (void)now_ns; }
  /// Whether few typed events wait in the keyboard (fewer than half its
  /// queue holds), so that a key typed now is read soon. has_room() may
  /// take more than that (see there); a key that must not wait behind a
  /// long queue asks this.
  virtual bool few_waiting() const { return has_room(); }
  /// A stroke (see stroke(); `flags` make its word) that does not wait
  /// behind the keys typed before it: it goes into the BIOS buffer ahead of
  /// them, and nothing else is typed with it (no stand-in ALT, no toggle).
  /// For the key that must act whatever waits (ALT X, the exit key), found
  /// in input a back end still holds back.
  virtual void stroke_ahead(std::uint8_t scan, bool extended, int cp437, std::uint8_t flags,
                            std::uint64_t now_ns) {
    (void)scan, (void)extended, (void)cp437, (void)flags, (void)now_ns;
  }

 protected:
  ~Keyboard() = default;
};

/// A back end. The library calls it from the program's thread only.
class Transport {
 public:
  virtual ~Transport() = default;

  /// Monotonic clock in ns (the headless transport's is virtual).
  virtual std::uint64_t now_ns();
  /// The display frame period in ns; the library shows at most one frame in
  /// each.
  virtual std::uint64_t frame_ns() const { return 1'000'000'000 / 60; }

  /// Waits until input has arrived (and has been delivered to `kb`) or
  /// now_ns() >= deadline_ns, whichever comes first; returns at once when
  /// the deadline has passed. Must not spin: with no input it sleeps until
  /// the deadline. It may return early for no reason.
  virtual void wait(Keyboard& kb, std::uint64_t deadline_ns) = 0;

  /// Shows the frame. The library calls it only when the screen or the
  /// cursor changed, from its waits, at most once per frame_ns(); the cells
  /// and runs stay valid only during the call. The runs tell what changed
  /// since the frame before, so a back end need not keep a copy of the
  /// screen to find it.
  virtual void show(const Frame& f) = 0;

  /// Sounds the bell (character 7 written to the screen).
  virtual void bell() {}

  /// The program ends with `status`; `last` is its last screen (its runs
  /// what changed since the last show()). Give back
  /// everything taken (a terminal's modes, a window). Called once; the
  /// library ends the process afterwards.
  virtual void leave(int status, const Frame& last) {
    (void)status;
    (void)last;
  }
};

/// The clock every transport may use: CLOCK_MONOTONIC in ns.
inline std::uint64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}
inline std::uint64_t Transport::now_ns() { return monotonic_ns(); }

// ---- Back ends built as modules ------------------------------------------
// A module (a shared object loaded with dlopen when its back end is asked
// for, e.g. libzem_window.so for ZEM_CONSOLE=window) exports
//
//   extern "C" zem::Transport* zem_transport_create(int abi, char* error,
//                                                    std::size_t error_size);
//
// which returns a new transport (owned by the library and kept to the end of
// the process: its leave() gives back what it took, nothing deletes it), or
// nullptr with a one-line reason in `error` when it cannot run here (no
// display, say). `abi` is kTransportAbi; a module built for another one
// returns nullptr.

/// The module interface's version, passed to zem_transport_create.
inline constexpr int kTransportAbi = 3;
/// The name of the function a back-end module exports (see above).
inline constexpr const char* kTransportFactoryName = "zem_transport_create";
/// The type of that function: a new transport for `abi`, or nullptr with a
/// one-line reason written into `error` (`error_size` bytes).
using TransportFactory = Transport* (*)(int abi, char* error, std::size_t error_size);

}  // namespace zem

#pragma GCC visibility pop
