/* An application with signal handlers of its own, in C: SIGTERM's and
 * SIGUSR1's installed before zem_initalize(), SIGUSR2 ignored before it,
 * SIGHUP's installed after it. Each handler says on the standard output
 * whether the terminal's modes are those it had before start-up. Row 3
 * counts the SIGUSR1s; ALT X leaves. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>
#include <zem/zem.h>

static int g_tty = -1;
static struct termios g_before;
static volatile sig_atomic_t g_usr1 = 0;

static void say(const char* s) {
  ssize_t r = write(STDOUT_FILENO, s, strlen(s));
  (void)r;
}

static int given_back(void) {
  struct termios now;
  return tcgetattr(g_tty, &now) == 0 && now.c_iflag == g_before.c_iflag &&
         now.c_oflag == g_before.c_oflag && now.c_lflag == g_before.c_lflag &&
         now.c_cflag == g_before.c_cflag;
}

static void on_term(int sig) {
  (void)sig;
  say(given_back() ? "app: SIGTERM with the terminal given back\n"
                   : "app: SIGTERM with the terminal still raw\n");
  _exit(42);
}

static void on_usr1(int sig) {
  (void)sig;
  say(given_back() ? "app: SIGUSR1 with the terminal given back\n"
                   : "app: SIGUSR1 with the terminal still raw\n");
  ++g_usr1;
}

static void on_hup(int sig) {
  (void)sig;
  say(given_back() ? "app: SIGHUP with the terminal given back\n"
                   : "app: SIGHUP with the terminal still raw\n");
  zem_leave_console();
  say(given_back() ? "app: left with the terminal given back\n"
                   : "app: left with the terminal still raw\n");
  _exit(43);
}

int main(void) {
  g_tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  tcgetattr(g_tty, &g_before);
  signal(SIGTERM, on_term);
  signal(SIGUSR1, on_usr1);
  signal(SIGUSR2, SIG_IGN);
  zem_initalize();
  signal(SIGHUP, on_hup);
  vf_at(1, 1);
  vf_puts("signal app");
  for (;;) {
    vf_at(3, 1);
    vf_puts("SIGUSR1 ");
    vf_putnum(g_usr1);
    if (zem_kbhit()) {
      read_key();
    } else {
      delay(20);
    }
  }
}
