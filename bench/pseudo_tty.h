// Pseudo-terminals for the benchmarks: a byte sink that counts what a
// renderer writes, and a program run on a terminal of its own.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zem::bench {

// Monotonic time in nanoseconds.
std::uint64_t now_ns();
// Writes all of p; false when the descriptor fails.
bool write_all(int fd, const char* p, std::size_t n);

// A pseudo-terminal of rows x cols whose far end is read by a thread of its
// own, as fast as it is written: a renderer writes its frames to fd().
class PtySink {
 public:
  PtySink(int rows, int cols);
  ~PtySink();
  PtySink(const PtySink&) = delete;
  PtySink& operator=(const PtySink&) = delete;

  // The terminal end, in raw mode (bytes pass unchanged).
  int fd() const { return slave_; }
  // Waits until everything written to fd() so far has been read; returns
  // the number of bytes read since the last call.
  std::uint64_t sync();
  // Every byte read, in order, goes to `tap` on the reading thread; sync()
  // also waits for the tap to have taken them.
  void set_tap(std::function<void(const char*, std::size_t)> tap);

 private:
  void drain();

  int master_ = -1, slave_ = -1;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t bytes_ = 0, bytes_at_sync_ = 0;
  std::uint64_t marks_seen_ = 0, marks_sent_ = 0;
  std::function<void(const char*, std::size_t)> tap_;
  std::atomic<bool> stop_{false};
};

// A program running on a pseudo-terminal of 80 x 25 with TERM
// xterm-256color. A thread reads everything the program writes, answers
// the terminal queries of the terminal console (device attributes;
// synchronized output reported as supported, so that every frame comes
// between the markers CSI ?2026h and CSI ?2026l), and time-stamps each frame.
class PtyProgram {
 public:
  // Starts `argv[0]` with the extra environment `env` ("NAME=value").
  PtyProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env);
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Writes bytes to the program's terminal, as typed keys.
  void type(const std::string& keys);
  // Frames completed so far, and when each began and ended (ns).
  std::size_t frames();
  std::vector<std::uint64_t> frame_starts();
  std::uint64_t frame_end(std::size_t i);
  // What frame i wrote, from CSI ?2026h to CSI ?2026l.
  std::string frame_text(std::size_t i);
  // Waits until more than `n` frames have ended or `timeout_ns` passes;
  // true when they have.
  bool wait_frames(std::size_t n, std::uint64_t timeout_ns);
  // Waits until no byte has come for `quiet_ns`, at most `timeout_ns`.
  bool wait_quiet(std::uint64_t quiet_ns, std::uint64_t timeout_ns);
  // Bytes read so far.
  std::uint64_t bytes();
  // CPU time the program has used so far (ns), all its threads.
  std::uint64_t cpu_ns() const;
  // Ends the program with SIGTERM (the console gives the terminal back) and
  // reaps it; returns its wait status.
  int stop();
  // Waits for the program to exit by itself, at most timeout_ns; -1 when
  // it did not.
  int wait_exit(std::uint64_t timeout_ns);

 private:
  void reader();
  void scan(const char* p, std::size_t n, std::uint64_t t);

  pid_t pid_ = -1;
  int master_ = -1;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string tail_;  // the last bytes read, for sequences split between reads
  std::vector<std::uint64_t> starts_, ends_;
  std::vector<std::uint64_t> start_at_, end_at_;  // their offsets in out_
  std::string out_;                               // everything read
  std::uint64_t bytes_ = 0, last_byte_ = 0;
  bool reaped_ = false;
  int status_ = 0;
};

// Runs a benchmark's main. A machine without pseudo-terminals cannot run
// it: exit status 77 says so to the test suite, which counts it as skipped.
inline int main_or_skip(int (*run)(int, char**), int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s: skipped\n", argv[0], e.what());
    return 77;
  }
}

}  // namespace zem::bench
