/**
 * @file console.h
 * @brief zem console layer: the PC services the library stands on.
 *
 * Everything the library asks of the machine goes through one active
 * zem::Console: the 80x25 text video buffer, the hardware cursor, the video
 * mode, the BIOS keyboard (key read and shift flags), the DOS key test and
 * unechoed read, formatted output to the standard output, program exit and
 * the pacing of `delay`. Nothing else in the library touches the terminal,
 * the clock or the process.
 *
 * The library's one Console is the PC (zem/console/pc.h), shown by a back
 * end: the terminal, the window, the browser, or the headless console
 * (scripted keys, virtual time; see zem/screen/headless.h). A new back end
 * is a Transport (zem/console/transport.h); zem/console/README.md draws the
 * way of a key and of a frame through them. Applications may still plug in
 * a Console of their own with set_console before zem_initalize.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// zem's interface: exported by libzem.so.
#pragma GCC visibility push(default)

namespace zem {

// The cell, as in zem/console/transport.h (whichever comes first defines
// it): this header needs nothing of the back ends' seam.
#ifndef ZEM_CELL_DEFINED
#define ZEM_CELL_DEFINED
/// One screen cell: low byte the character (code page 437), high byte the
/// attribute (bits 0-2 foreground, 3 intensity, 4-6 background, 7 blink).
using Cell = std::uint16_t;
inline constexpr int kScreenCells = 2000;  ///< 80 x 25
#endif

/// The machine a console models: the PC under every back end, and the
/// headless console's (zem/screen/headless.h names it HeadlessOptions).
struct PcOptions {
  int video_mode = 3;               ///< 3 colour, 7 monochrome
  std::uint8_t screen_attr = 0x07;  ///< attribute of every cell at start
  bool stdout_redirected = false;   ///< formatted output goes to file descriptor 1, not the screen
  std::uint8_t shift_flags = 0;     ///< shift flags at start: keys held (the left-hand ones), locks
  std::uint64_t step_ns = 15000;    ///< the length of one step of `delay`
  std::uint32_t poll_ns = 10000;    ///< virtual time: the cost of one keyboard poll
  double time_limit_ms = 600000.0;  ///< virtual time after which a run stops (10 min)
  std::uint64_t idle_ns = 100'000'000;  ///< real time: how long a poll that finds nothing sleeps
};

inline constexpr std::uint16_t kColourSegment = 0xB800;  ///< video memory of colour adapters
inline constexpr std::uint16_t kMonoSegment = 0xB000;    ///< video memory of monochrome ones

/// The PC services the library stands on; one is active at a time (see
/// console()).
class Console {
 public:
  virtual ~Console() = default;

  // ==== Video ============================================================
  /// The 2000-cell buffer at segment 0xB800 or 0xB000. Both segments must
  /// give valid memory of kScreenCells cells for the life of the console; only
  /// the one that belongs to the video mode (0xB000 for mode 7, 0xB800
  /// otherwise) is the screen the user sees. Any other segment: nullptr.
  virtual Cell* video_segment(std::uint16_t segment) = 0;

  /// The cells the user sees (the segment of the current video mode).
  Cell* screen();

  /// BIOS video mode (int 10h AH=0Fh): 3 colour text, 7 monochrome text.
  virtual int video_mode() = 0;

  /// BIOS set cursor (int 10h AH=02h): 0-based row and column bytes. A
  /// position outside 0..24 / 0..79 hides the cursor.
  virtual void set_cursor(std::uint8_t row, std::uint8_t col) = 0;
  /// BIOS read cursor (int 10h AH=03h): the bytes last set.
  virtual void get_cursor(std::uint8_t& row, std::uint8_t& col) = 0;

  // ==== Keyboard =========================================================
  /// BIOS read key (int 16h AH=00h): waits for a key; returns AH << 8 | AL.
  virtual std::uint16_t bios_read_key() = 0;
  /// BIOS key-available test over the same stream; consumes nothing.
  virtual bool bios_key_available() = 0;
  /// BIOS shift flags (int 16h AH=02h).
  virtual std::uint8_t bios_shift_flags() = 0;

  /// Start-up, after the library's own discard loop: whatever was typed
  /// before now is forgotten, also keys that the loop could not take (a key
  /// waiting on a shift state, or typed while the loop ran).
  virtual void discard_typeahead() { pending_scan_ = -1; }

  /// DOS key-available test (function 0Bh): a key waits. Includes the second
  /// byte of an extended key half read by dos_read_key.
  bool dos_key_available();
  /// DOS unechoed read (function 08h): waits; returns the character. An
  /// extended key (AL 0) comes as 0 and then its scan code, as under DOS.
  int dos_read_key();

  // ==== Pointer ==========================================================
  /// A pointer report (a mouse, a touch): the cell (0-based; -1 and -1 off
  /// the screen), the buttons held (bit 0 left, 1 right, 2 middle), the
  /// wheel's steps (positive: away from the user).
  struct PointerInput {
    int row = -1;              ///< the cell's row, 0-based; -1 off the screen
    int col = -1;              ///< the cell's column, 0-based; -1 off the screen
    std::uint8_t buttons = 0;  ///< the buttons held: bit 0 left, 1 right, 2 middle
    int wheel = 0;             ///< the wheel's steps (positive: away from the user)
    bool stale = false;        ///< a key typed after it has been read already
  };
  /// The next pointer report waiting: with `in_order`, only once the keys
  /// typed before it have been read. False when none (a console without a
  /// pointer never has one).
  virtual bool take_pointer(PointerInput& p, bool in_order) {
    (void)p, (void)in_order;
    return false;
  }
  /// The pointer now (its `wheel`: the steps added up since the start);
  /// false for a console without a pointer.
  virtual bool pointer_now(PointerInput& p) {
    (void)p;
    return false;
  }

  // ==== DOS ==============================================================
  /// Formatted output's bytes. When the standard output is the screen they
  /// land in the video buffer at the hardware cursor (see tty_write); when it
  /// is redirected they go to the file or pipe and the screen is untouched.
  virtual void write_stdout(const char* bytes, std::size_t n) = 0;

  /// Ends the program with the status. Must not return.
  [[noreturn]] virtual void exit(int status) = 0;

  /// Waits for `steps` empty counting steps of `delay`; how long one step
  /// lasts is the console's business.
  virtual void delay_steps(std::uint32_t steps) = 0;

 protected:
  /// Teletype output of bytes into the visible buffer at the hardware cursor,
  /// as DOS does in text mode: printable bytes keep the cell's attribute and
  /// advance the cursor, a line feed goes to the start of the next line, a
  /// carriage return to the start of this one, a backspace back one column,
  /// the bell character rings (calls bell()), and output below the last row
  /// scrolls the screen up.
  void tty_write(const char* bytes, std::size_t n);
  /// The bell of tty_write.
  virtual void bell() {}

 private:
  int pending_scan_ = -1;  ///< second byte of an extended key read through DOS
};

/// The active console. Before any set_console it is a headless console with
/// no keys (a harmless console), unless the environment or a terminal gives
/// another: see default_console().
Console& console();
/// Makes `c` the active console (nullptr: back to the default) and returns
/// the one set before (nullptr when none was). The caller keeps ownership.
Console* set_console(Console* c);

/// The console a program gets when it sets none: the headless console when
/// ZEM_HEADLESS is set (key script from ZEM_KEYS, screen dump to
/// ZEM_SCREEN_OUT), else the terminal console when a terminal is there, else
/// a one-line error on the standard error and exit status 1.
Console& default_console();

}  // namespace zem

#pragma GCC visibility pop
