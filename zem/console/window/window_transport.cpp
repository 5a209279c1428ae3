#include "zem/console/window/window_transport.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "zem/console/bios_keys.h"
#include "zem/console/cp437.h"
#include "zem/console/window/selection.h"
#include "zem/console/window/shot.h"
#include "zem/keys.h"

namespace zem::window {
namespace {

// How long a key press that types waits for its text before it counts as
// typing nothing (a dead key). The desktop sends the text with the press,
// so this only matters for input methods that send it later.
constexpr std::uint64_t kTextWaitNs = 50'000'000;

bool alt_or_ctrl(SDL_Keymod m) { return (m & (KMOD_CTRL | KMOD_ALT)) != 0; }
bool alt_x(const SDL_KeyboardEvent& k) {
  return k.keysym.scancode == SDL_SCANCODE_X && (k.keysym.mod & KMOD_ALT) &&
         !(k.keysym.mod & KMOD_CTRL);
}

std::uint8_t lock_bits(SDL_Keymod m) {
  return static_cast<std::uint8_t>(((m & KMOD_SCROLL) ? ZEM_SCROLL_LOCK : 0) |
                                   ((m & KMOD_NUM) ? ZEM_NUM_LOCK : 0) |
                                   ((m & KMOD_CAPS) ? ZEM_CAPS_LOCK : 0));
}

// The pixel order of a surface format, or false when it is none of the two
// the renderer draws.
bool order_of(Uint32 format, PixelOrder& order) {
  const bool little = SDL_BYTEORDER == SDL_LIL_ENDIAN;
  switch (format) {
    case SDL_PIXELFORMAT_RGB888:  // XRGB: bytes B G R X on a little-endian machine
    case SDL_PIXELFORMAT_ARGB8888:
      order = little ? PixelOrder::BGRA : PixelOrder::RGBA;
      return little;
    case SDL_PIXELFORMAT_BGR888:  // XBGR: bytes R G B X
    case SDL_PIXELFORMAT_ABGR8888:
      order = little ? PixelOrder::RGBA : PixelOrder::BGRA;
      return little;
    default:
      return false;
  }
}

// Starts SDL's video on a desktop: X11 where DISPLAY is set, else Wayland
// where WAYLAND_DISPLAY is (SDL_VIDEODRIVER, when set, chooses instead).
// SDL alone would fall back to drivers that show nothing.
bool init_video(std::string* error) {
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  if (chosen && *chosen) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    if (error) *error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  std::string why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  for (const char* driver : {"x11", "wayland"}) {
    const char* var = SDL_strcmp(driver, "x11") == 0 ? "DISPLAY" : "WAYLAND_DISPLAY";
    const char* display = std::getenv(var);
    if (!display || !*display) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    why = std::string(var) + "=" + display + ": " + SDL_GetError();
  }
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  if (error) *error = "cannot open a window: " + why;
  return false;
}

}  // namespace

std::unique_ptr<WindowTransport> WindowTransport::open(const WindowOptions& opt,
                                                       std::string* error) {
  // The program keeps its signals; the desktop may blank the screen.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (!init_video(error)) return nullptr;
  // On X11 the window's own surface goes to the display as it is, by shared
  // memory: no GPU renderer behind it, which without a GPU would be a
  // software rasterizer's threads drawing every present again. (Elsewhere
  // SDL's own choice stands: Wayland has no such surface.)
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool x11 = driver != nullptr && SDL_strcmp(driver, "x11") == 0;
  if (x11) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  std::unique_ptr<WindowTransport> t(new WindowTransport());
  t->hold_ns_ = opt.hold_ns;
  // The largest scale that fits the desktop, leaving room for the window's
  // frame; a scale asked for that does not fit is taken down to it.
  int scale = opt.scale, fits = 0;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    fits = std::max(1, std::min(usable.w / kScreenWidth, (usable.h - 48) / kScreenHeight));
  }
  if (scale <= 0) {
    scale = std::max(1, fits);
  } else if (fits > 0 && scale > fits) {
    std::fprintf(stderr,
                 "zem: ZEM_WINDOW_SCALE=%d does not fit the desktop (%dx%d): the window opens at "
                 "scale %d\n",
                 scale, usable.w, usable.h, fits);
    scale = fits;
  }
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate >= 30) {
    t->frame_ns_ = 1'000'000'000ull / static_cast<unsigned>(mode.refresh_rate);
  }
  t->title_ = opt.title.empty() ? program_invocation_short_name : opt.title;
  t->window_ = SDL_CreateWindow(t->title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                kScreenWidth * scale, kScreenHeight * scale, SDL_WINDOW_RESIZABLE);
  if (!t->window_) {
    if (error) *error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(t->window_, kScreenWidth, kScreenHeight);
#if defined(SDL_VIDEO_DRIVER_X11) && defined(ZEM_WINDOW_X11)
  // The X server's focus events, as they come (see x11_focus_out).
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (x11 && SDL_GetWindowWMInfo(t->window_, &info) && info.subsystem == SDL_SYSWM_X11) {
    t->x11_window_ = info.info.x11.window;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
#endif
  SDL_StartTextInput();
  t->start_ns_ = monotonic_ns();
  t->cells_.fill(0x0720);
  t->screen_.cells = t->cells_.data();
  t->relayout();
  if (!t->surface_) {
    if (error) *error = std::string("cannot draw in the window: ") + SDL_GetError();
    return nullptr;
  }
  return t;
}

WindowTransport::~WindowTransport() {
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();  // nobody else uses SDL
}

void WindowTransport::leave(int status, const Frame& last) {
  if (window_ && status != 0 && !hung_up_) {
    // The program ends in failure (a fatal error): its last words are on
    // its screen. They go to the standard error as well (its non-blank
    // rows, as the terminal prints them), and the window stays to show them.
    std::string rows = cp437_screen_rows(last.cells);
    std::fwrite(rows.data(), 1, rows.size(), stderr);
    std::fflush(stderr);
    show(last);
    hold();
  }
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  surface_ = nullptr;
}

void WindowTransport::hold() {
  SDL_SetWindowTitle(window_, (title_ + " (ended)").c_str());
  // Keys and clicks from before the end do not count.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
  const std::uint64_t until = monotonic_ns() + hold_ns_;
  for (;;) {
    const std::uint64_t now = monotonic_ns();
    if (now >= until) return;
    std::uint64_t wake = until;
    if (blinking()) {
      redraw();
      wake =
          std::min(wake, start_ns_ + next_phase_change(now - start_ns_, screen_.cursor_visible()));
    }
    SDL_Event ev;
    const int ms =
        static_cast<int>(std::min<std::uint64_t>((wake - now + 999'999) / 1'000'000, INT_MAX));
    if (!SDL_WaitEventTimeout(&ev, ms)) continue;
    switch (ev.type) {
      case SDL_KEYDOWN: {
        // A modifier alone (the ALT of Alt+Tab) is no answer.
        const SDL_Scancode sc = ev.key.keysym.scancode;
        if (!ev.key.repeat && (sc < SDL_SCANCODE_LCTRL || sc > SDL_SCANCODE_RGUI)) return;
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_QUIT:
        return;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) return;
        if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) relayout();
        if (ev.window.event == SDL_WINDOWEVENT_EXPOSED && surface_) {
          SDL_UpdateWindowSurface(window_);
        }
        break;
      default:
        break;
    }
  }
}

// ==== Drawing =============================================================

bool WindowTransport::blinking() const { return has_blink_ || screen_.cursor_visible(); }

void WindowTransport::show(const Frame& f) {
  if (f.runs == nullptr) {
    std::copy(f.cells, f.cells + kScreenCells, cells_.begin());
  } else {
    for (int i = 0; i < f.run_count; ++i) {
      const int at = f.runs[i].row * kScreenCols + f.runs[i].col;
      std::copy(f.cells + at, f.cells + at + f.runs[i].length, cells_.begin() + at);
    }
  }
  screen_.cursor_row = f.cursor_row;
  screen_.cursor_col = f.cursor_col;
  screen_.mono = f.video_mode == 7;
  has_blink_ = screen_.has_blink();
  redraw();
}

void WindowTransport::relayout() {
  if (!window_) return;
  surface_ = SDL_GetWindowSurface(window_);
  if (!surface_) return;
  const int w = surface_->w, h = surface_->h;
  const int scale = std::max(1, std::min(w / kScreenWidth, h / kScreenHeight));
  PixelOrder order = PixelOrder::RGBA;
  order_of(surface_->format->format, order);
  if (!renderer_ || renderer_->scale() != scale || renderer_->order() != order) {
    renderer_ = std::make_unique<Renderer>(scale, order);
  }
  renderer_->invalidate();
  off_x_ = std::max(0, (w - kScreenWidth * scale) / 2);
  off_y_ = std::max(0, (h - kScreenHeight * scale) / 2);
  SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
  redraw();
  SDL_UpdateWindowSurface(window_);
  ++presents_;
}

void WindowTransport::redraw() {
  if (!surface_ || !renderer_) return;
  shown_phase_ = phase_at(monotonic_ns() - start_ns_);
  Screen view = screen_;
  if (selection_.active) {
    for (int i = 0; i < kScreenCols * kScreenRows; ++i) {
      const std::uint16_t c = cells_[i];
      shown_[i] = selection_.contains(i / kScreenCols, i % kScreenCols)
                      ? static_cast<std::uint16_t>((c & 0xFF) | inverted(c >> 8) << 8)
                      : c;
    }
    view.cells = shown_.data();
  }
  const Rect r = renderer_->render(view, shown_phase_);
  if (r.empty()) return;
  // Clip to the surface (a window made smaller than the screen).
  SDL_Rect dst{off_x_ + r.x, off_y_ + r.y, r.w, r.h};
  SDL_Rect clip{0, 0, surface_->w, surface_->h}, out;
  if (!SDL_IntersectRect(&dst, &clip, &out)) return;
  const int sx = out.x - off_x_, sy = out.y - off_y_;
  const int src_pitch = renderer_->width() * 4;
  const std::uint8_t* src = renderer_->pixels() + sy * src_pitch + sx * 4;
  if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
  std::uint8_t* dp = static_cast<std::uint8_t*>(surface_->pixels) + out.y * surface_->pitch +
                     out.x * surface_->format->BytesPerPixel;
  PixelOrder order;
  if (order_of(surface_->format->format, order)) {
    for (int y = 0; y < out.h; ++y) {
      std::memcpy(dp + y * surface_->pitch, src + y * src_pitch,
                  static_cast<std::size_t>(out.w) * 4);
    }
  } else {
    SDL_ConvertPixels(out.w, out.h, SDL_PIXELFORMAT_RGBA32, src, src_pitch,
                      surface_->format->format, dp, surface_->pitch);
  }
  if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
  SDL_UpdateWindowSurfaceRects(window_, &out, 1);
  ++presents_;
}

bool WindowTransport::window_manager() const {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(ZEM_WINDOW_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  // A window manager of today names its window on the root window.
  Display* dpy = info.info.x11.display;
  const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int got = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW,
                                     &type, &format, &items, &after, &data);
  if (data) XFree(data);
  return got == Success && items == 1;
#else
  return true;
#endif
}

void WindowTransport::toggle_full_screen() {
  if (!full_screen_) {
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
  }
  full_screen_ = !full_screen_;
  if (window_manager()) {
    SDL_SetWindowFullscreen(window_, full_screen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  } else {
    // Nobody to take the window full screen (no window manager): it covers
    // the display by itself, and goes back where it was.
    SDL_Rect r = windowed_;
    if (full_screen_) SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &r);
    SDL_SetWindowPosition(window_, r.x, r.y);
    SDL_SetWindowSize(window_, r.w, r.h);
  }
  relayout();
}

void WindowTransport::print_screen() {
  Screen s = screen_;
  std::string error;
  const std::string name = save_shot(s, shown_phase_, shot_dir(), std::time(nullptr), &error);
  if (name.empty()) {
    std::fprintf(stderr, "zem: Print Screen: %s\n", error.c_str());
  } else {
    std::fprintf(stderr, "zem: the screen is saved in %s.png and %s.txt\n", name.c_str(),
                 name.c_str());
  }
}

bool WindowTransport::paste(Keyboard& kb) {
  // The clipboard; when it holds no text, the selection.
  char* text = SDL_HasClipboardText() ? SDL_GetClipboardText() : nullptr;
  if (text == nullptr || *text == 0) {
    SDL_free(text);
    text = SDL_HasPrimarySelectionText() ? SDL_GetPrimarySelectionText() : nullptr;
  }
  if (text == nullptr) return false;
  const std::uint64_t now = monotonic_ns();
  // Typed with nothing held: the Shift of Shift+Insert would make the
  // letters shifted keys. The modifiers' releases to come are then no news.
  for (int sc = SDL_SCANCODE_LCTRL; sc <= SDL_SCANCODE_RGUI; ++sc) {
    if (!down_.test(sc)) continue;
    down_.reset(sc);
    const PcKey pk = pc_key(sc);
    kb.release(pk.scan, pk.extended, now);
  }
  // Each character by its US key (one without a key by its byte alone, as
  // the PC types it with Alt and the keypad); CR LF, CR and LF are Enter.
  // Typed while the keyboard has room; the events behind it wait.
  bool after_cr = false;
  for_each_code_point(text, [&](char32_t cp) {
    const bool lf_of_crlf = after_cr && cp == '\n';
    after_cr = cp == '\r';
    if (lf_of_crlf) return;
    std::uint8_t scan = 0;
    int b = -1;
    if (cp == '\r' || cp == '\n') {
      scan = ZEM_SCAN_ENTER, b = 0x0D;
    } else if (cp == '\t') {
      scan = ZEM_SCAN_TAB, b = 0x09;
    } else {
      b = typed_cp437(cp);
      if (b < 0) return;  // not in code page 437
      scan = cp < 0x80 ? bios_scan_of_ascii(static_cast<unsigned char>(cp)) : 0;
    }
    paste_.emplace_back(scan, static_cast<std::uint8_t>(b));
  });
  SDL_free(text);
  return type_paste(kb);
}

bool WindowTransport::type_paste(Keyboard& kb) {
  bool typed = false;
  const std::uint64_t now = monotonic_ns();
  while (!paste_.empty() && kb.has_room()) {
    const auto [scan, b] = paste_.front();
    paste_.pop_front();
    kb.press(scan, false, b, now);
    kb.release(scan, false, now);
    typed = true;
  }
  return typed;
}

bool WindowTransport::alt_x_ahead(Keyboard& kb) {
  // The first X pressed with ALT (not Ctrl) among the keys waiting.
  SDL_Event evs[256];
  const int n = SDL_PeepEvents(evs, 256, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
  const SDL_KeyboardEvent* x = nullptr;
  for (int i = 0; i < n && x == nullptr; ++i) {
    if (alt_x(evs[i].key)) x = &evs[i].key;
  }
  if (x == nullptr) return false;
  // It leaves the queue, with the ALT pressed for it and the text it typed;
  // their releases to come are no news.
  struct Cut {
    Uint32 at;
    bool found = false, text = false;
    std::bitset<SDL_NUM_SCANCODES> alts;  // the ALT keys it cut
  } cut{x->timestamp, false, false, {}};
  SDL_FilterEvents(
      [](void* data, SDL_Event* ev) -> int {
        Cut& c = *static_cast<Cut*>(data);
        if (c.found) {
          if (ev->type == SDL_TEXTINPUT && !c.text) return c.text = true, 0;
          return 1;
        }
        if (ev->type != SDL_KEYDOWN || ev->key.timestamp > c.at) return 1;
        const SDL_Scancode sc = ev->key.keysym.scancode;
        if (sc == SDL_SCANCODE_X && ev->key.timestamp == c.at && alt_x(ev->key))
          return c.found = true, 0;
        if (sc != SDL_SCANCODE_LALT && sc != SDL_SCANCODE_RALT) return 1;
        c.alts.set(sc);
        return 0;
      },
      &cut);
  const std::uint64_t now = monotonic_ns();
  const bool alt_down = down_.test(SDL_SCANCODE_LALT) || down_.test(SDL_SCANCODE_RALT);
  if (!alt_down) kb.press(ZEM_SCAN_ALT, false, -1, now);
  kb.press(ZEM_SCAN_X, false, -1, now);
  kb.release(ZEM_SCAN_X, false, now);
  if (!alt_down) kb.release(ZEM_SCAN_ALT, false, now);
  dropped_ |= cut.alts;
  dropped_.set(SDL_SCANCODE_X);
  return true;
}

// ==== Input ===============================================================

void WindowTransport::wait(Keyboard& kb, std::uint64_t deadline_ns) {
  if (hung_up_) return;
  // Input already waiting goes first, even when the deadline has passed.
  bool got = type_paste(kb);
  got |= pump(kb);
  got |= sync_locks(kb);
  for (;;) {
    if (got || hung_up_) return;
    std::uint64_t now = monotonic_ns();
    if (now >= deadline_ns) return;
    if (held_back(kb)) {
      // Input waits in the display's queue until the keyboard has room:
      // only the time wakes (the program reads keys meanwhile).
      const std::uint64_t left = std::min<std::uint64_t>(deadline_ns - now, frame_ns_);
      timespec ts{static_cast<time_t>(left / 1'000'000'000),
                  static_cast<long>(left % 1'000'000'000)};
      nanosleep(&ts, nullptr);
      got = type_paste(kb) || pump(kb);
      continue;
    }
    std::uint64_t wake = deadline_ns;
    if (blinking()) {
      redraw();
      wake =
          std::min(wake, start_ns_ + next_phase_change(now - start_ns_, screen_.cursor_visible()));
    }
    if (pending_.active) wake = std::min(wake, pending_deadline_);
    const std::uint64_t left = wake > now ? wake - now : 0;
    if (left < 1'000'000) {
      // The event queue waits in whole milliseconds: the last fraction of
      // a wait is slept through (input then waits as long, under 1 ms).
      timespec ts{0, static_cast<long>(left)};
      nanosleep(&ts, nullptr);
      got = pump(kb);
    } else {
      // Whole milliseconds, rounded down; the loop sleeps the rest.
      SDL_Event ev;
      if (SDL_WaitEventTimeout(
              &ev, static_cast<int>(std::min<std::uint64_t>(left / 1'000'000, INT_MAX)))) {
        got = handle(kb, ev);
        got |= drain(kb);
      }
    }
    if (pending_.active && monotonic_ns() >= pending_deadline_) got |= settle_pending(kb);
    got |= sync_locks(kb);
  }
}

bool WindowTransport::pump(Keyboard& kb) {
  SDL_PumpEvents();
  return drain(kb);
}

bool WindowTransport::drain(Keyboard& kb) {
  // Takes the queued events without asking the display again for each
  // (SDL_PollEvent would): one read of the display per wait.
  // While input is held back, only an ALT X waiting is taken.
  bool got = false;
  SDL_Event ev;
  while (!held_back(kb) &&
         SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
    got |= handle(kb, ev);
  }
  if (held_back(kb)) got |= alt_x_ahead(kb);
  return got;
}

bool WindowTransport::handle(Keyboard& kb, const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_KEYDOWN:
      key_mods_ = static_cast<SDL_Keymod>(ev.key.keysym.mod);
      return key_down(kb, ev.key);
    case SDL_KEYUP:
      key_mods_ = static_cast<SDL_Keymod>(ev.key.keysym.mod);
      return key_up(kb, ev.key);
    case SDL_TEXTINPUT:
      return text(kb, ev.text.text);
    default:
      break;
  }
  text_follows_delivered_ = false;
  switch (ev.type) {
    case SDL_SYSWMEVENT:
      if (!x11_focus_out(ev)) return false;
      focus_lost(kb);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return mouse_button(kb, ev.button);
    case SDL_MOUSEMOTION:
      return mouse_motion(kb, ev.motion);
    case SDL_MOUSEWHEEL:
      return mouse_wheel(kb, ev.wheel);
    case SDL_QUIT:
      if (!hung_up_) kb.hang_up();
      hung_up_ = true;
      return true;
    case SDL_WINDOWEVENT:
      switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          if (!hung_up_) kb.hang_up();
          hung_up_ = true;
          return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          focus_lost(kb);
          return true;
        case SDL_WINDOWEVENT_LEAVE:
          // Gone from the window (a drag holds it: its motion still comes).
          mouse_x_ = mouse_y_ = -1;
          return !selecting_ && ptr_buttons_ == 0 && pointer_to(kb, -1, -1, 0);
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          locks_sent_ = -1;  // the locks may have changed meanwhile
          return false;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          relayout();
          return false;
        case SDL_WINDOWEVENT_EXPOSED:
          if (surface_) SDL_UpdateWindowSurface(window_), ++presents_;
          return false;
        default:
          return false;
      }
    default:
      return false;
  }
}

void WindowTransport::focus_lost(Keyboard& kb) {
  // Nothing stays held while the keys go elsewhere; the releases that come
  // for them afterwards are no news.
  pending_.active = false;
  dropped_.reset();
  down_.reset();
  key_mods_ = KMOD_NONE;
  kb.release_all(monotonic_ns());
  // A drag goes with the focus: its buttons go up off the screen (picking
  // nothing), a selection being made is no more.
  if (ptr_buttons_ != 0) pointer_to(kb, -1, -1, 0);
  if (selecting_) selecting_ = false, clear_selection();
}

// ==== The pointer =========================================================

bool WindowTransport::cell_at(int x, int y, int& row, int& col, bool clamp) const {
  row = col = -1;
  const int scale = this->scale();
  if (!window_ || !surface_ || scale <= 0) return false;
  // Window points to the surface's pixels (the same but on a desktop
  // that scales windows).
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  const long px = ww > 0 ? static_cast<long>(x) * surface_->w / ww : x;
  const long py = wh > 0 ? static_cast<long>(y) * surface_->h / wh : y;
  // Floor division: a point left of or above the screen is off it.
  auto cell = [](long p, long size) { return p >= 0 ? p / size : -1 - (-1 - p) / size; };
  long r = cell(py - off_y_, static_cast<long>(kCellHeight) * scale);
  long c = cell(px - off_x_, static_cast<long>(kCellWidth) * scale);
  if (clamp) {
    r = std::clamp(r, 0L, static_cast<long>(kScreenRows - 1));
    c = std::clamp(c, 0L, static_cast<long>(kScreenCols - 1));
  } else if (r < 0 || r >= kScreenRows || c < 0 || c >= kScreenCols) {
    return false;
  }
  row = static_cast<int>(r), col = static_cast<int>(c);
  return true;
}

bool WindowTransport::pointer_to(Keyboard& kb, int row, int col, std::uint8_t buttons, int wheel) {
  if (row == ptr_row_ && col == ptr_col_ && buttons == ptr_buttons_ && wheel == 0) return false;
  ptr_row_ = row, ptr_col_ = col, ptr_buttons_ = buttons;
  kb.pointer(row, col, buttons, wheel, monotonic_ns());
  return true;
}

void WindowTransport::clear_selection() {
  if (!selection_.active) return;
  selection_.active = false;
  redraw();
}

bool WindowTransport::mouse_button(Keyboard& kb, const SDL_MouseButtonEvent& b) {
  mouse_x_ = b.x, mouse_y_ = b.y;
  const bool down = b.type == SDL_MOUSEBUTTONDOWN;
  // The middle button pastes, as on the desktop.
  if (b.button == SDL_BUTTON_MIDDLE) return down && !selecting_ && paste(kb);
  const std::uint8_t bit = b.button == SDL_BUTTON_LEFT ? 1 : b.button == SDL_BUTTON_RIGHT ? 2 : 0;
  if (bit == 0) return false;
  int row, col;
  if (selecting_) {
    if (down || bit != 1) return false;
    // The drag ends: its text to the clipboard. One that never left its
    // cell selected nothing.
    selecting_ = false;
    cell_at(b.x, b.y, selection_.row, selection_.col, true);
    if (selection_.row == selection_.anchor_row && selection_.col == selection_.anchor_col) {
      clear_selection();
    } else {
      redraw();
      const std::string text = selection_text(cells_.data(), selection_);
      SDL_SetClipboardText(text.c_str());
    }
    return false;
  }
  if (down) {
    clear_selection();
    const SDL_Keymod mods = key_mods_;
    if (bit == 1 && ptr_buttons_ == 0 && (mods & KMOD_SHIFT) && !(mods & KMOD_ALT)) {
      // Shift and the left button: a selection begins.
      selecting_ = true;
      selection_.active = true;
      selection_.rectangle = (mods & KMOD_CTRL) != 0;
      cell_at(b.x, b.y, selection_.anchor_row, selection_.anchor_col, true);
      selection_.row = selection_.anchor_row, selection_.col = selection_.anchor_col;
      redraw();
      return false;
    }
  }
  cell_at(b.x, b.y, row, col);
  const std::uint8_t buttons =
      static_cast<std::uint8_t>(down ? (ptr_buttons_ | bit) : (ptr_buttons_ & ~bit));
  return pointer_to(kb, row, col, buttons);
}

bool WindowTransport::mouse_motion(Keyboard& kb, const SDL_MouseMotionEvent& m) {
  mouse_x_ = m.x, mouse_y_ = m.y;
  int row, col;
  if (selecting_) {
    cell_at(m.x, m.y, row, col, true);
    if (row != selection_.row || col != selection_.col) {
      selection_.row = row, selection_.col = col;
      redraw();
    }
    return false;
  }
  cell_at(m.x, m.y, row, col);
  return pointer_to(kb, row, col, ptr_buttons_);
}

bool WindowTransport::mouse_wheel(Keyboard& kb, const SDL_MouseWheelEvent& w) {
  if (selecting_ || w.y == 0) return false;
  const int steps = w.direction == SDL_MOUSEWHEEL_FLIPPED ? -w.y : w.y;
  int row = -1, col = -1;
  if (mouse_x_ >= 0) cell_at(mouse_x_, mouse_y_, row, col);
  return pointer_to(kb, row, col, ptr_buttons_, steps);
}

bool WindowTransport::x11_focus_out(const SDL_Event& ev) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(ZEM_WINDOW_X11)
  // The X server's own word that the keys go elsewhere, as it comes: SDL
  // passes over a keyboard grab (a window manager's Alt+Tab takes the keys
  // while ALT is still down), and tells a focus loss only after it has let
  // go of the keys it held, as if the user had.
  const SDL_SysWMmsg* m = ev.syswm.msg;
  if (m == nullptr || m->subsystem != SDL_SYSWM_X11) return false;
  const XEvent& x = m->msg.x11.event;
  return x.type == FocusOut && x.xfocus.detail != NotifyInferior &&
         x.xfocus.detail != NotifyPointer && window_ != nullptr && x.xfocus.window == x11_window_;
#else
  (void)ev;
  return false;
#endif
}

bool WindowTransport::key_down(Keyboard& kb, const SDL_KeyboardEvent& k) {
  text_follows_delivered_ = false;
  bool got = settle_pending(kb);
  const SDL_Scancode sc = k.keysym.scancode;
  const SDL_Keymod mods = static_cast<SDL_Keymod>(k.keysym.mod);
  // A key other than a modifier takes the selection shown away.
  if (!selecting_ && (sc < SDL_SCANCODE_LCTRL || sc > SDL_SCANCODE_RGUI)) clear_selection();
  // Print Screen saves the screen; the PC's BIOS took the key too.
  if (sc == SDL_SCANCODE_PRINTSCREEN) {
    if (!k.repeat) print_screen();
    return got;
  }
  // Shift+Insert pastes, as on the desktop (Ctrl+V is the PC's Ctrl+V).
  if (sc == SDL_SCANCODE_INSERT && (mods & KMOD_SHIFT) && !alt_or_ctrl(mods)) {
    return paste(kb) || got;
  }
  // Full screen: keys the PC lacks.
  if (sc == SDL_SCANCODE_APPLICATION ||
      ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && (mods & KMOD_GUI))) {
    if (!k.repeat) toggle_full_screen();
    return got;
  }
  // AltGr selects the layout's third level; it is not the PC's Alt.
  if (sc == SDL_SCANCODE_RALT && k.keysym.sym == SDLK_MODE) return got;
  const PcKey pk = pc_key(sc);
  if (pk.scan == 0) return got;
  const std::uint64_t now = monotonic_ns();
  // Alt and Ctrl combinations are the US keyboard's words: the key alone
  // decides them, and the text the desktop sends with them is ignored.
  if (pk.types && !alt_or_ctrl(mods)) {
    pending_ = {true, pk, sc};
    pending_deadline_ = now + kTextWaitNs;
    return got;
  }
  kb.press(pk.scan, pk.extended, -1, now);
  down_.set(sc);
  text_follows_delivered_ = true;
  return true;
}

bool WindowTransport::key_up(Keyboard& kb, const SDL_KeyboardEvent& k) {
  text_follows_delivered_ = false;
  bool got = settle_pending(kb);
  const SDL_Scancode sc = k.keysym.scancode;
  if (dropped_.test(sc)) {
    dropped_.reset(sc);
    return got;
  }
  if (!down_.test(sc)) return got;  // never given to the PC
  down_.reset(sc);
  const PcKey pk = pc_key(sc);
  kb.release(pk.scan, pk.extended, monotonic_ns());
  return true;
}

bool WindowTransport::text(Keyboard& kb, const char* utf8) {
  if (text_follows_delivered_) {
    text_follows_delivered_ = false;
    return false;
  }
  bool got = false;
  const std::uint64_t now = monotonic_ns();
  for_each_code_point(utf8, [&](char32_t cp) {
    const int b = typed_cp437(cp);
    if (pending_.active) {
      pending_.active = false;
      if (b < 0) {
        dropped_.set(pending_.sdl_scancode);  // the PC cannot type it
        return;
      }
      kb.press(pending_.key.scan, pending_.key.extended, b, now);
      down_.set(pending_.sdl_scancode);
      got = true;
    } else if (b >= 0) {
      // Text without a key of its own (an input method, a compose
      // sequence): typed as with Alt and the keypad, with no scan code.
      kb.press(0, false, b, now);
      kb.release(0, false, now);
      got = true;
    }
  });
  return got;
}

bool WindowTransport::settle_pending(Keyboard&) {
  if (!pending_.active) return false;
  // It typed nothing (a dead key waiting for the next one): the PC sees nothing.
  pending_.active = false;
  dropped_.set(pending_.sdl_scancode);
  return false;
}

bool WindowTransport::sync_locks(Keyboard& kb) {
  const int bits = lock_bits(SDL_GetModState());
  if (bits == locks_sent_) return false;
  locks_sent_ = bits;
  kb.set_locks(static_cast<std::uint8_t>(bits), monotonic_ns());
  return true;
}

}  // namespace zem::window
