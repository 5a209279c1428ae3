// Pseudo-terminals for the benchmarks.
#include "pseudo_tty.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zem::bench {
namespace {

// Written after the bytes to wait for; never part of a renderer's output.
constexpr char kMark[] = "\x1b]7770;zem-sync\x07";
// Without the closing NUL, which is not sent.
constexpr std::size_t kMarkLen = sizeof kMark - 1;

// Raw mode turns off output processing, so a newline is not expanded to two bytes and the master
// side reads exactly what was written.
void set_raw(int fd) {
  termios t;
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
}

}  // namespace

std::uint64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

// Goes on after short writes and interrupting signals. On false, part of the data may already have
// been written.
bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// ==== PtySink ======================================================================

PtySink::PtySink(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0)
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  // Keeps programs started later by exec from inheriting either end.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  set_raw(slave_);
  thread_ = std::thread([this] { drain(); });
}

PtySink::~PtySink() {
  // Set before the mark is written, so the reader finds it set once the mark has woken it. This
  // mark is not added to marks_sent_, so the reader need not wait for another. The descriptors are
  // closed only after the join, as the reader still uses the master.
  stop_ = true;
  write_all(slave_, kMark, kMarkLen);  // wakes the reader
  thread_.join();
  ::close(slave_);
  ::close(master_);
}

// The tap runs on the reader's thread with mu_ held, so it must not call sync() or set_tap() on
// this sink: that would deadlock.
void PtySink::set_tap(std::function<void(const char*, std::size_t)> tap) {
  std::lock_guard<std::mutex> lock(mu_);
  tap_ = std::move(tap);
}

// Returns the output bytes since the last sync, marks not counted. The terminal keeps the order of
// bytes, so once the mark has come through, everything written before it has been counted.
std::uint64_t PtySink::sync() {
  std::unique_lock<std::mutex> lock(mu_);
  std::uint64_t want = ++marks_sent_;
  // The write must happen unlocked: it can block on a full terminal until drain() reads on, and
  // drain() needs mu_ to count.
  lock.unlock();
  write_all(slave_, kMark, kMarkLen);
  lock.lock();
  cv_.wait(lock, [&] { return marks_seen_ >= want; });
  std::uint64_t n = bytes_ - bytes_at_sync_;
  bytes_at_sync_ = bytes_;
  return n;
}

void PtySink::drain() {
  std::vector<char> buf(1 << 16);
  std::string plain;
  std::size_t matched = 0;  // bytes of kMark seen at the end of the input
  auto flush = [&] {
    if (plain.empty()) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (tap_) tap_(plain.data(), plain.size());
    bytes_ += plain.size();
    plain.clear();
  };
  for (;;) {
    ssize_t n = ::read(master_, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      char b = buf[static_cast<std::size_t>(i)];
      // The count of matched bytes outlives a read, so a mark split between two reads is still
      // recognised.
      if (b == kMark[matched]) {
        if (++matched < kMarkLen) continue;
        matched = 0;
        // The bytes before the mark must be counted before sync() wakes. It also has to come
        // before the lock below, since flush takes the same mutex, which is not recursive.
        flush();
        std::lock_guard<std::mutex> lock(mu_);
        ++marks_seen_;
        cv_.notify_all();
        continue;
      }
      // Not the mark after all: what looked like its start was output.
      plain.append(kMark, matched);
      matched = 0;
      // The escape byte occurs in the mark only at its start, so a failed match can restart at 0
      // or 1 and nowhere else. After three matching bytes, an escape sends those three to the
      // output and counts as the first byte of a new try.
      if (b == kMark[0]) {
        matched = 1;
      } else {
        plain += b;
      }
    }
    flush();
    if (stop_) {
      std::lock_guard<std::mutex> lock(mu_);
      if (marks_seen_ >= marks_sent_) return;
    }
  }
}

// ==== PtyProgram ===================================================================

PtyProgram::PtyProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  // In the child, whose standard streams are now the terminal. The caller's env comes after the
  // defaults and so can override them. putenv keeps the pointer itself, which is fine here because
  // the strings live until execv.
  if (pid_ == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("COLORTERM");
    unsetenv("ZEM_HEADLESS");
    unsetenv("TMUX");
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv must not be empty and must begin with the path of the
    // program.
    execv(args[0], args.data());
    // Leaves without running the parent's exit handlers or flushing the copied stdio buffers.
    _exit(127);
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  thread_ = std::thread([this] { reader(); });
}

PtyProgram::~PtyProgram() {
  if (!reaped_) stop();
  if (thread_.joinable()) thread_.join();
  ::close(master_);
}

void PtyProgram::type(const std::string& keys) { write_all(master_, keys.data(), keys.size()); }

void PtyProgram::reader() {
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(master_, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the program is gone
    // One time is taken per read, so frame marks arriving in the same read share it.
    scan(buf.data(), static_cast<std::size_t>(n), now_ns());
  }
}

