// The key reader: BIOS keys decoded into the key slots, the shift poll,
// the three wait modes, the ALT X exit path and its question.
#include "zem/core/internal.h"
#include "zem/keys/internal.h"
#include "zem/options/exit.h"  // the exit path reaches back to the options
#include "zem/zem.h"

namespace zem {
namespace {

struct Reader {
  std::int16_t startup_mark = 0;  // 99 once zem_initalize has run
  std::uint8_t last_shift = 0;    // shift flags at the last return of wait_key_raw
  std::int16_t bar_open = 0;      // 1 while the option bar is open (set by the options)
};
Reader g_rd;

bool alt_held() {
  read_shift();
  return (core_w(IK_CODE) & ZEM_ALT) != 0;
}

// Finishing a wait with a key: the shift state of this moment is returned
// and remembered.
int finish() {
  read_shift();
  g_rd.last_shift = static_cast<std::uint8_t>(core_b(K_CODE));
  return static_cast<std::uint8_t>(core_b(K_CODE));
}

}  // namespace

namespace {
// Start-up: the reader counts as started, nothing is played back, the bar
// is shut.
[[maybe_unused]] const bool g_start_hooked = [] {
  core_start_hooks().keys = [] {
    g_rd.startup_mark = 99;
    g_rd.bar_open = 0;
    key_reset_playback();
  };
  return true;
}();
}  // namespace
std::uint8_t& key_last_shift() { return g_rd.last_shift; }
std::int16_t& key_bar_open() { return g_rd.bar_open; }

void clear_keys() {
  for (int n = 81; n <= 86; ++n) core_b(n) = 0;
  for (int n = 20; n <= 25; ++n) core_w(n) = 0;
}

void read_shift() {
  std::uint8_t flags = console().bios_shift_flags();
  core_b(K_CODE) = static_cast<std::int8_t>(flags);
  core_w(IK_CODE) = static_cast<std::int16_t>(core_sext8(flags));
}

// Using the library's key waits before start-up is a failure: the program
// stops at once, and its status says so.
static void require_startup() {
  if (g_rd.startup_mark != 99) {
    core_printf(" Use zem_initalize() first.");
    core_exit(1);
  }
}

void read_key() {
  require_startup();
  key_slots(console().bios_read_key());
  if (core_w(IK_AL_REG) == 0 && core_w(IK_AH_REG) == ZEM_SCAN_X) exit_to_dos();
}

void key_slots(std::uint16_t w) {
  int al = w & 0xFF, ah = w >> 8;
  core_b(K_AL_REG) = static_cast<std::int8_t>(al);
  core_b(K_AH_REG) = static_cast<std::int8_t>(ah);
  core_w(IK_AL_REG) = static_cast<std::int16_t>(core_sext8(al));
  core_w(IK_AH_REG) = static_cast<std::int16_t>(core_sext8(ah));
  core_b(KEY) = static_cast<std::int8_t>(al);
  core_b(KEYU) = static_cast<std::int8_t>(upper(al));
  core_b(K_EXT) = static_cast<std::int8_t>(ah);
  if (core_w(UPPER_IN) != 0) core_b(KEY) = core_b(KEYU);
  core_w(IKEY) = core_b(KEY);
  core_w(IKEYU) = core_b(KEYU);
  core_w(IK_EXT) = core_b(K_EXT);
}

int wait_key_raw(int mode) {
  mode = core_word(mode);
  if (mode >= 0 && mode <= 2) require_startup();
  mouse_wait_starts();
  // The key monitor's waits end on a pointer report too (mouse_take), the
  // key slots left as they were; one typed before a key comes before it.
  switch (mode) {
    case 0: {
      read_shift();
      int held = core_w(IK_CODE) & ZEM_HELD_KEYS;
      if (held != 0 && held == (g_rd.last_shift & ZEM_HELD_KEYS)) {
        // The same keys are still held as at the last return: wait for
        // their release without reporting it.
        for (;;) {
          if (alt_held()) return ZEM_ALT;
          if (mouse_take()) return finish();
          if ((core_w(IK_CODE) & ZEM_HELD_KEYS) == 0) break;
        }
        g_rd.last_shift &= ZEM_LOCK_STATES;
      }
      for (;;) {
        if (alt_held()) return ZEM_ALT;
        if (mouse_take()) return finish();
        if (console().dos_key_available()) {
          if (mouse_take()) return finish();  // it came before the key
          read_key();
          return finish();
        }
        std::uint8_t now = static_cast<std::uint8_t>(core_b(K_CODE));
        if (now != g_rd.last_shift) {
          g_rd.last_shift = now;
          return now;
        }
      }
    }
    case 1:
      for (;;) {
        if (alt_held() && g_rd.bar_open == 0) return ZEM_ALT;
        if (mouse_take()) return finish();
        if (console().dos_key_available()) {
          if (mouse_take()) return finish();  // it came before the key
          read_key();
          return finish();
        }
      }
    case 2:
      for (;;) {
        if (alt_held()) return ZEM_ALT;
        if (mouse_take()) return finish();
        if (!console().dos_key_available()) continue;
        if (mouse_take()) return finish();
        read_key();
        unsigned k = core_u16(core_w(IKEY));
        bool skipped = (k >= 32 && k <= 47) || (k >= 58 && k <= 127);
        if (!skipped || core_b(KEY) == core_b(CLEAR_KEY) || core_b(KEY) == 13) return finish();
      }
    default:
      return 0;
  }
}

int ask_yn(const char* question) {
  vf_puts(question);
  vf_puts_cursor(" Y/N ? ");
  for (;;) {
    int k = upper(core_dos_key());
    if (k == 'Y') return 1;
    if (k == 'N') return 0;
  }
}

void exit_to_dos() {
  std::int16_t color = core_w(COLOR);
  if (core_w(NO_EXIT) != 0) return;
  if (core_w(ASK_EXIT) != 0) {
    vf_at(25, 1);
    reverse();
    if (ask_yn("DOS exit. Are you sure") == 0) {
      core_w(COLOR) = color;
      return;
    }
  }
  core_w(COLOR) = color;
  opt_exit_program();
}

void show_keys() {
  vf_clear_rows(10, 24);
  vf_at(11, 1);
  vf_newline();
  vf_puts("IK_AL_REG=  ");
  vf_putnum(core_w(IK_AL_REG));
  vf_newline();
  vf_puts("IK_AH_REG=  ");
  vf_putnum(core_w(IK_AH_REG));
  vf_newline();
  vf_puts("   KEY=  ");
  vf_putc(static_cast<std::uint8_t>(core_b(KEY)));
  vf_newline();
  vf_puts("  KEYU=  ");
  vf_putc(static_cast<std::uint8_t>(core_b(KEYU)));
  vf_newline();
  vf_puts(" K_EXT=  ");
  vf_putc(static_cast<std::uint8_t>(core_b(K_EXT)));
  vf_newline();
  vf_puts(" K_CODE= ");
  vf_putbits(static_cast<std::uint8_t>(core_b(K_CODE)));
  vf_newline();
  vf_newline();
  vf_puts("IKEY=   ");
  vf_putnum(core_w(IKEY));
  vf_newline();
  vf_puts("IKEYU=  ");
  vf_putnum(core_w(IKEYU));
  vf_newline();
  vf_puts("IK_EXT=  ");
  vf_putnum(core_w(IK_EXT));
  vf_newline();
  vf_puts("IK_CODE=");
  vf_putnum(core_w(IK_CODE));
}

}  // namespace zem
