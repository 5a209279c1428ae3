// The served console's program side. See serve_transport.h.
#include "zem/console/serve/serve_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <utility>

#include "zem/console/cp437.h"
#include "zem/console/serve/wire.h"
#include "zem/console/transport.h"

namespace zem {
namespace {

class ServeTransport final : public Transport {
 public:
  explicit ServeTransport(int fd) : fd_(fd) {}
  ~ServeTransport() override { ::close(fd_); }

  void wait(Keyboard& kb, std::uint64_t deadline_ns) override {
    for (;;) {
      if (take_input(kb)) return;
      std::uint64_t now = now_ns();
      if (now >= deadline_ns) return;
      std::uint64_t ns = deadline_ns - now;
      timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
      // With the held input full the socket waits: only the time wakes
      // (the program reads keys meanwhile, and waits again).
      pollfd p{held_full() ? -1 : fd_, POLLIN, 0};
      if (ppoll(&p, 1, &ts, nullptr) == 0) return;
    }
  }

  void show(const Frame& f) override { send_frame(f); }

  void bell() override {
    const char b = static_cast<char>(wire::kBell);
    if (!gone_ && ::send(fd_, &b, 1, MSG_NOSIGNAL) < 0) gone_ = true;
  }

  void leave(int status, const Frame& last) override {
    send_frame(last);
    // A program that fails (a fatal error) leaves its last words on its
    // screen, which goes with the page: they go to the standard error too,
    // its non-blank rows as the terminal prints them.
    if (status != 0 && !gone_) {
      std::string rows = cp437_screen_rows(last.cells);
      std::fwrite(rows.data(), 1, rows.size(), stderr);
      std::fflush(stderr);
    }
  }

 private:
  // Reads the input messages waiting while the held input has room, and
  // types what is held while the keyboard has room; true when anything was
  // typed (or the connection has gone, which is news too).
  bool take_input(Keyboard& kb) {
    if (gone_) return true;
    bool any = type_held(kb);
    while (!held_full()) {
      ssize_t n = ::recv(fd_, buf_, sizeof buf_, MSG_DONTWAIT | MSG_TRUNC);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) {  // zem-serve closed the session: the user has gone
        gone_ = true;
        kb.hang_up();
        return true;
      }
      // zem-serve checked the message; one that is not whole or not ours
      // anyway is dropped.
      if (static_cast<std::size_t>(n) > sizeof buf_ ||
          !wire::decode_input(buf_, static_cast<std::size_t>(n), batch_))
        continue;
      for (std::size_t i = 0; i < batch_.count; ++i) hold(kb, batch_.events[i]);
      any |= type_held(kb);
    }
    return any;
  }

  bool held_full() const { return held_.size() + wire::kMaxInputMessage > kHeldEvents; }

  // Puts a read event behind what is held, watching for ALT X: one that
  // would wait behind held input acts at once (the keyboard gets it now),
  // and its keys leave the stream.
  void hold(Keyboard& kb, const wire::InputEvent& e) {
    const bool alt_key = e.scan == kScanAlt, x_key = e.scan == kScanX && !e.extended;
    switch (e.kind) {
      case wire::InputEvent::Press:
        if (e.scan == kScanCtrl) read_ctrl_ = true;
        if (alt_key) read_alt_ = true;
        if (x_key && read_alt_ && !read_ctrl_ && (!held_.empty() || !kb.has_room())) {
          const std::uint64_t now = now_ns();
          // The ALT still held back with the keys before it goes with it.
          const bool alt_typed = typed_alt_;
          if (!alt_typed) {
            for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
              if (it->kind == wire::InputEvent::Press && it->scan == kScanAlt) {
                held_.erase(std::next(it).base());
                skip_alt_release_ = true;
                break;
              }
            }
            kb.press(kScanAlt, false, -1, now);
          }
          kb.press(kScanX, false, -1, now);
          kb.release(kScanX, false, now);
          if (!alt_typed) kb.release(kScanAlt, false, now);
          skip_x_release_ = true;
          return;
        }
        break;
      case wire::InputEvent::Release:
        if (e.scan == kScanCtrl) read_ctrl_ = false;
        if (alt_key) read_alt_ = false;
        if (x_key && std::exchange(skip_x_release_, false)) return;
        if (alt_key && std::exchange(skip_alt_release_, false)) return;
        break;
      case wire::InputEvent::ReleaseAll:
        read_alt_ = read_ctrl_ = skip_x_release_ = skip_alt_release_ = false;
        break;
      default:
        break;
    }
    held_.push_back(e);
  }

