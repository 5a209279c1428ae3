// Recording the frames of a program run on the headless console.
#include "record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zem::bench {
namespace {

// Turns a program's waits into recorded frames in virtual time. The overridden key, shift and
// delay calls each ask for a stop first, then compare the screen with the one last presented.
// Whatever differs goes through present(), which appends to the recording and moves the state
// behind later comparisons forward together. Throwing ScriptEnd is how a stop or the frame limit
// ends the run. record_main() queues the key script before the run starts and writes the recording
// after it ends.
HeadlessOptions recorder_options() {
  HeadlessOptions opt;
  opt.step_ns = 1;  // delay_steps below counts nanoseconds
  return opt;
}

// The tokens of a key script: a character, "<<", or one <...> item.
std::vector<std::string> tokens(const std::string& s) {
  std::vector<std::string> out;
  // "a<<<F1>" gives "a", "<<" and "<F1>"; a '<' that is never closed takes the rest of the string
  // as one token.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '<') {
      out.emplace_back(1, s[i]);
    } else if (i + 1 < s.size() && s[i + 1] == '<') {
      out.emplace_back("<<");
      ++i;
    } else {
      std::size_t end = s.find('>', i);
      if (end == std::string::npos) end = s.size() - 1;
      out.push_back(s.substr(i, end - i + 1));
      i = end;
    }
  }
  return out;
}

}  // namespace