// Plays the terminal's part: answers the queries the program sends and notes when and where its
// frames begin and end.
void PtyProgram::scan(const char* p, std::size_t n, std::uint64_t t) {
  struct Pattern {
    const char* seq;
    const char* reply;  // or nullptr
    int frame;          // 1 a frame begins, 2 a frame ends
  };
  // The first two are queries: the device attributes, and whether mode 2026, synchronized output,
  // is known; the reply's 2 says known and currently off. The other two switch that mode on and
  // off around a frame.
  static constexpr Pattern kPatterns[] = {
      {"\x1b[c", "\x1b[?62;22c", 0},
      {"\x1b[?2026$p", "\x1b[?2026;2$y", 0},
      {"\x1b[?2026h", nullptr, 1},
      {"\x1b[?2026l", nullptr, 2},
  };
  std::string replies;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The end of the last read goes in front, so a sequence split between reads is found whole.
    // The longest pattern has 9 bytes, and 16 are kept.
    std::string all = tail_;
    all.append(p, n);
    out_.append(p, n);
    for (const Pattern& pat : kPatterns) {
      std::size_t len = std::strlen(pat.seq);
      for (std::size_t at = all.find(pat.seq); at != std::string::npos;
           at = all.find(pat.seq, at + 1)) {
        // With 16 bytes of tail, an 8-byte match at 8 ends inside the tail and was counted before;
        // one at 9 reaches into the new bytes.
        if (at + len <= tail_.size()) continue;  // found in the last read already
        if (pat.reply) replies += pat.reply;
        // `all` is the end of out_, so its start there is the difference in size. With 100 bytes
        // in out_ and 26 in all, a match at 20 lies at offset 94.
        std::uint64_t offset = out_.size() - all.size() + at;
        if (pat.frame == 1) {
          starts_.push_back(t);
          start_at_.push_back(offset);
        }
        if (pat.frame == 2) {
          ends_.push_back(t);
          end_at_.push_back(offset + len);
        }
      }
    }
    tail_ = all.size() > 16 ? all.substr(all.size() - 16) : all;
    bytes_ += n;
    last_byte_ = t;
    cv_.notify_all();
  }
  // Written after the lock is released, so a write that blocks does not hold up the callers of the
  // other methods.
  if (!replies.empty()) write_all(master_, replies.data(), replies.size());
}

std::size_t PtyProgram::frames() {
  std::lock_guard<std::mutex> lock(mu_);
  return ends_.size();
}

std::vector<std::uint64_t> PtyProgram::frame_starts() {
  std::lock_guard<std::mutex> lock(mu_);
  return starts_;
}

// 0 stands for a frame that has not ended yet.
std::uint64_t PtyProgram::frame_end(std::size_t i) {
  std::lock_guard<std::mutex> lock(mu_);
  return i < ends_.size() ? ends_[i] : 0;
}

// The text includes the sequences that open and close the frame; it is empty until the frame has
// ended.
std::string PtyProgram::frame_text(std::size_t i) {
  std::lock_guard<std::mutex> lock(mu_);
  if (i >= end_at_.size() || i >= start_at_.size() || start_at_[i] > end_at_[i]) return {};
  return out_.substr(start_at_[i], end_at_[i] - start_at_[i]);
}

// n is the index of the frame awaited, not a count: 0 waits for the first frame to end. Passing a
// value of frames() taken earlier waits for the next one.
bool PtyProgram::wait_frames(std::size_t n, std::uint64_t timeout_ns) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::nanoseconds(timeout_ns), [&] { return ends_.size() > n; });
}

bool PtyProgram::wait_quiet(std::uint64_t quiet_ns, std::uint64_t timeout_ns) {
  std::uint64_t until = now_ns() + timeout_ns;
  for (;;) {
    std::uint64_t now = now_ns();
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Silence counts only after some output. The sum avoids a subtraction that would wrap if the
      // reader stored a time later than `now` before the lock was taken.
      if (last_byte_ != 0 && now >= last_byte_ + quiet_ns) return true;
    }
    if (now >= until) return false;
    timespec pause{0, 2'000'000};
    nanosleep(&pause, nullptr);
  }
}

std::uint64_t PtyProgram::bytes() {
  std::lock_guard<std::mutex> lock(mu_);
  return bytes_;
}

// Processor time the program has used since it started, or 0 when its clock cannot be read, as
// after it has been reaped.
std::uint64_t PtyProgram::cpu_ns() const {
  clockid_t clock;
  timespec ts;
  if (clock_getcpuclockid(pid_, &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

// Returns the raw waitpid status, not the exit code, and -1 on a timeout or a failed wait.
int PtyProgram::wait_exit(std::uint64_t timeout_ns) {
  if (reaped_) return status_;
  std::uint64_t until = now_ns() + timeout_ns;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A child can be reaped only once, so the status is kept for later calls.
      reaped_ = true;
      status_ = status;
      // Waits for the reader to finish, so that the program's last output has been scanned when
      // this returns.
      if (thread_.joinable()) thread_.join();
      return status;
    }
    if (r < 0 || now_ns() >= until) return -1;
    timespec pause{0, 2'000'000};
    nanosleep(&pause, nullptr);
  }
}

// Allows 5 seconds after SIGTERM, then 5 more after SIGKILL. The early return keeps signals from
// going to a process id that is no longer this program's.
int PtyProgram::stop() {
  if (reaped_) return status_;
  kill(pid_, SIGTERM);
  int status = wait_exit(5'000'000'000ull);
  if (status == -1) {
    kill(pid_, SIGKILL);
    status = wait_exit(5'000'000'000ull);
  }
  return status;
}

}  // namespace zem::bench
