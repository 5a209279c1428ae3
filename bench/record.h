// Recording the frames of a program run on the headless console.
//
// The recorder presents the screen as the terminal console does, in virtual
// time: at a wait (a key test, a shift poll, a key read, a delay), when the
// screen looks different from the last frame, at most once per display
// frame; a poll that finds the screen changed lets time pass to the next
// frame boundary and presents there, so animation steps separated by key
// tests come one per frame. Each present is one recorded frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "frames.h"
#include "zem/console/headless/headless.h"
#include "zem/console/terminal/render.h"

namespace zem::bench {

class FrameRecorder : public HeadlessConsole {
 public:
  // Presents at `frame_hz`; a delay step lasts `step_ns` of virtual time.
  FrameRecorder(int frame_hz, std::uint32_t step_ns);

  // Asked at every wait; true ends the run there.
  std::function<bool()> stop;
  // The run ends once this many frames are recorded (0: no limit).
  std::size_t max_frames = 0;

  const Recording& recording() const { return rec_; }
  Recording& recording() { return rec_; }

  std::uint16_t bios_read_key() override;
  bool bios_key_available() override;
  std::uint8_t bios_shift_flags() override;
  void delay_steps(std::uint32_t steps) override;

 private:
  std::uint64_t now() const;
  bool dirty();
  bool due(std::uint64_t t) const { return !presented_ || t >= last_present_ + frame_ns_; }
  void present(std::uint64_t t);
  void present_if_due();
  void pace_poll();
  void advance_to(std::uint64_t t);
  void check_stop();

  Recording rec_;
  TtyRenderer shown_;  // what the terminal would show, for the dirty test
  TtyRenderer probe_;  // shown_ with the screen of a dirty test drawn
  std::string scratch_;
  Cell last_[kScreenCells];
  std::uint64_t frame_ns_;
  std::uint32_t step_ns_;
  std::uint64_t last_present_ = 0;
  bool presented_ = false;
};

// The command line of a recorder program:
//   NAME --out FILE [--keys FILE] [--gap MS] [--max-frames N]
// --keys gives a key script in the notation of ZEM_KEYS (line ends
// ignored); --gap puts that many milliseconds before each of its keys, as a
// typist would. Runs `program` on a FrameRecorder, writes the recording and
// prints a line about it. Returns the process's exit status.
int record_main(int argc, char** argv, const char* name, const std::function<void()>& program,
                const std::function<bool()>& stop);

}  // namespace zem::bench
