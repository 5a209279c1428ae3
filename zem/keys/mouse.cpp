// The mouse: pointer reports taken by the key monitor's waits in the order
// typed with the keys, and the mouse services an application asks (the
// position, the buttons, the presses and releases waiting, the wheel), fed
// by every report the menus made nothing of.
#include "zem/console/console.h"
#include "zem/keys/internal.h"
#include "zem/zem.h"

namespace zem {
namespace {

constexpr int kButtons = 3;

struct Mouse {
  bool listening = false;    // a wait of the key monitor is reading input
  bool ended = false;        // the last wait ended on a report (in `event`)
  bool menus_press = false;  // the menus took a press: its drag and release are theirs
  PointerEvent event;        // that report
  std::uint8_t buttons = 0;  // the buttons of the last report taken
  // For the application: what happened since it last asked.
  int presses[kButtons] = {}, releases[kButtons] = {};
  int press_row[kButtons] = {}, press_col[kButtons] = {};
  int release_row[kButtons] = {}, release_col[kButtons] = {};
  long wheel = 0;
};
Mouse g_mouse;

// A report as the menus read it; the buttons it changes against the one
// taken before it.
PointerEvent event_of(const Console::PointerInput& p) {
  PointerEvent e;
  const bool on = p.row >= 0 && p.row < 25 && p.col >= 0 && p.col < 80;
  e.row = on ? p.row + 1 : 0;
  e.col = on ? p.col + 1 : 0;
  e.buttons = p.buttons;
  e.wheel = p.wheel;
  e.was = g_mouse.buttons;
  g_mouse.buttons = p.buttons;
  return e;
}

void count(const PointerEvent& e) {
  Mouse& m = g_mouse;
  for (int b = 0; b < kButtons; ++b) {
    const bool now = (e.buttons >> b) & 1, before = (e.was >> b) & 1;
    if (now && !before) {
      ++m.presses[b];
      m.press_row[b] = e.row;
      m.press_col[b] = e.col;
    }
    if (!now && before) {
      ++m.releases[b];
      m.release_row[b] = e.row;
      m.release_col[b] = e.col;
    }
  }
  m.wheel += e.wheel;
}

// Every report waiting, in order, counts for the application.
void drain() {
  Console::PointerInput p;
  while (console().take_pointer(p, false)) count(event_of(p));
}

void put(int* to, int v) {
  if (to != nullptr) *to = v;
}

}  // namespace

void next_input(int mode) {
  struct Listen {
    Listen() { g_mouse.listening = true; }
    ~Listen() { g_mouse.listening = false; }
  } listen;
  g_mouse.ended = false;
  next_key(mode);
}

bool mouse_take() {
  if (!g_mouse.listening) return false;
  Console::PointerInput p;
  while (console().take_pointer(p, true)) {
    PointerEvent e = event_of(p);
    if (p.stale) {  // read past the monitor's waits: none of the menus' business
      count(e);
      continue;
    }
    g_mouse.event = e;
    g_mouse.ended = true;
    if (e.pressed()) g_mouse.menus_press = true;
    return true;
  }
  return false;
}

void mouse_wait_starts() { g_mouse.ended = false; }

const PointerEvent* mouse_event() { return g_mouse.ended ? &g_mouse.event : nullptr; }

void mouse_unused() {
  Mouse& m = g_mouse;
  if (!m.ended) return;
  m.ended = false;
  const PointerEvent& e = m.event;
  if (e.pressed()) {
    m.menus_press = false;
  } else if (m.menus_press) {
    if (e.released()) m.menus_press = false;
    return;  // the rest of a click the menus took
  }
  count(e);
}

// ==== The mouse services ====================================================

int mouse_reset() {
  drain();
  Mouse& m = g_mouse;
  for (int b = 0; b < kButtons; ++b) m.presses[b] = m.releases[b] = 0;
  m.wheel = 0;
  Console::PointerInput p;
  return console().pointer_now(p) ? kButtons : 0;
}

int mouse_state(int* row, int* col) {
  drain();
  Console::PointerInput p;
  if (!console().pointer_now(p)) p = {};
  const bool on = p.row >= 0 && p.row < 25 && p.col >= 0 && p.col < 80;
  put(row, on ? p.row + 1 : 0);
  put(col, on ? p.col + 1 : 0);
  return p.buttons & 7;
}

int mouse_presses(int button, int* row, int* col) {
  drain();
  Mouse& m = g_mouse;
  if (button < 0 || button >= kButtons) return 0;
  put(row, m.press_row[button]);
  put(col, m.press_col[button]);
  int n = m.presses[button];
  m.presses[button] = 0;
  return n;
}

int mouse_releases(int button, int* row, int* col) {
  drain();
  Mouse& m = g_mouse;
  if (button < 0 || button >= kButtons) return 0;
  put(row, m.release_row[button]);
  put(col, m.release_col[button]);
  int n = m.releases[button];
  m.releases[button] = 0;
  return n;
}

int mouse_wheel() {
  drain();
  long n = g_mouse.wheel;
  g_mouse.wheel = 0;
  return static_cast<int>(n < -32767 ? -32767 : n > 32767 ? 32767 : n);
}

}  // namespace zem