  // Types held input while the keyboard has room; true when it typed any.
  bool type_held(Keyboard& kb) {
    bool any = false;
    const std::uint64_t now = now_ns();
    while (!held_.empty() && kb.has_room()) {
      const wire::InputEvent& e = held_.front();
      switch (e.kind) {
        case wire::InputEvent::Press:
          kb.press(e.scan, e.extended, e.cp437, now);
          if (e.scan == kScanAlt) typed_alt_ = true;
          break;
        case wire::InputEvent::Release:
          kb.release(e.scan, e.extended, now);
          if (e.scan == kScanAlt) typed_alt_ = false;
          break;
        case wire::InputEvent::Locks:
          kb.set_locks(e.locks, now);
          break;
        case wire::InputEvent::ReleaseAll:
          kb.release_all(now);
          typed_alt_ = false;
          // The buttons go up too, off the screen: a drag the page lost
          // picks nothing.
          if (std::exchange(buttons_, 0) != 0) kb.pointer(-1, -1, 0, 0, now);
          break;
        case wire::InputEvent::Pointer:
          kb.pointer(e.row, e.col, e.buttons, e.wheel, now);
          buttons_ = e.buttons;
          break;
      }
      held_.pop_front();
      any = true;
    }
    return any;
  }

  void send_frame(const Frame& f) {
    if (gone_ || f.cells == nullptr) return;
    // The frame is read where it is; what zem-serve has is the one screen
    // kept here.
    const wire::ScreenView now{f.cells, static_cast<std::uint8_t>(f.video_mode == 7 ? 7 : 3),
                               f.cursor_row, f.cursor_col};
    out_.clear();
    if (sent_once_) {
      wire::encode_frame(sent_, now, out_);
    } else {
      wire::encode_full(now, out_);
    }
    for (;;) {
      ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        gone_ = true;  // noticed by the next wait
        return;
      }
      break;
    }
    if (f.runs != nullptr && sent_once_) {
      for (int r = 0; r < f.run_count; ++r) {
        const int at = f.runs[r].row * 80 + f.runs[r].col;
        std::memcpy(sent_.cells + at, f.cells + at, f.runs[r].length * sizeof(Cell));
      }
    } else {
      std::memcpy(sent_.cells, f.cells, sizeof sent_.cells);
    }
    sent_.cursor_row = now.cursor_row;
    sent_.cursor_col = now.cursor_col;
    sent_.mode = now.mode;
    sent_once_ = true;
  }

  int fd_;
  bool gone_ = false;
  bool sent_once_ = false;
  wire::Screen sent_;  // what zem-serve has
  std::string out_;
  std::uint8_t buf_[wire::kMaxInputMessage];
  wire::InputBatch batch_;
  // Input read and not yet typed: it waits here while the keyboard has no
  // room, at most kHeldEvents of it, and the rest in the socket, whose flow
  // control holds zem-serve and the page back, so that nothing is lost.
  static constexpr std::size_t kHeldEvents = 16 * wire::kMaxInputMessage;
  static constexpr std::uint8_t kScanCtrl = 0x1D, kScanAlt = 0x38, kScanX = 0x2D;
  std::deque<wire::InputEvent> held_;
  bool read_alt_ = false, read_ctrl_ = false;               // held in what was read
  bool typed_alt_ = false;                                  // held in what was typed
  std::uint8_t buttons_ = 0;                                // the pointer's, as typed
  bool skip_x_release_ = false, skip_alt_release_ = false;  // of an ALT X typed at once
};

}  // namespace

Transport* serve_transport_create(char* error, std::size_t error_size) {
  const char* s = std::getenv("ZEM_SERVE_FD");
  char* end = nullptr;
  long fd = s != nullptr ? std::strtol(s, &end, 10) : -1;
  struct stat st;
  int type = 0;
  socklen_t len = sizeof type;
  if (s == nullptr || *s == 0 || *end != 0 || fd < 0 || fd > 1 << 20 ||
      fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode) ||
      getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &len) != 0 ||
      type != SOCK_SEQPACKET) {
    std::snprintf(error, error_size,
                  "no zem-serve connection (ZEM_SERVE_FD): run the program with zem-serve");
    return nullptr;
  }
  // Not for the program's own children, which would otherwise hold the
  // session open.
  fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  unsetenv("ZEM_SERVE_FD");
  return new ServeTransport(static_cast<int>(fd));
}

}  // namespace zem
