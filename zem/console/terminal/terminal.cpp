// The terminal back end: the PC screen and keyboard on the controlling
// terminal, a transport under the shared PC (zem/console/pc.h).
//
// Frames become bytes through the renderer; the terminal's input becomes
// typed events of the PC keyboard through the decoder (TerminalKeys). The
// terminal is read whenever the PC waits, whatever the program does with
// the keys, so the shift flags always follow the input.
//
// The terminal is given back as it was on every way out: exit, the return
// from main (atexit), an uncaught exception, every signal whose default
// action ends the process (restore, then die by the same signal), and
// while the program is suspended (SIGTSTP), after which SIGCONT redraws.
// A handler the application had installed before start-up stays: the
// terminal is given back, then that handler runs; when it returns the
// program goes on and takes the terminal again. A signal ignored at start
// stays ignored. zem_leave_console() gives the terminal back for good.
#include "zem/console/terminal/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "zem/console/pc.h"
#include "zem/console/settings.h"
#include "zem/console/terminal/keys.h"
#include "zem/console/terminal/render.h"
#include "zem/zem.h"

namespace zem {
namespace {

// ==== Settings ================================================================

// One step of `delay`. The showcase paces its title, border walks and slides
// with `delay`, written for an IBM PC of its day: its compiled counting loop
// (a counter in memory, compare, jump) takes some 60-70 clocks of a 4.77 MHz
// 8088, about 13-15 us. At 15 us the showcase's title, menu tour and slide
// show title take about 29 s and a slide about 2.3 s, which is how it ran
// on such a machine.
constexpr std::uint64_t kDefaultStepNs = 15'000;
constexpr std::uint64_t kDefaultFrameHz = 60;
constexpr std::uint64_t kDefaultEscMs = 50;
// How long the exit waits for the keys still held to be released (on a
// terminal that reports releases), so that their reports do not reach the
// shell.
constexpr std::uint64_t kReleaseWaitNs = 1'000'000'000;
// Input read and not yet typed (see TerminalTransport::pending_): at most
// this much is held; the rest waits in the terminal.
constexpr std::size_t kPendingBytes = 64 * 1024;
// Input is typed into the keyboard while it has room, a slice at a time.
constexpr std::size_t kSlice = 16;
// How long start-up waits for the terminal to answer its queries.
constexpr std::uint64_t kQueryNs = 500'000'000;
// The kitty keyboard flags pushed: disambiguate (1), event types (2), all
// keys as escapes (8, which also reports the modifier keys), text (16).
constexpr int kKittyFlags = 1 | 2 | 8 | 16;

bool env_is(const char* name, const char* value) {
  const char* s = std::getenv(name);
  return s != nullptr && std::strcmp(s, value) == 0;
}

std::uint64_t now_ns() { return monotonic_ns(); }

// The characters the terminal draws, as the locale tells (LC_ALL, LC_CTYPE,
// LANG): UTF-8, ISO 8859-1, or else ASCII, which every set has. The
// program's own locale is left as it is.
TtyCharset locale_charset() {
  std::string codeset;
  if (locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
    codeset = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
  } else {
    // A locale not installed here: its name says what the terminal is set
    // for ("en_US.ISO-8859-1", "de_DE.utf8@euro").
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* name = std::getenv(var);
      if (name == nullptr || *name == 0) continue;
      if (const char* dot = std::strchr(name, '.'))
        codeset.assign(dot + 1, std::strcspn(dot + 1, "@"));
      break;
    }
  }
  std::string id;
  for (char c : codeset) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      id += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (id == "UTF8") return TtyCharset::Utf8;
  if (id == "ISO88591" || id == "LATIN1") return TtyCharset::Latin1;
  return TtyCharset::Ascii;
}

[[noreturn]] void refuse(const char* why) {
  std::fprintf(stderr, "zem: %s\n", why);
  std::exit(1);
}

// ==== Giving the terminal back ===================================================
// Everything a signal handler needs, prepared in advance: the handlers only
// write these bytes and call tcsetattr, which are safe there.

struct TtyGlobal {
  int out_fd = -1;  // the terminal, for writing
  termios saved;    // the terminal's modes before the program
  termios raw;      // the modes while it runs
  char setup[192];  // bytes that put the terminal into the program's state
  std::size_t setup_len = 0;
  char reset[128];  // bytes that undo them
  std::size_t reset_len = 0;
  volatile sig_atomic_t active = 0;     // the terminal is in the program's state
  volatile sig_atomic_t resized = 0;    // SIGWINCH or SIGCONT came: size and screen anew
  volatile sig_atomic_t continued = 0;  // SIGCONT came
  volatile sig_atomic_t left = 0;       // zem_leave_console(): the terminal is not taken again
  int wake[2] = {-1, -1};               // self-pipe: a signal wakes the console's wait
  // What each signal did before start-up: the application's handler is
  // called from the console's.
  struct sigaction before[NSIG];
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
  if (g_tty.active || g_tty.left) return;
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

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

// Calls the handler the application had installed for `sig` before
// start-up, as the kernel would have called it.
void call_before(int sig, siginfo_t* info, void* ctx) {
  const struct sigaction& app = g_tty.before[sig];
  if (app.sa_flags & SA_SIGINFO)
    app.sa_sigaction(sig, info, ctx);
  else
    app.sa_handler(sig);
}

bool app_handles(int sig) {
  const struct sigaction& app = g_tty.before[sig];
  return (app.sa_flags & SA_SIGINFO) ? app.sa_sigaction != nullptr
                                     : app.sa_handler != SIG_DFL && app.sa_handler != SIG_IGN;
}

// Faults of the program's own (a bad address, an illegal instruction) end
// it even when their signal is ignored: the terminal goes back first. Sent
// by a process, such a signal is ignored as it was.
bool is_fault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP ||
         sig == SIGSYS;
}

// Every signal whose default action ends the process (SIGTSTP too, when
// the application has a handler for it): the terminal goes back, then the
// application's handler runs, or the program dies by the signal.
void on_ending(int sig, siginfo_t* info, void* ctx) {
  int saved_errno = errno;
  const struct sigaction& app = g_tty.before[sig];
  if (!(app.sa_flags & SA_SIGINFO) && app.sa_handler == SIG_IGN &&
      (info == nullptr || info->si_code <= 0)) {
    errno = saved_errno;  // sent, not a fault: ignored as before start-up
    return;
  }
  bool had = g_tty.active;
  tty_restore();
  if (!app_handles(sig)) {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);  // delivered on return from the handler: the program dies by it
    errno = saved_errno;
    return;
  }
  call_before(sig, info, ctx);
  // The handler returned: the program goes on, in its own screen again.
  if (had) {
    tty_enter();
    g_tty.resized = 1;
    wake_up();
  }
  errno = saved_errno;
}

