// A stand-in program for the server tests: speaks the served console's wire
// directly on ZEM_SERVE_FD. Row 1 shows its process id (as the machine
// numbers it, from /proc, also inside a PID namespace), row 3 the
// characters typed so far (the cursor after them; Backspace takes one
// back; '!' rings the bell), row 5 the number of input messages, row 6
// the number of "release every key" events, row 7 the last pointer events
// (row,col,buttons,wheel each), row 8 how many characters had been typed
// at the last "release every key"; Esc ends it with status 3.
//   echo_program [--flood]   also change row 25 as fast as the socket takes
//   echo_program --garbage   send one malformed message first
//   echo_program --stall     a '~' typed stops its reading (row 8 says
//                            "stalled") until SIGUSR1
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zem/console/serve/wire.h"

using namespace zem;

namespace {
void text(wire::Screen& s, int row, const std::string& t) {
  for (int c = 0; c < 80; ++c)
    s.cells[row * 80 + c] = static_cast<std::uint16_t>(
        0x1F00 | (c < static_cast<int>(t.size()) ? static_cast<unsigned char>(t[c]) : ' '));
}
}  // namespace

// The process id outside any PID namespace: /proc is the machine's.
int machine_pid() {
  char buf[32] = {};
  ssize_t n = readlink("/proc/self", buf, sizeof buf - 1);
  return n > 0 ? std::atoi(buf) : getpid();
}

volatile sig_atomic_t resume_reading = 0;

int main(int argc, char** argv) {
  const char* fd_text = std::getenv("ZEM_SERVE_FD");
  if (fd_text == nullptr) return 2;
  int fd = std::atoi(fd_text);
  bool flood = argc > 1 && std::strcmp(argv[1], "--flood") == 0;
  if (argc > 1 && std::strcmp(argv[1], "--garbage") == 0) send(fd, "Z??", 3, MSG_NOSIGNAL);
  bool can_stall = argc > 1 && std::strcmp(argv[1], "--stall") == 0, stalled = false;
  struct sigaction sa {};
  sa.sa_handler = [](int) { resume_reading = 1; };
  sigaction(SIGUSR1, &sa, nullptr);
  // Blocked but while it waits to be told, so that the word is never missed.
  sigset_t usr1, waiting;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, &waiting);
  sigdelset(&waiting, SIGUSR1);
  wire::Screen sent, now;
  bool first = true;
  std::string typed, pointed;
  long messages = 0, ticks = 0, released = 0, released_at = 0;
  const int pid = machine_pid();
  for (;;) {
    text(now, 0, "echo " + std::to_string(pid));
    text(now, 2, typed);
    text(now, 4, "messages " + std::to_string(messages));
    text(now, 5, "released " + std::to_string(released));
    text(now, 6, "pointer" + pointed);
    text(now, 7, stalled ? "stalled" : "released at " + std::to_string(released_at));
    if (flood) text(now, 24, "tick " + std::to_string(ticks++));
    now.cursor_row = 2;
    now.cursor_col = static_cast<std::uint8_t>(typed.size() % 80);
    std::string out;
    if (first) {
      wire::encode_full(now, out);
    } else {
      wire::encode_frame(sent, now, out);
    }
    if (first || out.size() > 4) {
      if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) return 1;
      sent = now;
      first = false;
    }
    if (stalled) {
      // Reads nothing until told: what is sent to it waits in the socket.
      while (!resume_reading) ppoll(nullptr, 0, nullptr, &waiting);
      stalled = false;
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, flood ? 1 : -1) < 0) continue;
    if (!(p.revents & (POLLIN | POLLHUP))) continue;
    std::uint8_t buf[2048];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return 1;  // zem-serve has gone
    wire::InputBatch batch;
    if (!wire::decode_input(buf, static_cast<std::size_t>(n), batch)) return 4;
    ++messages;
    for (std::size_t i = 0; i < batch.count; ++i) {
      const wire::InputEvent& e = batch.events[i];
      if (e.kind == wire::InputEvent::ReleaseAll) {
        ++released;
        released_at = static_cast<long>(typed.size());
      }
      if (e.kind == wire::InputEvent::Pointer) {
        char m[32];
        std::snprintf(m, sizeof m, " %d,%d,%d,%d", e.row, e.col, e.buttons, e.wheel);
        pointed += m;
        if (pointed.size() > 72) pointed.erase(0, pointed.find(' ', pointed.size() - 72));
      }
      if (e.kind != wire::InputEvent::Press) continue;
      if (e.scan == 0x01) return 3;
      if (e.scan == 0x0E && !typed.empty()) typed.pop_back();
      if (e.cp437 == '!') send(fd, "B", 1, MSG_NOSIGNAL);  // the bell
      if (e.cp437 >= 0) typed += static_cast<char>(e.cp437);
      if (e.cp437 == '~' && can_stall) stalled = true;
    }
  }
}
