/**
 * @file pc.h
 * @brief The PC every back end shares: video memory, the hardware cursor, the
 * keyboard, and the pacing of output and waits, over one Transport.
 *
 * The library writes into the cells at once; the PC hands them to the
 * transport when the program waits (a key test, a shift poll, a key read, a
 * delay, the exit), at most once per display frame. A key test or shift
 * poll that finds nothing after the screen changed waits for the next frame
 * (so animation steps separated by key tests move at the display rate),
 * unless keys are waiting: typed-ahead keys are taken as fast as the
 * program reads them. A program that polls with nothing changing sleeps in
 * the transport's wait instead of spinning. `delay` steps follow one clock,
 * the transport's (real or virtual).
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "zem/console/console.h"
#include "zem/console/keyboard.h"
#include "zem/console/transport.h"

namespace zem {

/// What a transport in virtual time (the headless console's script) learns
/// of the program beside its waits.
class PcWatcher {
 public:
  /// The program waits for input (reading: a blocking key read) with
  /// nothing to show and nothing due: the headless console ends its run
  /// here when its script has run out.
  virtual void idle(bool reading) = 0;
  /// Something happened (a key read, a frame shown, a delay): not idle.
  virtual void progress() = 0;

 protected:
  ~PcWatcher() = default;
};

/// The Console over a Transport: the library's PC, whatever shows it.
class Pc final : public Console {
 public:
  /// A PC shown by `transport` (not owned; it must outlive the PC), its
  /// program watched by `watcher` (none: nullptr). The shift flags of `opt`
  /// are in effect from the start.
  Pc(Transport* transport, PcOptions opt, PcWatcher* watcher = nullptr);
  ~Pc() override;  ///< Leaves the transport as it is.

  /// Shows on `t` from now on (its first frame has every cell).
  void set_transport(Transport* t) {
    t_ = t;
    shown_valid_ = false;
  }
  Transport* transport() const { return t_; }                ///< The transport it shows on.
  PcKeyboard& keyboard() { return kb_; }                     ///< The keyboard transports feed.
  void set_step_ns(std::uint64_t ns) { opt_.step_ns = ns; }  ///< One `delay` step, in ns.
  /// The visible cells and cursor as a frame (no runs: every cell counts).
  Frame frame() const;

  // ==== Console ============================================================
  Cell* video_segment(std::uint16_t segment) override;
  int video_mode() override { return opt_.video_mode; }
  void set_cursor(std::uint8_t row, std::uint8_t col) override;
  void get_cursor(std::uint8_t& row, std::uint8_t& col) override;
  std::uint16_t bios_read_key() override;
  bool bios_key_available() override;
  std::uint8_t bios_shift_flags() override;
  void discard_typeahead() override;
  bool take_pointer(PointerInput& p, bool in_order) override;
  bool pointer_now(PointerInput& p) override;
  void write_stdout(const char* bytes, std::size_t n) override;
  [[noreturn]] void exit(int status) override;
  void delay_steps(std::uint32_t steps) override;

 protected:
  void bell() override { t_->bell(); }

 private:
  /// The user has gone: ends the program as a hang-up does.
  [[noreturn]] void hung_up();
  void idle(bool reading) {
    if (w_ != nullptr) w_->idle(reading);
  }
  void progress() {
    if (w_ != nullptr) w_->progress();
  }
  void service(std::uint64_t until, bool wake);
  std::uint64_t poll_wait();
  bool dirty() const;
  void show(std::uint64_t now);
  /// The visible screen as the next frame: its runs what changed since the
  /// frame before, which it becomes.
  Frame next_frame();

  Cell colour_[kScreenCells];  // video memory at segment 0xB800
  Cell mono_[kScreenCells];    // video memory at segment 0xB000
  std::uint8_t row_ = 0;       // BIOS cursor row
  std::uint8_t col_ = 0;       // BIOS cursor column
  PcOptions opt_;              // the machine
  Transport* t_;
  PcWatcher* w_;
  PcKeyboard kb_;
  Cell shown_[kScreenCells];  // the cells of the frame shown last
  int shown_row_ = -1, shown_col_ = -1;
  bool shown_valid_ = false;      // shown_ is what the transport shows
  FrameRun runs_[kMaxFrameRuns];  // the runs of the frame being shown
  std::uint64_t last_show_ = 0;
  bool shown_once_ = false;
  // No frame before start-up has thrown away what was typed before it, nor
  // while it does.
  bool hold_frames_ = true;
  std::uint64_t delay_deadline_ = 0;
  std::uint64_t idle_ns_ = 0;              // the time polls have found nothing (see pc.cpp)
  std::uint64_t polled_gen_ = UINT64_MAX;  // the keyboard's generation when the last poll ended
};

}  // namespace zem