// The console's handler for `sig`, with the application's mask and flags
// when it had a handler of its own.
void install_ending(int sig) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_ending;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;
  if (app_handles(sig)) {
    sa.sa_mask = g_tty.before[sig].sa_mask;
    sa.sa_flags |= g_tty.before[sig].sa_flags;
  }
  sigaction(sig, &sa, nullptr);
}

void on_winch(int sig, siginfo_t* info, void* ctx) {
  int saved_errno = errno;
  g_tty.resized = 1;
  wake_up();
  if (app_handles(sig)) call_before(sig, info, ctx);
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
  g_tty.continued = 0;
  raise(SIGTSTP);  // stops here until SIGCONT
  if (!g_tty.continued) {
    // Nothing stopped the program: the kernel discards the stop of an
    // orphaned process group (a program started as a terminal's or a tmux
    // pane's own command), and no shell would take the terminal over. The
    // program goes on in its own screen and modes.
    tty_enter();
    g_tty.resized = 1;
    wake_up();
  }
  install(SIGTSTP, on_tstp, SA_RESTART);
  errno = saved_errno;
}

void on_cont(int sig, siginfo_t* info, void* ctx) {
  int saved_errno = errno;
  g_tty.continued = 1;
  if (g_tty.active) {
    tcsetattr(g_tty.out_fd, TCSADRAIN, &g_tty.raw);  // the shell may have changed the modes
  } else {
    tty_enter();
  }
  g_tty.resized = 1;
  wake_up();
  if (app_handles(sig)) call_before(sig, info, ctx);
  errno = saved_errno;
}

