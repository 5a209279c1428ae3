// The terminal console: the PC screen and keyboard on the controlling
// terminal.
//
// The library writes into the cell memory of video_segment at once; the
// console shows it when the program waits (a key test, a shift poll, a key
// read, a delay), at most once per display frame. A poll that finds no key
// after the screen changed waits for the next frame, so that animation steps
// separated by key tests move at the display rate; a program that polls with
// nothing changing sleeps on the terminal between polls instead of spinning.
//
// The terminal is given back as it was on every way out: exit, the return
// from main (atexit), SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, a crash
// signal (restore, then die by the same signal), an uncaught exception; and
// while the program is suspended (SIGTSTP), after which SIGCONT redraws.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "zem/console/cp437.h"
#include "zem/screen/tty.h"
#include "zem/screen/tty_keyboard.h"
#include "zem/screen/tty_render.h"

namespace zem {
namespace {

// ==== Settings ================================================================

// One step of `delay`. The showcase paces its title, border walks and slides
// with `delay`, written for an IBM PC of its day: its compiled counting loop
// (a counter in memory, compare, jump) takes some 60-70 clocks of a 4.77 MHz
// 8088, about 13-15 us. At 15 us the showcase's title takes about 25 s and a
// slide's rest half a second, which is how it ran on such a machine.
constexpr std::uint64_t kDefaultStepNs = 15'000;
constexpr std::uint64_t kDefaultFrameHz = 60;
constexpr std::uint64_t kDefaultEscMs = 50;
// How long a poll that found nothing sleeps on the terminal, and after how
// many such polls in a row. Whatever could change the answer wakes it at
// once: input, a signal, the keyboard's own timers (a lone Esc, a stand-in
// ALT), so the length only bounds how seldom an idle program runs at all.
constexpr std::uint64_t kIdleNs = 100'000'000;
constexpr unsigned kIdlePolls = 4;
// How long start-up waits for the terminal to answer its queries.
constexpr std::uint64_t kQueryNs = 500'000'000;
// The kitty keyboard flags pushed: disambiguate (1), event types (2), all
// keys as escapes (8, which also reports the modifier keys), text (16).
constexpr int kKittyFlags = 1 | 2 | 8 | 16;

std::uint64_t env_number(const char* name, std::uint64_t def, std::uint64_t lo, std::uint64_t hi) {
  const char* s = std::getenv(name);
  if (s == nullptr || *s == 0) return def;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s, &end, 10);
  if (end == s || *end != 0) return def;
  return std::clamp<std::uint64_t>(v, lo, hi);
}

bool env_is(const char* name, const char* value) {
  const char* s = std::getenv(name);
  return s != nullptr && std::strcmp(s, value) == 0;
}

std::uint64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

// ==== Giving the terminal back ===================================================
// Everything a signal handler needs, prepared in advance: the handlers only
// write these bytes and call tcsetattr, which are safe there.

struct TtyGlobal {
  int out_fd = -1;  // the terminal, for writing
  termios saved;    // the terminal's modes before the program
  termios raw;      // the modes while it runs
  char setup[128];  // bytes that put the terminal into the program's state
  std::size_t setup_len = 0;
  char reset[128];  // bytes that undo them
  std::size_t reset_len = 0;
  volatile sig_atomic_t active = 0;   // the terminal is in the program's state
  volatile sig_atomic_t resized = 0;  // SIGWINCH or SIGCONT came: size and screen anew
  int wake[2] = {-1, -1};             // self-pipe: a signal wakes the console's wait
};
TtyGlobal g_tty;

void write_raw(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void tty_restore() {
  if (!g_tty.active) return;
  g_tty.active = 0;
  write_raw(g_tty.out_fd, g_tty.reset, g_tty.reset_len);
  tcsetattr(g_tty.out_fd, TCSADRAIN, &g_tty.saved);
}

void tty_enter() {
  if (g_tty.active) return;
  tcsetattr(g_tty.out_fd, TCSADRAIN, &g_tty.raw);
  write_raw(g_tty.out_fd, g_tty.setup, g_tty.setup_len);
  g_tty.active = 1;
}

void wake_up() {
  if (g_tty.wake[1] >= 0) {
    char c = 0;
    ssize_t r = ::write(g_tty.wake[1], &c, 1);
    (void)r;
  }
}

void on_fatal(int sig) {
  int saved_errno = errno;
  tty_restore();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered on return from the handler: the program dies by it
  errno = saved_errno;
}

void on_winch(int) {
  int saved_errno = errno;
  g_tty.resized = 1;
  wake_up();
  errno = saved_errno;
}

void on_tstp(int) {
  int saved_errno = errno;
  tty_restore();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_tstp;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &sa, nullptr);
  errno = saved_errno;
}

void on_cont(int) {
  int saved_errno = errno;
  if (g_tty.active) {
    tcsetattr(g_tty.out_fd, TCSADRAIN, &g_tty.raw);  // the shell may have changed the modes
  } else {
    tty_enter();
  }
  g_tty.resized = 1;
  wake_up();
  errno = saved_errno;
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

void append(char* buf, std::size_t& len, std::size_t cap, const char* s) {
  std::size_t n = std::strlen(s);
  if (len + n > cap) return;
  std::memcpy(buf + len, s, n);
  len += n;
}

// ==== The console ================================================================

class TtyConsole final : public Console {
 public:
  TtyConsole(int in_fd, int out_fd, bool stdout_is_screen);

  // Queries the terminal, chooses the keyboard mode and the colours, and
  // puts the terminal into the program's state.
  void start();

  Cell* video_segment(std::uint16_t segment) override {
    if (segment == kColourSegment) return colour_;
    if (segment == kMonoSegment) return mono_;
    return nullptr;
  }
  int video_mode() override { return 3; }
  void set_cursor(std::uint8_t row, std::uint8_t col) override {
    row_ = row;
    col_ = col;
  }
  void get_cursor(std::uint8_t& row, std::uint8_t& col) override {
    row = row_;
    col = col_;
  }
  std::uint16_t bios_read_key() override;
  bool bios_key_available() override;
  std::uint8_t bios_shift_flags() override;
  void write_stdout(const char* bytes, std::size_t n) override;
  [[noreturn]] void exit(int status) override;
  void delay_steps(std::uint32_t steps) override;

 protected:
  void bell() override { write_all("\a", 1); }

 private:
  void ask(const char* queries);
  void service(std::uint64_t until, bool wake);
  void poll_wait();
  void read_input(std::uint64_t now);
  void wait_input(std::uint64_t ns);
  bool dirty() { return !too_small_ && !dead_ && renderer_.changed(colour_, row_, col_); }
  void present(std::uint64_t now);
  void check_size();
  void write_all(const char* p, std::size_t n);
  void final_rows();

  int in_fd_, out_fd_;
  bool stdout_is_screen_;
  Cell colour_[kScreenCells];
  Cell mono_[kScreenCells];
  std::uint8_t row_ = 0, col_ = 0;
  TtyKeyboard keyboard_;
  TtyRenderer renderer_;
  std::string frame_;
  std::uint64_t step_ns_, frame_ns_;
  std::uint64_t last_present_ = 0;
  std::uint64_t delay_deadline_ = 0;
  unsigned idle_polls_ = 0;
  int rows_ = 25, cols_ = 80;
  bool too_small_ = false;
  bool dead_ = false;  // the terminal is gone: nothing more is written
};

TtyConsole::TtyConsole(int in_fd, int out_fd, bool stdout_is_screen)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      stdout_is_screen_(stdout_is_screen),
      keyboard_(env_number("ZEM_ESC_MS", kDefaultEscMs, 1, 5000) * 1'000'000) {
  for (int i = 0; i < kScreenCells; ++i) {
    colour_[i] = 0x0720;  // the screen a program starts on: blanks, light grey on black
    mono_[i] = 0x0720;
  }
  step_ns_ = env_number("ZEM_DELAY_STEP_NS", kDefaultStepNs, 0, 1'000'000'000);
  frame_ns_ = 1'000'000'000 / env_number("ZEM_FRAME_HZ", kDefaultFrameHz, 1, 1000);
  keyboard_.decoder().set_erase_is_bs(g_tty.saved.c_cc[VERASE] == 0x08);
  const char* colorterm = std::getenv("COLORTERM");
  bool truecolour = colorterm != nullptr && (std::strstr(colorterm, "truecolor") != nullptr ||
                                             std::strstr(colorterm, "24bit") != nullptr);
  // Terminals that draw 24-bit colour without saying so in COLORTERM:
  // xterm from patch 331 on ("XTerm(379)"), VTE from 0.36 on.
  if (const char* xterm = std::getenv("XTERM_VERSION")) {
    const char* open = std::strchr(xterm, '(');
    if (open != nullptr && std::atoi(open + 1) >= 331) truecolour = true;
  }
  if (const char* vte = std::getenv("VTE_VERSION")) {
    if (std::atoi(vte) >= 3600) truecolour = true;
  }
  if (env_is("ZEM_COLOR", "truecolor") || env_is("ZEM_COLOR", "24bit")) truecolour = true;
  if (env_is("ZEM_COLOR", "16")) truecolour = false;
  renderer_.set_truecolour(truecolour);
}

void TtyConsole::start() {
  // From the first byte on, every way out gives the terminal back: during
  // the queries that means leaving the alternate screen.
  static constexpr char kAltScreen[] = "\x1b[?1049h";
  append(g_tty.setup, g_tty.setup_len, sizeof g_tty.setup, kAltScreen);
  append(g_tty.reset, g_tty.reset_len, sizeof g_tty.reset, "\x1b[0m\x1b[?25h\x1b[?1049l");
  // Signals that end the program give the terminal back first; those the
  // program was started ignoring (nohup) stay ignored.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    install(sig, on_fatal, 0);
  }
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) install(sig, on_fatal, 0);
  install(SIGWINCH, on_winch, SA_RESTART);
  install(SIGTSTP, on_tstp, SA_RESTART);
  install(SIGCONT, on_cont, SA_RESTART);
  std::atexit(tty_restore);
  std::set_terminate([] {
    tty_restore();
    std::abort();
  });
  tty_enter();

  // The queries go out on the alternate screen, where the kitty flags will
  // live; the primary device attributes come last and end the wait.
  ask("\x1b[?u\x1b[?2026$p\x1b[?1036$p\x1b[c");
  const TtyKeyboard::Replies& rep = keyboard_.replies();
  bool kitty = rep.kitty_flags && !env_is("ZEM_KEYBOARD", "legacy");
  bool set_meta = rep.meta_escape_mode != 1;  // xterm: Alt sends ESC, unless it does already
  renderer_.set_sync(rep.sync_mode == 1 || rep.sync_mode == 2);

  char setup[sizeof g_tty.setup], reset[sizeof g_tty.reset], push[16];
  std::size_t setup_len = 0, reset_len = 0;
  std::snprintf(push, sizeof push, "\x1b[>%du", kKittyFlags);
  append(setup, setup_len, sizeof setup, kAltScreen);
  if (kitty) append(setup, setup_len, sizeof setup, push);
  if (set_meta) append(setup, setup_len, sizeof setup, "\x1b[?1036h");
  append(setup, setup_len, sizeof setup, "\x1b[?7l\x1b[3 q\x1b[?25l");
  if (kitty) append(reset, reset_len, sizeof reset, "\x1b[<u");
  append(reset, reset_len, sizeof reset, "\x1b[?2026l\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h");
  if (set_meta) append(reset, reset_len, sizeof reset, "\x1b[?1036l");
  append(reset, reset_len, sizeof reset, "\x1b[?1049l");

  // The full set-up and its undoing, with no signal in between.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  std::memcpy(g_tty.setup, setup, setup_len);
  g_tty.setup_len = setup_len;
  std::memcpy(g_tty.reset, reset, reset_len);
  g_tty.reset_len = reset_len;
  std::size_t skip = sizeof kAltScreen - 1;  // the alternate screen is on already
  write_raw(out_fd_, g_tty.setup + skip, g_tty.setup_len - skip);
  sigprocmask(SIG_SETMASK, &old, nullptr);

  // The shift flags come from the terminal only when it took the flags that
  // report modifier keys and releases (some take only part of them).
  if (kitty) {
    ask("\x1b[?u\x1b[c");
    keyboard_.set_exact_modifiers((rep.kitty_value & 10) == 10);
  }

  g_tty.resized = 1;
  check_size();
  delay_deadline_ = now_ns();
}

// ==== Waiting =====================================================================

// Sends queries that end with the primary device attributes and reads the
// replies until that one comes (or a terminal that never answers has had
// its time).
void TtyConsole::ask(const char* queries) {
  int before = keyboard_.replies().device_attrs;
  write_raw(out_fd_, queries, std::strlen(queries));
  std::uint64_t until = now_ns() + kQueryNs;
  for (;;) {
    std::uint64_t now = now_ns();
    read_input(now);
    keyboard_.process(now);
    if (keyboard_.replies().device_attrs > before || now >= until) return;
    wait_input(until - now);
  }
}

void TtyConsole::read_input(std::uint64_t now) {
  std::uint8_t buf[512];
  while (keyboard_.input_room() > 0) {
    std::size_t want = std::min(sizeof buf, keyboard_.input_room());
    ssize_t n = ::read(in_fd_, buf, want);
    if (n > 0) {
      keyboard_.input(buf, static_cast<std::size_t>(n), now);
      if (static_cast<std::size_t>(n) < want) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of file or an error: the terminal has hung up, and no key
    // will ever come. The program ends as on a hang-up.
    dead_ = true;
    raise(SIGHUP);
    tty_restore();
    std::exit(1);
  }
}

void TtyConsole::wait_input(std::uint64_t ns) {
  pollfd fds[2] = {{in_fd_, POLLIN, 0}, {g_tty.wake[0], POLLIN, 0}};
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  // While the key buffer is full the terminal is not read: wait for time only.
  nfds_t n = keyboard_.input_room() > 0 ? 2 : 1;
  pollfd* first = keyboard_.input_room() > 0 ? fds : fds + 1;
  ppoll(first, n, &ts, nullptr);
  if (fds[1].revents & POLLIN) {
    char drain[64];
    while (::read(g_tty.wake[0], drain, sizeof drain) > 0) {
    }
  }
}

void TtyConsole::service(std::uint64_t until, bool wake) {
  std::uint64_t gen = keyboard_.generation();
  for (;;) {
    std::uint64_t now = now_ns();
    check_size();
    read_input(now);
    keyboard_.process(now);
    if (int sig = keyboard_.take_signal()) raise(sig);
    if (now >= last_present_ + frame_ns_ && dirty()) present(now);
    if (wake && keyboard_.generation() != gen) return;
    if (now >= until) return;
    std::uint64_t t = until;
    if (!too_small_ && now < last_present_ + frame_ns_ && dirty())
      t = std::min(t, last_present_ + frame_ns_);
    std::uint64_t kd = keyboard_.deadline();
    if (kd > now) t = std::min(t, kd);
    wait_input(t - now);
  }
}

// A key test or a shift poll: shows a changed screen at the next frame,
// sleeps briefly when polls keep finding nothing.
void TtyConsole::poll_wait() {
  std::uint64_t gen = keyboard_.generation();
  service(now_ns(), false);
  if (dirty()) {
    idle_polls_ = 0;
    service(last_present_ + frame_ns_, true);
  } else if (keyboard_.generation() != gen || keyboard_.alt_pending()) {
    idle_polls_ = 0;
  } else if (++idle_polls_ > kIdlePolls) {
    service(now_ns() + kIdleNs, true);
  }
  delay_deadline_ = now_ns();
}

bool TtyConsole::bios_key_available() {
  std::uint64_t now = now_ns();
  service(now, false);
  if (keyboard_.key_available(now_ns())) return true;
  poll_wait();
  return keyboard_.key_available(now_ns());
}

std::uint8_t TtyConsole::bios_shift_flags() {
  poll_wait();
  return keyboard_.shift_flags(now_ns());
}

std::uint16_t TtyConsole::bios_read_key() {
  for (;;) {
    service(now_ns(), false);
    std::uint64_t now = now_ns();
    if (keyboard_.key_available(now)) {
      idle_polls_ = 0;
      delay_deadline_ = now;
      return keyboard_.read_key(now);
    }
    service(now + 1'000'000'000, true);
  }
}

void TtyConsole::delay_steps(std::uint32_t steps) {
  std::uint64_t now = now_ns();
  // Delays follow one another on a common clock, so the time spent drawing
  // between them is not added to them; but no more than a frame is made up.
  std::uint64_t floor = now > frame_ns_ ? now - frame_ns_ : 0;
  delay_deadline_ = std::max(delay_deadline_, floor) + static_cast<std::uint64_t>(steps) * step_ns_;
  idle_polls_ = 0;
  service(delay_deadline_, false);
}

// ==== Output ========================================================================

void TtyConsole::write_all(const char* p, std::size_t n) {
  if (dead_) return;
  while (n > 0) {
    ssize_t w = ::write(out_fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      dead_ = true;
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void TtyConsole::present(std::uint64_t now) {
  frame_.clear();
  renderer_.render(colour_, row_, col_, frame_);
  write_all(frame_.data(), frame_.size());
  last_present_ = now;
  idle_polls_ = 0;
}

void TtyConsole::check_size() {
  if (!g_tty.resized) return;
  g_tty.resized = 0;
  winsize ws;
  std::memset(&ws, 0, sizeof ws);
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    rows_ = ws.ws_row;
    cols_ = ws.ws_col;
  }
  // Any change of size redraws everything: terminals rewrap or leave stale
  // cells around the 80 x 25 screen.
  renderer_.invalidate();
  too_small_ = rows_ < 25 || cols_ < 80;
  if (too_small_) {
    char text[96];
    int n = std::snprintf(text, sizeof text, "Please make the terminal at least 80x25 (now %dx%d).",
                          cols_, rows_);
    // Wrapped at blanks to the terminal's width, so the sizes stay readable.
    std::string s = "\x1b[0m\x1b[2J\x1b[H\x1b[?25l";
    std::string line;
    int lines = 0;
    auto flush = [&] {
      if (line.empty() || lines >= rows_) return;
      if (lines++ > 0) s += "\r\n";
      s += line.substr(0, static_cast<std::size_t>(cols_));
      line.clear();
    };
    std::string word;
    for (int i = 0; i <= std::max(n, 0); ++i) {
      char ch = i < n ? text[i] : ' ';
      if (ch != ' ') {
        word += ch;
        continue;
      }
      if (word.empty()) continue;
      if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > cols_) flush();
      if (!line.empty()) line += ' ';
      line += word;
      word.clear();
    }
    flush();
    write_all(s.data(), s.size());
  }
  last_present_ = 0;  // show the screen at the next wait
}

void TtyConsole::write_stdout(const char* bytes, std::size_t n) {
  if (stdout_is_screen_) {
    tty_write(bytes, n);
    return;
  }
  write_raw(STDOUT_FILENO, bytes, n);
}

// What the program leaves on its screen stays readable: its non-blank rows
// as plain text on the terminal's normal screen.
void TtyConsole::final_rows() {
  std::string s;
  for (int r = 0; r < 25; ++r) {
    std::string row;
    std::size_t keep = 0;
    for (int c = 0; c < 80; ++c) {
      std::uint8_t ch = colour_[r * 80 + c] & 0xFF;
      if (ch == 0 || ch == 0xFF) ch = ' ';
      cp437_append_utf8(ch, row);
      if (ch != ' ') keep = row.size();
    }
    if (keep == 0) continue;
    s.append(row, 0, keep);
    s += '\n';
  }
  write_all(s.data(), s.size());
}

void TtyConsole::exit(int status) {
  tty_restore();
  if (keyboard_.exact_modifiers()) {
    // The releases of the keys that ended the program may be on their way,
    // sent before the terminal read that it should stop sending them: they
    // are not for the shell.
    timespec pause{0, 30'000'000};
    nanosleep(&pause, nullptr);
    tcflush(out_fd_, TCIFLUSH);
  }
  // The Linux console has no alternate screen: the program's screen is
  // still there, and goes before its rows are written.
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strncmp(term, "linux", 5) == 0) write_all("\x1b[H\x1b[2J", 7);
  final_rows();
  std::exit(status);
}

}  // namespace

Console* tty_console_create() {
  static TtyConsole* made = nullptr;
  if (made != nullptr) return made;
  int in_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (in_fd < 0) return nullptr;
  int out_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (out_fd < 0 || tcgetattr(out_fd, &g_tty.saved) != 0) {
    ::close(in_fd);
    if (out_fd >= 0) ::close(out_fd);
    return nullptr;
  }
  if (pipe2(g_tty.wake, O_NONBLOCK | O_CLOEXEC) != 0) g_tty.wake[0] = g_tty.wake[1] = -1;
  g_tty.out_fd = out_fd;
  termios raw = g_tty.saved;
  raw.c_iflag &= static_cast<tcflag_t>(
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | INPCK));
  raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
  raw.c_lflag &= static_cast<tcflag_t>(
      ~(ECHO | ECHONL | ICANON | IEXTEN));  // ISIG stays: Ctrl+C ends the program
  raw.c_cflag = static_cast<tcflag_t>((raw.c_cflag & ~(CSIZE | PARENB)) | CS8);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_tty.raw = raw;

  // Standard output is the screen when it is this process's controlling
  // terminal (the one out_fd opened as /dev/tty, whose own device number is
  // /dev/tty's, not the terminal's); else its bytes go to the file or pipe
  // it is.
  pid_t sid = getsid(0);
  bool screen = isatty(STDOUT_FILENO) && sid != -1 && tcgetsid(STDOUT_FILENO) == sid;
  static TtyConsole console(in_fd, out_fd, screen);
  console.start();
  made = &console;
  return made;
}

}  // namespace zem
