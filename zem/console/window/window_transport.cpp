#include "zem/console/window/window_transport.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace zem::window {
namespace {

// How long a key press that types waits for its text before it counts as
// typing nothing (a dead key). The desktop sends the text with the press,
// so this only matters for input methods that send it later.
constexpr std::uint64_t kTextWaitNs = 50'000'000;

bool alt_or_ctrl(SDL_Keymod m) { return (m & (KMOD_CTRL | KMOD_ALT)) != 0; }

std::uint8_t lock_bits(SDL_Keymod m) {
  return static_cast<std::uint8_t>(((m & KMOD_SCROLL) ? 0x10 : 0) | ((m & KMOD_NUM) ? 0x20 : 0) |
                                   ((m & KMOD_CAPS) ? 0x40 : 0));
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
  if (const char* driver = SDL_GetCurrentVideoDriver(); driver && SDL_strcmp(driver, "x11") == 0) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  std::unique_ptr<WindowTransport> t(new WindowTransport());
  int scale = opt.scale;
  if (scale <= 0) {
    // The largest that fits the desktop, leaving room for the window's frame.
    SDL_Rect usable;
    scale = 1;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
      scale = std::max(1, std::min(usable.w / kScreenWidth, (usable.h - 48) / kScreenHeight));
    }
  }
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate >= 30) {
    t->frame_ns_ = 1'000'000'000ull / static_cast<unsigned>(mode.refresh_rate);
  }
  std::string title = opt.title.empty() ? program_invocation_short_name : opt.title;
  t->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                kScreenWidth * scale, kScreenHeight * scale, SDL_WINDOW_RESIZABLE);
  if (!t->window_) {
    if (error) *error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(t->window_, kScreenWidth, kScreenHeight);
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

void WindowTransport::leave(int, const Frame&) {
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  surface_ = nullptr;
}

// ==== Drawing =============================================================

bool WindowTransport::blinking() const { return has_blink_ || screen_.cursor_visible(); }

void WindowTransport::show(const Frame& f) {
  std::copy(f.cells, f.cells + kScreenCells, cells_.begin());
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
  const Rect r = renderer_->render(screen_, phase_at(monotonic_ns() - start_ns_));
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

void WindowTransport::toggle_full_screen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// ==== Input ===============================================================

void WindowTransport::wait(Keyboard& kb, std::uint64_t deadline_ns) {
  if (hung_up_) return;
  // Input already waiting goes first, even when the deadline has passed.
  bool got = pump(kb);
  got |= sync_locks(kb);
  for (;;) {
    if (got || hung_up_) return;
    std::uint64_t now = monotonic_ns();
    if (now >= deadline_ns) return;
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
  bool got = false;
  SDL_Event ev;
  while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
    got |= handle(kb, ev);
  }
  return got;
}

bool WindowTransport::handle(Keyboard& kb, const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_KEYDOWN:
      return key_down(kb, ev.key);
    case SDL_KEYUP:
      return key_up(kb, ev.key);
    case SDL_TEXTINPUT:
      return text(kb, ev.text.text);
    default:
      break;
  }
  text_follows_delivered_ = false;
  switch (ev.type) {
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
          // Nothing stays held while the keys go elsewhere.
          pending_.active = false;
          dropped_.reset();
          down_.reset();
          kb.release_all(monotonic_ns());
          return true;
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

bool WindowTransport::key_down(Keyboard& kb, const SDL_KeyboardEvent& k) {
  text_follows_delivered_ = false;
  bool got = settle_pending(kb);
  const SDL_Scancode sc = k.keysym.scancode;
  const SDL_Keymod mods = static_cast<SDL_Keymod>(k.keysym.mod);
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
