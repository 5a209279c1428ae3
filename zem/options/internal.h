// Option registry, internal: the tables shared by the declarations, the
// bar and pull-downs, the key monitor, the dispatcher and the ALT X exit.
#pragma once

#include <cstdint>

#include "zem/zem.h"

namespace zem {

inline constexpr int kMaxGroups = 8;
inline constexpr int kMaxOptions = 47;
inline constexpr int kGroupSlots = 11;   // indices 0..10
inline constexpr int kOptionSlots = 50;  // indices 0..49
inline constexpr int kPoolSize = 1198;
inline constexpr int kPoolCheck = 1170;  // "shorten option descriptions" above

struct Registry {
  // Per group (index = group number).
  const char* g_title[kGroupSlots];
  std::int16_t g_hot[kGroupSlots];
  std::int16_t g_col[kGroupSlots];
  std::int16_t g_width[kGroupSlots];
  std::int16_t g_lines[kGroupSlots];
  std::int16_t g_first[kGroupSlots];
  std::int16_t g_last[kGroupSlots];
  Fn g_init_fa[kGroupSlots];
  Fn g_leave_fa[kGroupSlots];
  // Per option (index = option number).
  const char* o_text[kOptionSlots];
  std::uint8_t o_hot[kOptionSlots];
  std::int16_t o_hotpos[kOptionSlots];
  std::int16_t o_group[kOptionSlots];
  std::int16_t o_fkey[kOptionSlots];
  std::int16_t o_flags[kOptionSlots];
  std::int16_t o_line[kOptionSlots];
  Fn o_init_fa[kOptionSlots];
  Fn o_leave_fa[kOptionSlots];
  Fn o_fa[kOptionSlots];
  // Other registry data.
  std::int16_t fkey_op[11];
  Fn help_fn;
  Fn exit_fn;
  char text_pool[kPoolSize];
  int pool_next;  // index into text_pool
  std::int16_t group_no;
  std::int16_t group_count;
  std::int16_t op;
  std::int16_t option_count;
  std::int16_t nop;
  std::int16_t for_group;
  std::int16_t for_option;
  std::int16_t bar_group;
  std::int16_t running;  // 0, 1, 2
  std::int16_t pull_state;  // 0, 1..8, 99
};

// The one registry, owned by options/registry.cpp.
Registry& opt_reg();

// True when n is an option number 1..option_count (unsigned test).
bool opt_valid(int n);

// True when g is a declared group, 1..group_count.
bool opt_group_valid(int g);

// True when the display is monochrome (VMODE 7).
bool opt_mono();

// The pointer over the option bar as the screen shows it (row, col from 1):
// the group whose title (or the blank beside it) lies there, 0 for none.
int bar_title_at(int row, int col);
// "F1=Help" lies there on the screen.
bool bar_help_at(int row, int col);
// bar_select; with `clicked` a group, opened by a click on its title: the
// bar ends on that group with its pull-down to open, as the arrows and
// Enter would end it.
void bar_run(int clicked);

}  // namespace zem
