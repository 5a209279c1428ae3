// Library start-up: start values, colour schemes and the video probe.
#include <initializer_list>

#include "zem/core/internal.h"
#include "zem/screen/console.h"
#include "zem/zem.h"

namespace zem {
namespace {

struct Scheme {
  std::int16_t normal, reverse, under, input, bar, pick, hot, box;  // slots 3..10
};
constexpr Scheme kColourScheme = {0x17, 0x71, 0x1F, 0x70, 0x47, 0x74, 0x47, 0x47};
constexpr Scheme kMonoScheme = {0x07, 0x70, 0x01, 0x09, 0x07, 0x70, 0x01, 0x07};

void apply(const Scheme& s) {
  const std::int16_t* v = &s.normal;
  for (int i = 0; i < 8; ++i) core_w(C_NORMAL + i) = v[i];
}

// Finds the video buffer: "ab" printed through the standard output at the
// top-left cell shows up in the buffer that is the screen.
void video_init(const StartHooks& hooks) {
  core_printf(" ");
  vf_cursor(1, 1);
  core_printf("ab");
  normal();
  for (std::uint16_t seg : {kColourSegment, kMonoSegment}) {
    const Cell* cells = console().video_segment(seg);
    if (cells != nullptr && (cells[0] & 0xFF) == 'a') {
      if (hooks.screen != nullptr) hooks.screen(seg);
      core_w(C_DOS) = static_cast<std::int16_t>(core_sext8(cells[0] >> 8));
      vf_cls();
      return;
    }
  }
  if (hooks.screen != nullptr) hooks.screen(kColourSegment);
}

}  // namespace

StartHooks& core_start_hooks() {
  static StartHooks hooks;
  return hooks;
}

void mono_colors() {
  if (get(VMODE) == 7) apply(kMonoScheme);
}

void zem_initalize() {
  const StartHooks& hooks = core_start_hooks();
  for (auto& w : core_table().words) w = 0;
  core_w(SLOTS) = 80;
  for (auto& b : core_table().bytes) b = 0;
  core_b(BSLOTS) = 10;
  core_b(CLEAR_KEY) = '*';
  if (hooks.keys != nullptr) hooks.keys();
  while (console().dos_key_available()) console().dos_read_key();
  console().discard_typeahead();
  // delay(1) waits for nothing; it comes after the keys typed before start
  // are thrown away, so that the first screen it may show comes after too.
  delay(1);
  clear_keys();
  core_w(VMODE) = core_word(vf_cursor_pos(-1));
  apply(kColourScheme);
  mono_colors();
  normal();
  video_init(hooks);
  vf_cursor(25, 70);
  read_shift();
  if (hooks.options != nullptr) hooks.options();
  vf_cursor(1, 1);
  normal();
}

}  // namespace zem