// The division drops the fraction: 60 Hz gives 16,666,666 ns. frame_hz must not be 0.
FrameRecorder::FrameRecorder(int frame_hz, std::uint32_t step_ns)
    : HeadlessConsole(recorder_options()),
      frame_ns_(1'000'000'000ull / static_cast<std::uint64_t>(frame_hz)),
      step_ns_(step_ns) {
  rec_.frame_hz = frame_hz;
  for (Cell& c : last_) c = kStartCell;
}

std::uint64_t FrameRecorder::now() const { return std::llround(now_ms() * 1e6); }

bool FrameRecorder::dirty() {
  std::uint8_t row, col;
  get_cursor(row, col);
  // What the terminal would be sent for this screen, on a copy of the
  // renderer: nothing when the screen looks as the last frame did.
  probe_ = shown_;
  // The cursor counts too, since render() is given its position.
  scratch_.clear();
  probe_.render(screen(), row, col, scratch_);
  return !scratch_.empty();
}

void FrameRecorder::present(std::uint64_t t) {
  std::uint8_t row, col;
  get_cursor(row, col);
  const Cell* cells = screen();
  // Needs last_ as it was at the previous frame, so the copy below must come after. The time is
  // passed in microseconds.
  add_frame(rec_, t / 1000, last_, cells, row, col);
  std::memcpy(last_, cells, sizeof last_);
  scratch_.clear();
  shown_.render(cells, row, col, scratch_);
  last_present_ = t;
  presented_ = true;
  // Thrown last, so the frame that reaches the limit is in the recording.
  if (max_frames != 0 && rec_.frames.size() >= max_frames) throw ScriptEnd();
}

void FrameRecorder::present_if_due() {
  if (due(now()) && dirty()) present(now());
}

void FrameRecorder::advance_to(std::uint64_t t) {
  std::uint64_t n = now();
  // The base version takes nanoseconds here; the override would multiply by step_ns_ and could
  // present again.
  if (t > n) HeadlessConsole::delay_steps(static_cast<std::uint32_t>(t - n));
}

// A key test or a shift poll: a changed screen is shown at the next frame.
void FrameRecorder::pace_poll() {
  present_if_due();
  // Still dirty means the next frame is not due yet. With a present at 0 and a poll at 5,000,000
  // ns, 60 Hz moves time to 16,666,666 and presents there.
  if (dirty()) {
    advance_to(last_present_ + frame_ns_);
    present(now());
  }
}

void FrameRecorder::check_stop() {
  if (stop && stop()) throw ScriptEnd();
}

std::uint16_t FrameRecorder::bios_read_key() {
  check_stop();
  present_if_due();
  // Waiting for a key that is not there yet: the frame goes out meanwhile.
  if (dirty() && !HeadlessConsole::bios_key_available()) {
    // The base key test is used above because the override would itself pace and move time.
    advance_to(last_present_ + frame_ns_);
    present(now());
  }
  return HeadlessConsole::bios_read_key();
}

bool FrameRecorder::bios_key_available() {
  check_stop();
  pace_poll();
  return HeadlessConsole::bios_key_available();
}

std::uint8_t FrameRecorder::bios_shift_flags() {
  check_stop();
  pace_poll();
  return HeadlessConsole::bios_shift_flags();
}

void FrameRecorder::delay_steps(std::uint32_t steps) {
  check_stop();
  // Taken before time moves, to tell whether a frame was already due when the delay began.
  std::uint64_t start = now();
  std::uint64_t ns = static_cast<std::uint64_t>(steps) * step_ns_;
  HeadlessConsole::delay_steps(
      static_cast<std::uint32_t>(std::min<std::uint64_t>(ns, 0xFFFFFFFFu)));
  // The screen does not change during the delay: one present at most, at
  // the first frame boundary inside it.
  if (dirty()) {
    // The frame may be stamped earlier than now(). With a present at 0, a delay from 10,000,000 to
    // 25,000,000 ns at 60 Hz is stamped 16,666,666; a boundary past the end leaves the change to a
    // later wait.
    std::uint64_t t = due(start) ? start : last_present_ + frame_ns_;
    if (t <= now()) present(t);
  }
}

int record_main(int argc, char** argv, const char* name, const std::function<void()>& program,
                const std::function<bool()>& stop) {
  std::string out, keys;
  double gap = 0;
  std::size_t max_frames = 0;
  int frame_hz = 60;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: %s needs a value\n", argv[0], a.c_str());
        std::exit(2);
      }
      // Moves the loop's own i, so the value is not parsed as an option.
      return argv[++i];
    };
    if (a == "--out")
      out = value();
    else if (a == "--keys")
      keys = value();
    else if (a == "--gap")
      gap = std::atof(value().c_str());
    else if (a == "--max-frames")
      max_frames = std::strtoul(value().c_str(), nullptr, 10);
    else if (a == "--frame-hz")
      frame_hz = std::max(1, std::atoi(value().c_str()));
    else {
      std::fprintf(stderr,
                   "usage: %s --out FILE [--keys FILE] [--gap MS] [--max-frames N] "
                   "[--frame-hz N]\n",
                   argv[0]);
      return 2;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "%s: --out FILE is needed\n", argv[0]);
    return 2;
  }

  FrameRecorder con(frame_hz, 15000);
  con.recording().program = name;
  con.stop = stop;
  con.max_frames = max_frames;
  if (!keys.empty()) {
    std::ifstream in(keys, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], keys.c_str());
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string notation;
    for (char c : text.str())
      if (c != '\n' && c != '\r') notation += c;
    for (const std::string& tok : tokens(notation)) {
      // An explicit <wait ...> gets no gap of its own.
      if (tok.rfind("<wait ", 0) != 0) con.wait_ms(gap);
      std::string error;
      if (!con.script(tok, &error)) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], keys.c_str(), error.c_str());
        return 1;
      }
    }
  }
  RunResult r = con.run(program);
  const Recording& rec = con.recording();
  if (!write_recording(rec, out)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], out.c_str());
    return 1;
  }
  double secs = rec.frames.empty() ? 0 : static_cast<double>(rec.frames.back().time_us) / 1e6;
  std::printf("recorded %s: %zu frames, %zu changed cells, %.1f s of virtual time%s -> %s\n", name,
              rec.frames.size(), rec.changes.size(), secs, r.exited ? " (program exited)" : "",
              out.c_str());
  // A recording without frames is still written, but the exit status is 1.
  return rec.frames.empty() ? 1 : 0;
}

}  // namespace zem::bench
