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
#include <string>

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
      pollfd p{fd_, POLLIN, 0};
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
      std::string rows;
      for (int r = 0; r < 25; ++r) {
        std::string row;
        std::size_t keep = 0;
        for (int c = 0; c < 80; ++c) {
          std::uint8_t ch = last.cells[r * 80 + c] & 0xFF;
          if (ch == 0 || ch == 0xFF) ch = ' ';
          cp437_append_utf8(ch, row);
          if (ch != ' ') keep = row.size();
        }
        if (keep > 0) rows += row.substr(0, keep) + "\n";
      }
      std::fwrite(rows.data(), 1, rows.size(), stderr);
      std::fflush(stderr);
    }
  }

 private:
  // Delivers every input message waiting; true when anything came (or the
  // connection has gone, which is news too).
  bool take_input(Keyboard& kb) {
    if (gone_) return true;
    bool any = false;
    for (;;) {
      ssize_t n = ::recv(fd_, buf_, sizeof buf_, MSG_DONTWAIT | MSG_TRUNC);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return any;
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
      std::uint64_t now = now_ns();
      for (std::size_t i = 0; i < batch_.count; ++i) {
        const wire::InputEvent& e = batch_.events[i];
        switch (e.kind) {
          case wire::InputEvent::Press:
            kb.press(e.scan, e.extended, e.cp437, now);
            break;
          case wire::InputEvent::Release:
            kb.release(e.scan, e.extended, now);
            break;
          case wire::InputEvent::Locks:
            kb.set_locks(e.locks, now);
            break;
          case wire::InputEvent::ReleaseAll:
            kb.release_all(now);
            break;
        }
      }
      any = true;
    }
  }

  void send_frame(const Frame& f) {
    if (gone_ || f.cells == nullptr) return;
    std::memcpy(screen_.cells, f.cells, sizeof screen_.cells);
    screen_.cursor_row = f.cursor_row;
    screen_.cursor_col = f.cursor_col;
    screen_.mode = static_cast<std::uint8_t>(f.video_mode == 7 ? 7 : 3);
    out_.clear();
    if (sent_once_) {
      wire::encode_frame(sent_, screen_, out_);
    } else {
      wire::encode_full(screen_, out_);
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
    sent_ = screen_;
    sent_once_ = true;
  }

  int fd_;
  bool gone_ = false;
  bool sent_once_ = false;
  wire::Screen sent_, screen_;
  std::string out_;
  std::uint8_t buf_[wire::kMaxInputMessage];
  wire::InputBatch batch_;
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
