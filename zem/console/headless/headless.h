/**
 * @file headless.h
 * @brief zem headless console: the PC screen and keyboard without a terminal.
 *
 * For tests of the library and of applications. Keys and shift changes are
 * scripted in order; the screen, the hardware cursor and everything written
 * to the standard output can be read at any moment; time is virtual, so
 * `delay` costs no wall time.
 *
 * @code
 *   zem::HeadlessConsole con;
 *   con.wait_ms(1).type("Smith").press(zem::Key::Enter)
 *      .hold(zem::Shift::Alt).release(zem::Shift::Alt);
 *   zem::RunResult r = con.run([] { zem_initalize(); zem_setup(); option_loop(); });
 *   EXPECT_EQ(con.row_text(1).substr(2, 4), "File");
 * @endcode
 *
 * Script model: the items are typed in order, as a person types them, into
 * the PC keyboard every back end shares: a key
 * goes into the buffer, a shift or lock change takes effect once the keys
 * scripted before it have been read and the change before it has been seen
 * by a shift poll. A wait item starts once everything scripted before it
 * has been taken (keys read, changes seen) and lets that much virtual time
 * pass before the items after it are typed. So type("abc") puts three keys
 * in the buffer one behind the other, and wait_ms(50) lets 50 ms of
 * virtual time pass before the next item.
 *
 * When the script has run out and the program waits for a key (a blocking
 * read, or polling with nothing on the screen changing), run() stops it
 * with ScriptEnd; an exit stops it with ProgramExit. Both are caught by run().
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "zem/console/console.h"
#include "zem/keys.h"

// zem's interface: exported by libzem.so.
#pragma GCC visibility push(default)

namespace zem {

// The end of a run travels out of the program as an exception that only
// run() catches. Neither derives from std::exception: an application's
// catch (const std::exception&) around a key wait must not swallow it, as
// it cannot swallow the end of the process on a real back end. An
// application's catch (...) must rethrow, as it must for OptionSwitch.

/// Thrown out of a run when the script has no key left and the program waits.
struct ScriptEnd {
  /// "zem: key script ended".
  const char* what() const noexcept { return "zem: key script ended"; }
};
/// Thrown out of a run when the program exits.
struct ProgramExit {
  explicit ProgramExit(int s) : status(s) {}  ///< The exit with status `s`.
  /// "zem: program exit".
  const char* what() const noexcept { return "zem: program exit"; }
  int status;  ///< the status the program exited with
};

/// How a run() ended.
struct RunResult {
  bool exited = false;  ///< the program called exit (else: the script ended)
  int status = 0;       ///< the exit status when exited
};

/// The machine a headless console models, and its virtual time: video_mode,
/// screen_attr, stdout_redirected, shift_flags, step_ns, poll_ns and
/// time_limit_ms of PcOptions (zem/console/console.h).
using HeadlessOptions = PcOptions;

/// A console without a terminal, for tests: a script of keys and shift
/// changes, a screen to read, virtual time. Inside it is the PC every back
/// end shares, shown by the script's transport.
class HeadlessConsole : public Console {
 public:
  /// A console with an empty script, its screen blank in
  /// `opt.screen_attr`.
  explicit HeadlessConsole(HeadlessOptions opt = {});
  ~HeadlessConsole() override;  ///< Puts back the console it replaced, if running.
  HeadlessConsole(const HeadlessConsole&) = delete;             ///< One console, one PC.
  HeadlessConsole& operator=(const HeadlessConsole&) = delete;  ///< One console, one PC.

  // ==== Script ===========================================================
  /// Each character as the US keyboard types it (its scan code, Shift where
  /// needed); a carriage return or line feed is Enter, a tab Tab, a
  /// backspace Backspace, 27 Esc.
  HeadlessConsole& type(std::string_view text);
  /// A key by its BIOS character (AL) and scan code (AH).
  HeadlessConsole& press(std::uint8_t al, std::uint8_t ah);
  /// A named key, in the form that the shift state at that point of the
  /// script gives (Shift+F1, Ctrl+Left, Alt+F3 ...).
  HeadlessConsole& press(Key k);
  /// A letter, digit or punctuation key as typed with the held keys: with
  /// Alt held, press_char('x') is ALT X (AL 0, AH 45).
  HeadlessConsole& press_char(char c);
  /// Presses `s` and keeps it held until release(s).
  HeadlessConsole& hold(Shift s);
  /// Lets go of `s`.
  HeadlessConsole& release(Shift s);
  /// Turns lock `l` on when off, off when on (a press of its key).
  HeadlessConsole& toggle(Lock l);
  /// Lets virtual time pass before the next item.
  HeadlessConsole& wait_ms(double ms);
  /// The pointer over the cell at `row`, `col` (from 1; outside 1..25 and
  /// 1..80: off the screen) with `buttons` held (bit 0 left) and the wheel
  /// turned `wheel` steps (positive: away from the user).
  HeadlessConsole& pointer(int row, int col, std::uint8_t buttons, int wheel = 0);
  /// Parses the key-script notation of ZEM_KEYS (see README): plain
  /// characters, `<Enter> <Esc> <F1>.. <Up>.. <Alt+x> <Ctrl+c> <hold Alt>
  /// <release Alt> <Caps> <wait 250>`, the pointer's `<click ROW,COL>
  /// <wheel up ROW,COL> <wheel down ROW,COL> <drag R1,C1 R2,C2>` and `<<`
  /// for `<`. A character written in UTF-8 is typed as its byte of code
  /// page 437 (one the code page lacks makes the script malformed); other
  /// bytes are typed as they are. Returns false (and
  /// scripts nothing) on a malformed script, with a message in `error`.
  bool script(std::string_view notation, std::string* error = nullptr);
  /// Number of script items not yet consumed.
  std::size_t pending() const;

  // ==== Running ==========================================================
  /// Makes this the active console, runs fn, and catches the end of the
  /// script and the program's exit. The previous console is put back.
  RunResult run(const std::function<void()>& fn);

  // ==== Reading ==========================================================
  std::uint8_t char_at(int row, int col) const;  ///< rows, columns from 1
  std::uint8_t attr_at(int row, int col) const;  ///< attribute byte; rows, columns from 1
  Cell cell(int index) const;                    ///< 0..1999
  /// One row as its 80 character bytes (code page 437, unchanged).
  std::string row_text(int row) const;
  /// One row's attributes as 80 two-digit hex numbers separated by nothing.
  std::string row_attrs(int row) const;
  /// The screen as readable text: 25 rows of UTF-8 glyphs, then maps of the
  /// foreground and background nibbles (see README "Screen dumps").
  std::string dump() const;
  std::uint8_t cursor_row() const;  ///< BIOS, 0-based
  std::uint8_t cursor_col() const;  ///< BIOS, 0-based
  bool cursor_visible() const;      ///< on the screen
  /// Everything written to the standard output, screen or not.
  const std::string& output() const;
  int bells() const;  ///< bells rung (character 7 written)
  /// Virtual time since the console was made, in ms.
  double now_ms() const;

  // ==== Console ==========================================================
  Cell* video_segment(std::uint16_t segment) override;             ///< the PC's
  int video_mode() override;                                       ///< the PC's
  void set_cursor(std::uint8_t row, std::uint8_t col) override;    ///< the PC's
  void get_cursor(std::uint8_t& row, std::uint8_t& col) override;  ///< the PC's
  std::uint16_t bios_read_key() override;                          ///< the PC's
  bool bios_key_available() override;                              ///< the PC's
  std::uint8_t bios_shift_flags() override;                        ///< the PC's
  void discard_typeahead() override;                               ///< the PC's
  bool take_pointer(PointerInput& p, bool in_order) override;      ///< the PC's
  bool pointer_now(PointerInput& p) override;                      ///< the PC's
  void delay_steps(std::uint32_t steps) override;                  ///< the PC's, in virtual time
  /// Kept for output(); on the screen too unless the standard output is
  /// redirected (HeadlessOptions::stdout_redirected).
  void write_stdout(const char* bytes, std::size_t n) override;
  /// Ends the run: run() returns with exited set and the status.
  [[noreturn]] void exit(int status) override;

 protected:
  void bell() override {}  ///< counted in write_stdout, screen or not
  /// Called when the script has run out and the program waits: throws
  /// ScriptEnd.
  [[noreturn]] virtual void end_of_script();

 private:
  // The PC, the script's transport and the script: the library's own.
  struct __attribute__((visibility("hidden"))) Machine;
  std::unique_ptr<Machine> m_;
};

}  // namespace zem

#pragma GCC visibility pop