// The signals whose default action ends the process, the real-time ones
// included (those from SIGRTMIN on; the C library keeps the ones below).
template <typename F>
void for_each_ending(F f) {
  static constexpr int kEnding[] = {
      SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
      SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
#ifdef SIGPWR
      SIGPWR,
#endif
  };
  for (int sig : kEnding) f(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

// Installs the console's handlers, keeping what each signal did before.
void install_handlers() {
  for_each_ending([](int sig) {
    if (sigaction(sig, nullptr, &g_tty.before[sig]) != 0) return;
    bool ignored =
        !(g_tty.before[sig].sa_flags & SA_SIGINFO) && g_tty.before[sig].sa_handler == SIG_IGN;
    if (ignored && !is_fault(sig)) return;  // ignored at start (nohup): stays ignored
    install_ending(sig);
  });
  for (int sig : {SIGWINCH, SIGCONT, SIGTSTP}) sigaction(sig, nullptr, &g_tty.before[sig]);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sa.sa_sigaction = on_winch;
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_sigaction = on_cont;
  sigaction(SIGCONT, &sa, nullptr);
  // Ctrl+Z: the program's own handler, or none (ignored), or the console's
  // suspend.
  if (app_handles(SIGTSTP))
    install_ending(SIGTSTP);
  else if (g_tty.before[SIGTSTP].sa_handler != SIG_IGN)
    install(SIGTSTP, on_tstp, SA_RESTART);
}

void append(char* buf, std::size_t& len, std::size_t cap, const char* s) {
  std::size_t n = std::strlen(s);
  if (len + n > cap) return;
  std::memcpy(buf + len, s, n);
  len += n;
}

// ==== The transport ================================================================

class TerminalTransport final : public Transport {
 public:
  TerminalTransport(int in_fd, int out_fd, Keyboard& kb);

  // Queries the terminal, chooses the keyboard mode and the colours, and
  // puts the terminal into the program's state.
  void start();

  std::uint64_t now_ns() override { return zem::now_ns(); }
  std::uint64_t frame_ns() const override { return frame_ns_; }
  void wait(Keyboard& kb, std::uint64_t deadline_ns) override;
  void show(const Frame& f) override;
  void bell() override { write_all("\a", 1); }
  void leave(int status, const Frame& last) override;

  std::uint64_t step_ns() const { return step_ns_; }

 private:
  void ask(const char* queries);
  void read_input(std::uint64_t now);
  void take(const std::uint8_t* bytes, std::size_t n, std::uint64_t now);
  void watch(const TtyEvent& e, std::uint64_t now);
  bool may_type() const;
  void type_pending();
  void tick(std::uint64_t now);
  std::uint64_t input_deadline() const;
  void sleep_on_input(std::uint64_t ns);
  void check_size();
  void draw();
  void write_all(const char* p, std::size_t n);
  void final_rows(const Frame& last);

  int in_fd_, out_fd_;
  // The keyboard input is typed into (the one every wait is handed): kept
  // from the start, as keys come in during the start-up queries and while
  // leave() waits for the last releases too.
  Keyboard& kb_;
  TerminalKeys keys_;
  // Input read from the terminal and not yet typed: held while the terminal
  // is too small, or while the keyboard has its fill waiting. The terminal is
  // read only while this has room, so that its own flow control holds the
  // rest back and nothing is lost. What comes is watched at once for ALT X
  // and, where the terminal sends them as keys, Ctrl+C, Ctrl+Z and Ctrl+\,
  // which never wait behind it.
  struct Chunk {
    std::uint64_t t;  // when it was read: typed with its own time
    std::string bytes;
    // Its first byte may have been waiting in the terminal behind the last
    // byte before it: the read before stopped for want of room, not because
    // the terminal had no more. A sequence cut there is one sequence.
    bool follows = false;
  };
  std::deque<Chunk> pending_;
  std::size_t front_taken_ = 0;     // bytes of pending_.front() typed already
  std::uint64_t read_ = 0;          // bytes read so far
  std::uint64_t typed_ = 0;         // bytes typed so far
  bool held_back_ = false;          // the last read stopped with the pending input full
  TtyDecoder watcher_;              // decodes what is read, for the watch
  std::uint64_t watched_from_ = 0;  // where the sequence the watcher is in began
  std::vector<TtyEvent> watched_;
  TtyRenderer renderer_;  // keeps the screen the terminal shows, to draw again after a resize
  std::string bytes_;
  std::uint8_t row_ = 0xFF, col_ = 0xFF;
  bool have_frame_ = false;
  std::uint64_t step_ns_, frame_ns_;
  int rows_ = 25, cols_ = 80;
  bool too_small_ = false;  // input is held until it fits
  bool leaving_ = false;
  bool dead_ = false;  // the terminal is gone: nothing more is written
  TtyCharset charset_;
  char cursor_back_[16] = "\x1b[0 q";  // gives the cursor shape back
};

TerminalTransport::TerminalTransport(int in_fd, int out_fd, Keyboard& kb)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      kb_(kb),
      keys_(kb, setting_number("ZEM_ESC_MS", kDefaultEscMs, 1, 5000) * 1'000'000),
      watcher_(setting_number("ZEM_ESC_MS", kDefaultEscMs, 1, 5000) * 1'000'000) {
  step_ns_ = setting_number("ZEM_DELAY_STEP_NS", kDefaultStepNs, 0, 1'000'000'000);
  frame_ns_ = 1'000'000'000 / setting_number("ZEM_FRAME_HZ", kDefaultFrameHz, 1, 1000);
  charset_ = locale_charset();
  renderer_.set_charset(charset_);
  for (TtyDecoder* d : {&keys_.decoder(), &watcher_}) {
    d->set_erase_is_bs(g_tty.saved.c_cc[VERASE] == 0x08);
    d->set_latin1(charset_ == TtyCharset::Latin1);
  }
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

void TerminalTransport::start() {
  // From the first byte on, every way out gives the terminal back: during
  // the queries that means leaving the alternate screen.
  static constexpr char kAltScreen[] = "\x1b[?1049h";
  append(g_tty.setup, g_tty.setup_len, sizeof g_tty.setup, kAltScreen);
  append(g_tty.reset, g_tty.reset_len, sizeof g_tty.reset, "\x1b[0m\x1b[?25h\x1b[?1049l");
  install_handlers();
  std::atexit(tty_restore);
  std::set_terminate([] {
    tty_restore();
    std::abort();
  });
  tty_enter();

  // The queries go out on the alternate screen, where the kitty flags will
  // live; the primary device attributes come last and end the wait. The
  // cursor style is asked first (DECRQSS), to be given back at the end.
  ask("\x1bP$q q\x1b\\\x1b[?u\x1b[?2026$p\x1b[?1036$p\x1b[c");
  const TerminalKeys::Replies& rep = keys_.replies();
  bool kitty = rep.kitty_flags && !env_is("ZEM_KEYBOARD", "legacy");
  bool set_meta = rep.meta_escape_mode != 1;  // xterm: Alt sends ESC, unless it does already
  renderer_.set_sync(rep.sync_mode == 1 || rep.sync_mode == 2);
  if (rep.cursor_style >= 0 && rep.cursor_style <= 6)
    std::snprintf(cursor_back_, sizeof cursor_back_, "\x1b[%d q", rep.cursor_style);

  char setup[sizeof g_tty.setup], reset[sizeof g_tty.reset], push[16];
  std::size_t setup_len = 0, reset_len = 0;
  std::snprintf(push, sizeof push, "\x1b[>%du", kKittyFlags);
  append(setup, setup_len, sizeof setup, kAltScreen);
  if (kitty) append(setup, setup_len, sizeof setup, push);
  if (set_meta) append(setup, setup_len, sizeof setup, "\x1b[?1036h");
  append(setup, setup_len, sizeof setup, "\x1b[?7l\x1b[3 q\x1b[?25l");
  // Mouse reports an earlier program left on would come as keys. Ours are
  // SGR reports (1006) of the buttons and of moves with a button held
  // (1002); ZEM_MOUSE=0 leaves the mouse to the terminal (its selection).
  append(setup, setup_len, sizeof setup, "\x1b[?9;1000;1001;1002;1003;1005;1006;1015;1016l");
  const bool mouse = !env_is("ZEM_MOUSE", "0");
  if (mouse) append(setup, setup_len, sizeof setup, "\x1b[?1002;1006h");
  if (mouse) append(reset, reset_len, sizeof reset, "\x1b[?1002;1006l");
  if (kitty) append(reset, reset_len, sizeof reset, "\x1b[<u");
  append(reset, reset_len, sizeof reset, "\x1b[?2026l\x1b[0m\x1b[?7h");
  if (charset_ != TtyCharset::Utf8) append(reset, reset_len, sizeof reset, "\x1b(B");
  append(reset, reset_len, sizeof reset, cursor_back_);
  append(reset, reset_len, sizeof reset, "\x1b[?25h");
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
    keys_.set_exact_modifiers((rep.kitty_value & 10) == 10);
  }

  // What was typed before start-up goes, with what the terminal holds back.
  tcflush(in_fd_, TCIFLUSH);
  pending_.clear();
  front_taken_ = 0;
  typed_ = read_;

  g_tty.resized = 1;
  check_size();
}

// Sends queries that end with the primary device attributes and reads the
// replies until that one comes (or a terminal that never answers has had
// its time). Keys typed meanwhile go to the keyboard, to be discarded at
// start-up.
void TerminalTransport::ask(const char* queries) {
  keys_.set_asking(true);
  keys_.decoder().set_replies(true);
  watcher_.set_replies(true);
  int before = keys_.replies().device_attrs;
  write_raw(out_fd_, queries, std::strlen(queries));
  std::uint64_t until = zem::now_ns() + kQueryNs;
  for (;;) {
    std::uint64_t now = zem::now_ns();
    read_input(now);
    tick(now);
    if (keys_.replies().device_attrs > before || now >= until) break;
    sleep_on_input(until - now);
  }
  keys_.set_asking(false);
  keys_.decoder().set_replies(false);
  watcher_.set_replies(false);
}

// Reads until the terminal has nothing more or the pending input is full.
// Only a read that found nothing tells that the terminal had no more: a
// short read may leave bytes behind (a pseudo-terminal hands over a few
// kilobytes at a time).
void TerminalTransport::read_input(std::uint64_t now) {
  type_pending();
  std::uint8_t buf[4096];
  for (;;) {
    if (read_ - typed_ >= kPendingBytes) {
      held_back_ = true;
      return;
    }
    std::size_t room = std::min<std::size_t>(sizeof buf, kPendingBytes - (read_ - typed_));
    ssize_t n = ::read(in_fd_, buf, room);
    if (n > 0) {
      take(buf, static_cast<std::size_t>(n), now);
      type_pending();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      held_back_ = false;
      return;
    }
    // End of file or an error: the terminal has hung up, and no key
    // will ever come. The program ends as on a hang-up.
    dead_ = true;
    raise(SIGHUP);
    tty_restore();
    std::exit(1);
  }
}

// Puts what was read behind what is pending, watching it.
// Bytes that waited in the terminal while it was held back follow the last
// byte read without a pause: the time the program did not read is not the
// terminal's, and ends no sequence (ESC x is still ALT X).
void TerminalTransport::take(const std::uint8_t* bytes, std::size_t n, std::uint64_t now) {
  const bool follows = std::exchange(held_back_, false);
  watched_.clear();
  if (follows)
    watcher_.resume(now);
  else
    watcher_.tick(now, watched_);  // a lone Esc: over
  if (pending_.empty() || pending_.back().t != now) pending_.push_back({now, {}, follows});
  for (std::size_t i = 0; i < n; ++i) {
    if (watcher_.idle()) watched_from_ = read_;
    pending_.back().bytes += static_cast<char>(bytes[i]);
    ++read_;
    watched_.clear();
    watcher_.feed(bytes[i], now, watched_);
    for (const TtyEvent& e : watched_) watch(e, now);
  }
}

// ALT X, or a signal key, that would wait behind pending input: its bytes
// (the last read) leave the queue, and it acts at once.
void TerminalTransport::watch(const TtyEvent& e, std::uint64_t now) {
  if (e.kind != TtyEvent::KeyPress) return;
  const int sig = keys_.exact_modifiers() ? tty_signal_of(e) : 0;
  if (sig == 0 && !tty_alt_x(e)) return;
  // It flows now, and behind no more than the keys a keyboard takes ahead.
  const bool behind_few = kb_.few_waiting();
  if (behind_few && (watched_from_ < typed_ || (watched_from_ == typed_ && may_type()))) return;
  if (watched_from_ < typed_) return;  // typed already, behind many: it is where it is
  std::uint64_t cut = read_ - watched_from_;
  while (cut > 0) {
    Chunk& c = pending_.back();
    std::size_t keep = pending_.size() == 1 ? front_taken_ : 0;
    std::size_t k = std::min<std::size_t>(cut, c.bytes.size() - keep);
    c.bytes.resize(c.bytes.size() - k);
    read_ -= k;
    cut -= k;
    if (c.bytes.size() == keep && pending_.size() > 1) pending_.pop_back();
  }
  if (sig != 0)
    raise(sig);
  else
    kb_.stroke_ahead(ZEM_SCAN_X, false, -1, ZEM_ALT, now);
}

bool TerminalTransport::may_type() const { return leaving_ || (!too_small_ && kb_.has_room()); }

// Types pending input while the keyboard takes it.
void TerminalTransport::type_pending() {
  while (!pending_.empty() && may_type()) {
    Chunk& c = pending_.front();
    if (front_taken_ == 0 && c.follows) keys_.resume(c.t);
    std::size_t n = std::min(kSlice, c.bytes.size() - front_taken_);
    keys_.input(reinterpret_cast<const std::uint8_t*>(c.bytes.data()) + front_taken_, n, c.t);
    front_taken_ += n;
    typed_ += n;
    if (front_taken_ == c.bytes.size()) {
      pending_.pop_front();
      front_taken_ = 0;
    }
  }
}

// The decoder's timer runs only once it has had all that was read: a lone
// Esc is told by the time the next byte came.
void TerminalTransport::tick(std::uint64_t now) {
  if (pending_.empty()) keys_.tick(now);
}

std::uint64_t TerminalTransport::input_deadline() const {
  return pending_.empty() ? keys_.deadline() : UINT64_MAX;
}

void TerminalTransport::sleep_on_input(std::uint64_t ns) {
  // With the pending input full the terminal waits: only a signal (a
  // resize) or the time wakes.
  int in = read_ - typed_ < kPendingBytes ? in_fd_ : -1;
  pollfd fds[2] = {{in, POLLIN, 0}, {g_tty.wake[0], POLLIN, 0}};
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  ppoll(fds, g_tty.wake[0] >= 0 ? 2 : 1, &ts, nullptr);
  if (fds[1].revents & POLLIN) {
    char drain[64];
    while (::read(g_tty.wake[0], drain, sizeof drain) > 0) {
    }
  }
}

void TerminalTransport::wait(Keyboard&, std::uint64_t deadline_ns) {
  for (bool first = true;; first = false) {
    std::uint64_t now = zem::now_ns();
    check_size();
    read_input(now);
    tick(now);
    if (int sig = keys_.take_signal()) raise(sig);
    if (!first || now >= deadline_ns) return;
    std::uint64_t t = std::min(deadline_ns, input_deadline());
    if (t > now) sleep_on_input(t - now);
  }
}

// ==== Output ==========================================================================

void TerminalTransport::write_all(const char* p, std::size_t n) {
  if (dead_ || g_tty.left) return;  // after zem_leave_console() nothing is drawn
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

void TerminalTransport::show(const Frame& f) {
  renderer_.set_mono(f.video_mode == 7);
  row_ = f.cursor_row;
  col_ = f.cursor_col;
  have_frame_ = true;
  if (too_small_ || dead_) {
    renderer_.keep(f.cells, f.runs, f.run_count);  // drawn once the terminal fits again
    return;
  }
  bytes_.clear();
  renderer_.render(f.cells, f.runs, f.run_count, row_, col_, bytes_);
  write_all(bytes_.data(), bytes_.size());
}

// Draws again what the renderer keeps (after a change of size).
void TerminalTransport::draw() {
  if (too_small_ || dead_ || !have_frame_) return;
  bytes_.clear();
  renderer_.redraw(row_, col_, bytes_);
  write_all(bytes_.data(), bytes_.size());
}

void TerminalTransport::check_size() {
  if (!g_tty.resized) return;
  g_tty.resized = 0;
  winsize ws;
  std::memset(&ws, 0, sizeof ws);
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    rows_ = ws.ws_row;
    cols_ = ws.ws_col;
  }
  renderer_.set_columns(cols_);
  // Any change of size redraws everything: terminals rewrap or leave stale
  // cells around the 80 x 25 screen.
  renderer_.invalidate();
  too_small_ = rows_ < 25 || cols_ < 80;
  if (!too_small_) {
    draw();
    return;
  }
  // The sizes and the way out, wrapped at blanks to the terminal: the
  // longest of these texts that fits. "ALT\1X" is not broken.
  char texts[3][112];
  std::snprintf(texts[0], sizeof texts[0],
                "Please make the terminal at least 80x25 (it is %dx%d now), or press ALT\1X to "
                "leave.",
                cols_, rows_);
  std::snprintf(texts[1], sizeof texts[1], "Needs 80x25, now %dx%d. ALT\1X leaves.", cols_, rows_);
  std::snprintf(texts[2], sizeof texts[2], "80x25 > %dx%d ALT\1X", cols_, rows_);
  std::vector<std::string> lines;
  for (const char* text : texts) {
    lines.clear();
    bool fits = true;
    std::string line, word;
    for (const char* p = text;; ++p) {
      if (*p != ' ' && *p != 0) {
        word += *p;
        continue;
      }
      if (static_cast<int>(word.size()) > cols_) fits = false;
      if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > cols_) {
        lines.push_back(line);
        line.clear();
      }
      if (!line.empty()) line += ' ';
      line += word;
      word.clear();
      if (*p == 0) break;
    }
    lines.push_back(line);
    if (fits && static_cast<int>(lines.size()) <= rows_) break;
  }
  std::string s = "\x1b[0m\x1b[2J\x1b[H\x1b[?25l";
  for (int i = 0; i < static_cast<int>(lines.size()) && i < rows_; ++i) {
    if (i > 0) s += "\r\n";
    std::string line =
        lines[static_cast<std::size_t>(i)].substr(0, static_cast<std::size_t>(cols_));
    std::replace(line.begin(), line.end(), '\1', ' ');
    s += line;
  }
  write_all(s.data(), s.size());
}

// What the program leaves on its screen stays readable: its non-blank rows
// as plain text on the terminal's normal screen.
void TerminalTransport::final_rows(const Frame& last) {
  std::string s;
  bool dec = false;
  for (int r = 0; r < 25; ++r) {
    std::string row;
    std::size_t keep = 0;
    bool row_dec = dec, kept_dec = dec;
    for (int c = 0; c < 80; ++c) {
      std::uint8_t ch = last.cells[r * 80 + c] & 0xFF;
      if (ch == 0 || ch == 0xFF) ch = ' ';
      tty_append_glyph(charset_, ch, row, row_dec);
      if (ch != ' ') {
        keep = row.size();
        kept_dec = row_dec;
      }
    }
    if (keep == 0) continue;
    s.append(row, 0, keep);
    dec = kept_dec;
    s += '\n';
  }
  if (dec) s += "\x1b(B";
  write_all(s.data(), s.size());
}

void TerminalTransport::leave(int, const Frame& last) {
  leaving_ = true;  // all that was read reaches the decoder: the releases in it too
  if (keys_.exact_modifiers() && g_tty.active && !dead_) {
    // The releases of the keys that ended the program are on their way:
    // wait for them (a while at most) while the terminal still reports in
    // the program's form, so that none reaches the shell.
    std::uint64_t until = zem::now_ns() + kReleaseWaitNs;
    for (;;) {
      std::uint64_t now = zem::now_ns();
      read_input(now);
      tick(now);
      if (!keys_.keys_down() || now >= until) break;
      sleep_on_input(until - now);
    }
  }
  tty_restore();
  if (keys_.exact_modifiers()) {
    // Reports sent before the terminal read that it should stop sending
    // them are not for the shell either.
    timespec pause{0, 30'000'000};
    nanosleep(&pause, nullptr);
    tcflush(out_fd_, TCIFLUSH);
  }
  // The Linux console has no alternate screen: the program's screen is
  // still there, and goes before its rows are written.
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strncmp(term, "linux", 5) == 0) write_all("\x1b[H\x1b[2J", 7);
  final_rows(last);
}

}  // namespace

