// Checked environment settings (see settings.h).
#include "zem/console/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zem {

void setting_refused(const char* name, const char* value, const char* why) {
  // A long value (a key script) is shown by its start.
  std::string shown(value);
  if (shown.size() > 60) shown = shown.substr(0, 57) + "...";
  std::fprintf(stderr, "zem: %s=%s: %s\n", name, shown.c_str(), why);
  std::exit(1);
}

std::uint64_t setting_number(const char* name, std::uint64_t def, std::uint64_t lo,
                             std::uint64_t hi) {
  const char* s = std::getenv(name);
  if (s == nullptr || *s == 0) return def;
  std::uint64_t v = 0;
  bool digits = true;
  for (const char* p = s; *p != 0; ++p) {
    if (*p < '0' || *p > '9') {
      digits = false;
      break;
    }
    v = v > hi ? v : v * 10 + static_cast<std::uint64_t>(*p - '0');  // stops growing past hi
  }
  if (!digits || v < lo || v > hi) {
    std::string why = "not a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    setting_refused(name, s, why.c_str());
  }
  return v;
}

bool setting_switch(const char* name) {
  const char* s = std::getenv(name);
  if (s == nullptr || *s == 0 || std::strcmp(s, "0") == 0) return false;
  if (std::strcmp(s, "1") == 0) return true;
  setting_refused(name, s, "1 for on, 0 or empty for off");
}

int setting_choice(const char* name, const char* const* values) {
  const char* s = std::getenv(name);
  if (s == nullptr || *s == 0) return -1;
  std::string list;
  for (int i = 0; values[i] != nullptr; ++i) {
    if (std::strcmp(s, values[i]) == 0) return i;
    list += (i == 0 ? "" : ", ") + std::string(values[i]);
  }
  setting_refused(name, s, ("not one of " + list).c_str());
}

// The ranges and values each back end reads them with.
void settings_check() {
  setting_switch("ZEM_HEADLESS");
  setting_number("ZEM_DELAY_STEP_NS", 0, 0, 1'000'000'000);
  setting_number("ZEM_FRAME_HZ", 60, 1, 1000);
  setting_number("ZEM_ESC_MS", 50, 1, 5000);
  // The window module reads it itself; it is checked here, before the module
  // loads (0: the largest scale that fits, as unset).
  setting_number("ZEM_WINDOW_SCALE", 0, 0, 16);
  static const char* const kColours[] = {"truecolor", "24bit", "16", nullptr};
  setting_choice("ZEM_COLOR", kColours);
  static const char* const kKeyboards[] = {"legacy", nullptr};
  setting_choice("ZEM_KEYBOARD", kKeyboards);
  static const char* const kMouse[] = {"0", "1", nullptr};
  setting_choice("ZEM_MOUSE", kMouse);
}

}  // namespace zem
