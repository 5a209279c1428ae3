// Control table, general helpers and the fatal error exit.
#include <cstdio>
#include <cstdlib>

#include "zem/core/internal.h"
#include "zem/zem.h"

namespace zem {
namespace {
ControlTable g_table;  // all zero until zem_initalize
}  // namespace

ControlTable& core_table() { return g_table; }

// ==== Formatted output =====================================================

void core_vprintf(const char* fmt, std::va_list ap) {
  char buf[512];
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  if (n < 0) return;
  if (n >= static_cast<int>(sizeof buf)) n = sizeof buf - 1;
  console().write_stdout(buf, static_cast<std::size_t>(n));
}

void core_printf(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  core_vprintf(fmt, ap);
  va_end(ap);
}

void core_bell() { console().write_stdout("\a", 1); }

int core_dos_key() {
  int ch = console().dos_read_key();
  if (ch == 0) console().dos_read_key();
  return ch;
}

void core_exit(int status) {
  console().exit(status);
  std::abort();  // a console whose exit returned
}

// ==== Slots ===============================================================

int get(int n) {
  n = core_word(n);  // a slot number is 16 bits like every argument
  if (out_of_range(n, 0, 79)) {
    bright();
    core_printf(" get(%d) ", n);
    error_exit("get(");
  }
  return g_table.words[n];
}

void set(int n, int v) {
  n = core_word(n);
  if (out_of_range(n, 0, 79)) {
    bright();
    core_printf(" set(%d,%d) ", n, core_word(v));
    error_exit(" ");
  }
  g_table.words[n] = core_word(v);
}

// Byte slots outside 80..89 are not part of the table: reads give 0 and
// writes are dropped, so no memory beside the table is touched.
int getb(int n) {
  n = core_word(n);
  if (n < 80 || n > 89) return 0;
  return g_table.bytes[n - 80];
}

void setb(int n, int v) {
  n = core_word(n);
  if (n < 80 || n > 89) return;
  g_table.bytes[n - 80] = static_cast<std::int8_t>(v);
}

// ==== Helpers =============================================================

int zem_version() { return ZEM_VERSION; }

int in_range(int v, int lo, int hi) {
  unsigned uv = core_u16(v);
  return core_u16(lo) <= uv && uv <= core_u16(hi) ? 1 : 0;
}

int out_of_range(int v, int lo, int hi) { return 1 - in_range(v, lo, hi); }

void delay(int n) {
  n = core_word(n);
  if (n == -1) {
    n = g_table.words[DELAY];
  } else {
    g_table.words[DELAY] = core_word(n);
  }
  if (n < 2) return;
  if (n > 255) n = 255;
  g_table.words[DELAY] = core_word(n);
  // The outer loop of n passes, each counting k - 1 steps: n(n-1)/2 in all.
  console().delay_steps(static_cast<std::uint32_t>(n) * static_cast<std::uint32_t>(n - 1) / 2);
}

int slen(const char* s) {
  int n = 0;
  while (s[n] != 0) {
    ++n;
    if (n > 100) error_exit("len err");  // stop counting: no need to read on
  }
  return n;
}

void scopy(const char* src, char* dst) {
  while ((*dst++ = *src++) != 0) {
  }
}

int upper(int ch) { return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch; }

void bbb(int n) {
  core_printf("\n bbb(%d) ", core_word(n));
  core_dos_key();
}

void error_exit(const char* text) {
  vf_newline();
  vf_newline();
  vf_puts_bright(" error --> ");
  vf_puts_bright(text);
  // A fatal error is a failure: the status says so.
  core_exit(1);
}

}  // namespace zem