// Safe in a signal handler: a flag, the bytes prepared at start-up and
// tcsetattr.
void zem_leave_console(void) {
  g_tty.left = 1;
  tty_restore();
}

Console* terminal_console_create() {
  static Pc* made = nullptr;
  if (made != nullptr) return made;
  int in_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (in_fd < 0) return nullptr;
  // A terminal that cannot move its cursor (an editor's shell buffer, a
  // serial log) would show the escape sequences as text.
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == 0)
    refuse("TERM is not set: run the program in a terminal that sets it, or set ZEM_HEADLESS=1");
  if (std::strcmp(term, "dumb") == 0)
    refuse("TERM=dumb: this terminal cannot draw the screen (zem needs cursor moves and colours)");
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
  PcOptions opt;
  opt.stdout_redirected = !screen;
  // NO_COLOR: the monochrome adapter (video mode 7), unless ZEM_COLOR asks
  // for colours.
  const char* no_color = std::getenv("NO_COLOR");
  const char* zem_color = std::getenv("ZEM_COLOR");
  if (no_color != nullptr && *no_color != 0 && (zem_color == nullptr || *zem_color == 0))
    opt.video_mode = 7;
  static Pc pc(nullptr, opt);
  static TerminalTransport transport(in_fd, out_fd, pc.keyboard());
  pc.set_transport(&transport);
  pc.set_step_ns(transport.step_ns());
  transport.start();
  made = &pc;
  return made;
}

}  // namespace zem
