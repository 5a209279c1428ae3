// Key playback: a stored string delivered as if typed; the key pause and
// the Ctrl G ruler of every key.
#include "zem/core/internal.h"
#include "zem/keys/internal.h"
#include "zem/zem.h"

namespace zem {
namespace {

struct Playback {
  char play_keys[61] = {};  // the string being played, with its zero
  int play_next = 0;        // index of the next character
};
Playback g_play;

}  // namespace

void key_reset_playback() {
  g_play.play_keys[0] = 0;
  g_play.play_next = 0;
}

bool key_playing() { return g_play.play_keys[g_play.play_next] != 0; }

void store_keys(const char* keys) {
  g_play.play_next = 0;
  if (slen(keys) > 60) error_exit("store_keys( string too big");
  scopy(keys, g_play.play_keys);
  g_play.play_next = 0;
}

void next_key(int mode) {
  if (key_playing()) {
    clear_keys();
    int ch = static_cast<unsigned char>(g_play.play_keys[g_play.play_next++]);
    switch (ch) {
      case '%':
        core_w(IK_CODE) = 8;
        break;
      case '@':
        ch = 27;
        break;
      case '!':
        ch = 13;
        break;
      case '<':
        ch = 0;
        core_w(IK_EXT) = 75;
        break;
      case '>':
        ch = 0;
        core_w(IK_EXT) = 77;
        break;
      case '^':
        ch = 0;
        core_w(IK_EXT) = 72;
        break;
      case '~':
        ch = 0;
        core_w(IK_EXT) = 80;
        break;
      default:
        break;
    }
    core_b(KEY) = static_cast<std::int8_t>(ch);
    core_b(KEYU) = static_cast<std::int8_t>(upper(ch));
    core_w(IKEY) = static_cast<std::int16_t>(core_sext8(ch));
  } else {
    wait_key_raw(mode);
    if (mouse_event() != nullptr) return;  // a pointer report: no key, no key pause
    if (core_w(IKEY) == 7) {
      vf_ruler();
      wait_key_raw(mode);
      if (mouse_event() != nullptr) return;
    }
  }
  if (core_w(KEY_DELAY) != 0) {
    std::int16_t kept = core_w(DELAY);
    delay(core_w(KEY_DELAY));
    core_w(DELAY) = kept;
  }
}

}  // namespace zem
