// The window back end without a display (SDL's dummy driver): what the
// PC keyboard is told for the desktop's key, text and mouse events, the
// pixels in the window, the scale and letterbox, the selection and its
// text, and that nothing is drawn while nothing blinks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "tools/zem-shot/shot.h"
#include "zem/console/window/selection.h"
#include "zem/console/window/shot.h"
#include "zem/console/window/window_transport.h"

namespace zem::window {
namespace {

// Records what the transport tells the PC keyboard, one line per call.
class RecordingKeyboard : public Keyboard {
 public:
  std::vector<std::string> calls;
  void release(std::uint8_t scan, bool extended, std::uint64_t) override {
    char s[64];
    std::snprintf(s, sizeof s, "release %s%02X", extended ? "E0 " : "", scan);
    calls.push_back(s);
  }
  void set_locks(std::uint8_t bits, std::uint64_t) override {
    calls.push_back("locks " + std::to_string(bits));
  }
  void release_all(std::uint64_t) override { calls.push_back("release all"); }
  void pointer(int row, int col, std::uint8_t buttons, int wheel, std::uint64_t) override {
    char s[64];
    std::snprintf(s, sizeof s, "pointer %d,%d %d %d", row, col, buttons, wheel);
    calls.push_back(s);
  }
  void hang_up() override { calls.push_back("hang up"); }
  // Room for this many presses more (a keyboard that fills).
  bool has_room() const override { return room > 0; }
  long room = 1L << 30;
  void press(std::uint8_t scan, bool extended, int cp437, std::uint64_t) override {
    --room;
    char s[64];
    std::snprintf(s, sizeof s, "press %s%02X %d", extended ? "E0 " : "", scan, cp437);
    calls.push_back(s);
  }
};

class WindowTest : public ::testing::Test {
 public:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string error;
    WindowOptions opt;
    opt.scale = 1;
    opt.title = "test";
    win = WindowTransport::open(opt, &error);
    ASSERT_TRUE(win) << error;
    SDL_SetModState(KMOD_NONE);
    win->pump(kb);
    win->wait(kb, 0);  // the lock states as the desktop has them
    kb.calls.clear();
  }
  void TearDown() override { win.reset(); }

  void key(Uint32 type, SDL_Scancode sc, Uint16 mod = KMOD_NONE, SDL_Keycode sym = 0,
           bool repeat = false) {
    SDL_Event ev{};
    ev.type = type;
    ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    ev.key.repeat = repeat;
    ev.key.keysym.scancode = sc;
    ev.key.keysym.sym = sym ? sym : SDL_GetKeyFromScancode(sc);
    ev.key.keysym.mod = mod;
    SDL_PushEvent(&ev);
  }
  void down(SDL_Scancode sc, Uint16 mod = KMOD_NONE) { key(SDL_KEYDOWN, sc, mod); }
  void up(SDL_Scancode sc, Uint16 mod = KMOD_NONE) { key(SDL_KEYUP, sc, mod); }
  void text(const char* utf8) {
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    SDL_strlcpy(ev.text.text, utf8, sizeof ev.text.text);
    SDL_PushEvent(&ev);
  }
  void window_event(SDL_WindowEventID what) {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = what;
    ev.window.windowID = SDL_GetWindowID(win->sdl_window());
    SDL_PushEvent(&ev);
  }
  void mouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event ev{};
    ev.type = type;
    if (type == SDL_MOUSEMOTION) {
      ev.motion.x = x, ev.motion.y = y;
    } else {
      ev.button.button = button;
      ev.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      ev.button.x = x, ev.button.y = y;
    }
    SDL_PushEvent(&ev);
  }
  void wheel(int y, bool flipped = false) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEWHEEL;
    ev.wheel.y = y;
    ev.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&ev);
  }
  // The window at scale 2, letterboxed: the screen at (30, 100).
  void resize_to_scale_2() {
    SDL_SetWindowSize(win->sdl_window(), 1500, 1000);
    window_event(SDL_WINDOWEVENT_SIZE_CHANGED);
    take();
    ASSERT_EQ(win->scale(), 2);
  }
  // The middle of cell (row, col) at scale 2 (see resize_to_scale_2).
  static int x_of(int col) { return 30 + col * 18 + 9; }
  static int y_of(int row) { return 100 + row * 32 + 16; }
  std::vector<std::string> take() {
    win->pump(kb);
    auto c = kb.calls;
    kb.calls.clear();
    return c;
  }

  RecordingKeyboard kb;
  std::unique_ptr<WindowTransport> win;
};

using Calls = std::vector<std::string>;

TEST_F(WindowTest, KeysArriveAsPcScanCodesWithTheirText) {
  struct Case {
    const char* name;
    std::function<void(WindowTest&)> events;
    Calls expect;
  };
  const Case cases[] = {
      {"a letter and its text",
       [](WindowTest& t) {
         t.down(SDL_SCANCODE_A);
         t.text("a");
         t.up(SDL_SCANCODE_A);
       },
       {"press 1E 97", "release 1E"}},
      {"a layout's accented letter (é on the 2 key)",
       [](WindowTest& t) {
         t.down(SDL_SCANCODE_2);
         t.text("é");
         t.up(SDL_SCANCODE_2);
       },
       {"press 03 130", "release 03"}},
      {"a pound sign typed with Shift",
       [](WindowTest& t) {
         t.down(SDL_SCANCODE_LSHIFT);
         t.down(SDL_SCANCODE_3, KMOD_LSHIFT);
         t.text("£");
         t.up(SDL_SCANCODE_3, KMOD_LSHIFT);
         t.up(SDL_SCANCODE_LSHIFT);
       },
       {"press 2A -1", "press 04 156", "release 04", "release 2A"}},
      {"a character the PC cannot type is dropped, release and all",
       [](WindowTest& t) {
         t.down(SDL_SCANCODE_E);
         t.text("€");
         t.up(SDL_SCANCODE_E);
       },
       {}},
      {"a dead key types nothing; the letter after it carries the text",
       [](WindowTest& t) {
         t.down(SDL_SCANCODE_LEFTBRACKET);
         t.up(SDL_SCANCODE_LEFTBRACKET);
         t.down(SDL_SCANCODE_E);
         t.text("ê");
         t.up(SDL_SCANCODE_E);
       },
       {"press 12 136", "release 12"}},
      {"a lone ALT",
       [](WindowTest& t) {
         t.down(SDL_SCANCODE_LALT);
         t.up(SDL_SCANCODE_LALT, KMOD_LALT);
       },
       {"press 38 -1", "release 38"}},
      {"Alt+X: the key's US word, its text ignored",
       [](WindowTest& t) {
         t.down(SDL_SCANCODE_LALT);
         t.down(SDL_SCANCODE_X, KMOD_LALT);
         t.text("x");
         t.up(SDL_SCANCODE_X, KMOD_LALT);
         t.up(SDL_SCANCODE_LALT, KMOD_LALT);
       },
       {"press 38 -1", "press 2D -1", "release 2D", "release 38"}},
      {"Ctrl+C",
       [](WindowTest& t) {
         t.down(SDL_SCANCODE_RCTRL);
         t.down(SDL_SCANCODE_C, KMOD_RCTRL);
         t.up(SDL_SCANCODE_C, KMOD_RCTRL);
         t.up(SDL_SCANCODE_RCTRL, KMOD_RCTRL);
       },
       {"press E0 1D -1", "press 2E -1", "release 2E", "release E0 1D"}},
      {"grey arrows and editing keys are E0 keys",
       [](WindowTest& t) {
         t.down(SDL_SCANCODE_RIGHT);
         t.up(SDL_SCANCODE_RIGHT);
         t.down(SDL_SCANCODE_DELETE);
         t.up(SDL_SCANCODE_DELETE);
       },
       {"press E0 4D -1", "release E0 4D", "press E0 53 -1", "release E0 53"}},
      {"keypad keys are the PC's, their text ignored",
       [](WindowTest& t) {
         t.down(SDL_SCANCODE_KP_7);
         t.text("7");
         t.up(SDL_SCANCODE_KP_7);
         t.down(SDL_SCANCODE_KP_ENTER);
         t.up(SDL_SCANCODE_KP_ENTER);
       },
       {"press 47 -1", "release 47", "press E0 1C -1", "release E0 1C"}},
      {"function keys; a repeat is another press",
       [](WindowTest& t) {
         t.down(SDL_SCANCODE_F10);
         t.key(SDL_KEYDOWN, SDL_SCANCODE_F10, KMOD_NONE, 0, true);
         t.up(SDL_SCANCODE_F10);
         t.down(SDL_SCANCODE_F12);
         t.up(SDL_SCANCODE_F12);
       },
       {"press 44 -1", "press 44 -1", "release 44", "press 58 -1", "release 58"}},
      {"AltGr is the layout's, not the PC's Alt: @ on Q",
       [](WindowTest& t) {
         t.key(SDL_KEYDOWN, SDL_SCANCODE_RALT, KMOD_NONE, SDLK_MODE);
         t.down(SDL_SCANCODE_Q, KMOD_MODE);
         t.text("@");
         t.up(SDL_SCANCODE_Q, KMOD_MODE);
         t.key(SDL_KEYUP, SDL_SCANCODE_RALT, KMOD_MODE, SDLK_MODE);
       },
       {"press 10 64", "release 10"}},
      {"keys the PC lacks give nothing",
       [](WindowTest& t) {
         t.down(SDL_SCANCODE_LGUI);
         t.up(SDL_SCANCODE_LGUI, KMOD_LGUI);
         t.down(SDL_SCANCODE_VOLUMEUP);
         t.up(SDL_SCANCODE_VOLUMEUP);
       },
       {}},
      {"text without a key of its own",
       [](WindowTest& t) { t.text("ñ"); },
       {"press 00 164", "release 00"}},
      {"focus lost: nothing stays held",
       [](WindowTest& t) {
         t.down(SDL_SCANCODE_LSHIFT);
         t.window_event(SDL_WINDOWEVENT_FOCUS_LOST);
         t.up(SDL_SCANCODE_LSHIFT);
       },
       {"press 2A -1", "release all"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.events(*this);
    EXPECT_EQ(take(), c.expect);
  }
}

TEST_F(WindowTest, ALongPasteWaitsForRoomAndAltXActsAhead) {
  // 10,000 characters pasted into a keyboard with room for 1,000 presses:
  // the rest of the paste, and the keys typed after it, wait for room.
  std::string clip;
  for (int i = 0; i < 10000; ++i) clip += "bcdfghijklmnopqrstuvwxyz0123456789"[i % 34];
  SDL_SetClipboardText(clip.c_str());
  kb.room = 1000;
  down(SDL_SCANCODE_LSHIFT);
  down(SDL_SCANCODE_INSERT, KMOD_LSHIFT);
  up(SDL_SCANCODE_INSERT, KMOD_LSHIFT);
  up(SDL_SCANCODE_LSHIFT);
  down(SDL_SCANCODE_M);
  text("m");
  up(SDL_SCANCODE_M);
  win->wait(kb, 0);
  Calls calls = take();
  ASSERT_EQ(calls.size(), 2u + 2 * 999);  // Shift, then 999 characters
  EXPECT_EQ(calls[2], "press 30 98");
  // ALT X typed meanwhile acts at once.
  down(SDL_SCANCODE_LALT);
  down(SDL_SCANCODE_X, KMOD_LALT);
  text("x");
  up(SDL_SCANCODE_X, KMOD_LALT);
  up(SDL_SCANCODE_LALT);
  EXPECT_EQ(take(), (Calls{"press 38 -1", "press 2D -1", "release 2D", "release 38"}));
  // With room again: the rest of the paste, then the key typed after it,
  // and of ALT X nothing more.
  kb.room = 1L << 30;
  win->wait(kb, 0);
  Calls rest = take();
  calls.insert(calls.end(), rest.begin(), rest.end());
  ASSERT_EQ(calls.size(), 2u + 2 * 10000 + 2);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(calls[2 + 2 * i].substr(calls[2 + 2 * i].rfind(' ') + 1),
              std::to_string(static_cast<unsigned char>(clip[i])))
        << "character " << i;
  }
  EXPECT_EQ(calls[calls.size() - 2], "press 32 109");
  EXPECT_EQ(calls.back(), "release 32");
}

TEST_F(WindowTest, ShiftInsertAndTheMiddleButtonTypeTheClipboard) {
  // Each character by its US key, with nothing held; CR LF is one Enter, a
  // character code page 437 lacks is dropped, one beyond ASCII has no key.
  SDL_SetClipboardText("Ab\r\n\xC2\xA3\xE2\x82\xAC\tx\n");
  down(SDL_SCANCODE_LSHIFT);
  down(SDL_SCANCODE_INSERT, KMOD_LSHIFT);
  up(SDL_SCANCODE_INSERT, KMOD_LSHIFT);
  up(SDL_SCANCODE_LSHIFT);
  EXPECT_EQ(take(), (Calls{"press 2A -1", "release 2A", "press 1E 65", "release 1E", "press 30 98",
                           "release 30", "press 1C 13", "release 1C", "press 00 156", "release 00",
                           "press 0F 9", "release 0F", "press 2D 120", "release 2D", "press 1C 13",
                           "release 1C"}));

  // The middle button, with the clipboard empty: the selection.
  SDL_SetClipboardText("");
  {
#if defined(__SANITIZE_ADDRESS__)
    // SDL 2.26 keeps its copy of a selection it holds for itself past its end.
    __lsan::ScopedDisabler sdl_keeps_it;
#endif
    SDL_SetPrimarySelectionText("hi");
  }
  SDL_Event ev{};
  ev.type = SDL_MOUSEBUTTONDOWN;
  ev.button.button = SDL_BUTTON_MIDDLE;
  ev.button.state = SDL_PRESSED;
  SDL_PushEvent(&ev);
  ev.type = SDL_MOUSEBUTTONUP;
  ev.button.state = SDL_RELEASED;
  SDL_PushEvent(&ev);
  EXPECT_EQ(take(), (Calls{"press 23 104", "release 23", "press 17 105", "release 17"}));

  // Ctrl+V is the PC's.
  down(SDL_SCANCODE_LCTRL);
  down(SDL_SCANCODE_V, KMOD_LCTRL);
  EXPECT_EQ(take(), (Calls{"press 1D -1", "press 2F -1"}));
}

// A folder of its own, removed at the end.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/zem-window-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path))
      out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST_F(WindowTest, PrintScreenSavesTheScreenAndIsNotDelivered) {
  TempDir dir;
  setenv("ZEM_SHOT_DIR", dir.path.c_str(), 1);
  std::vector<Cell> cells(kScreenCells, 0x1E20);
  cells[0] = 0x1EC9, cells[81] = 0x4F41;
  Frame f;
  f.cells = cells.data();
  f.cursor_row = 25;  // hidden: nothing blinks
  win->show(f);
  down(SDL_SCANCODE_PRINTSCREEN);
  up(SDL_SCANCODE_PRINTSCREEN);
  testing::internal::CaptureStderr();
  EXPECT_EQ(take(), Calls{});
  const std::string said = testing::internal::GetCapturedStderr();
  unsetenv("ZEM_SHOT_DIR");
  const auto names = dir.names();
  ASSERT_EQ(names.size(), 2u) << said;
  EXPECT_NE(said.find(names[0]), std::string::npos) << said;  // it says where

  Screen s;
  s.cells = cells.data();
  const std::string text = read_file(dir.path / names[1]);
  EXPECT_EQ(text, screen_text(s));
  EXPECT_EQ(text.substr(0, 3), "\xE2\x95\x94");  // UTF-8
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgba;
  std::string error;
  ASSERT_TRUE(read_png(dir.path / names[0], w, h, rgba, &error)) << error;
  const Renderer r = render_screen(s, {}, 1);
  ASSERT_EQ(w, 720);
  ASSERT_EQ(h, 400);
  EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), r.pixels()));
}

TEST(WindowShot, NamesFollowTheTimeWithASuffixForMoreInOneSecond) {
  TempDir dir;
  std::vector<Cell> cells(kScreenCells, 0x0741);
  Screen s;
  s.cells = cells.data();
  std::tm tm{};
  tm.tm_year = 126, tm.tm_mon = 11, tm.tm_mday = 21, tm.tm_hour = 3, tm.tm_min = 4, tm.tm_sec = 5,
  tm.tm_isdst = -1;
  const std::time_t when = std::mktime(&tm);
  // A picture left from before, without its text, takes its name too.
  std::ofstream(dir.path / "zem-20261221-030405-2.png") << "x";
  std::string error;
  EXPECT_EQ(save_shot(s, {}, dir.path, when, &error), dir.path / "zem-20261221-030405");
  EXPECT_EQ(save_shot(s, {}, dir.path, when, &error), dir.path / "zem-20261221-030405-3");
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"zem-20261221-030405-2.png", "zem-20261221-030405-3.png",
                                      "zem-20261221-030405-3.txt", "zem-20261221-030405.png",
                                      "zem-20261221-030405.txt"}));
  EXPECT_EQ(save_shot(s, {}, dir.path / "missing", when, &error), "");
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

TEST_F(WindowTest, MenuKeyOrSuperEnterTogglesFullScreen) {
  auto full = [&] {
    return (SDL_GetWindowFlags(win->sdl_window()) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
           SDL_WINDOW_FULLSCREEN_DESKTOP;
  };
  ASSERT_FALSE(full());
  down(SDL_SCANCODE_APPLICATION);
  up(SDL_SCANCODE_APPLICATION);
  EXPECT_EQ(take(), Calls{});  // the PC has no such key
  EXPECT_TRUE(full());
  down(SDL_SCANCODE_LGUI);
  down(SDL_SCANCODE_RETURN, KMOD_LGUI);
  up(SDL_SCANCODE_RETURN, KMOD_LGUI);
  up(SDL_SCANCODE_LGUI, KMOD_LGUI);
  EXPECT_EQ(take(), Calls{});
  EXPECT_FALSE(full());
}

TEST(WindowScale, AScaleLargerThanTheDesktopIsTakenDownToTheLargestThatFits) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);  // a desktop of 1024x768
  WindowOptions opt;
  opt.scale = 16;
  std::string error;
  testing::internal::CaptureStderr();
  auto win = WindowTransport::open(opt, &error);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(win) << error;
  int w = 0, h = 0;
  SDL_GetWindowSize(win->sdl_window(), &w, &h);
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 400);
  EXPECT_EQ(said,
            "zem: ZEM_WINDOW_SCALE=16 does not fit the desktop (1024x768): the window "
            "opens at scale 1\n");
}

TEST(WindowEnd, AFailedProgramsLastScreenGoesToStandardErrorAndStays) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  WindowOptions opt;
  opt.hold_ns = 50'000'000;  // the hold ends by itself: no one answers here
  std::string error;
  std::vector<Cell> cells(kScreenCells, 0x0720);
  const char* words = "error --> too many groups";
  for (int i = 0; words[i]; ++i) cells[80 * 3 + 1 + i] = static_cast<Cell>(0x0F00 | words[i]);
  cells[80 * 24] = 0x07DB;
  Frame f;
  f.cells = cells.data();
  f.cursor_row = 25;
  for (int status : {1, 0}) {
    auto win = WindowTransport::open(opt, &error);
    ASSERT_TRUE(win) << error;
    testing::internal::CaptureStderr();
    win->leave(status, f);
    const std::string said = testing::internal::GetCapturedStderr();
    // Its non-blank rows, as the terminal prints them; nothing after ALT X.
    EXPECT_EQ(said, status == 1 ? " error --> too many groups\n\xE2\x96\x88\n" : "");
  }
}

TEST_F(WindowTest, LockStatesFollowTheDesktop) {
  SDL_SetModState(static_cast<SDL_Keymod>(KMOD_CAPS | KMOD_NUM));
  win->wait(kb, 0);
  EXPECT_EQ(kb.calls, (Calls{"locks 96"}));
  kb.calls.clear();
  win->wait(kb, 0);
  EXPECT_TRUE(kb.calls.empty());
  SDL_SetModState(KMOD_SCROLL);
  win->wait(kb, 0);
  EXPECT_EQ(kb.calls, (Calls{"locks 16"}));
}

TEST_F(WindowTest, ClosingTheWindowHangsUp) {
  SDL_Event ev{};
  ev.type = SDL_QUIT;
  SDL_PushEvent(&ev);
  win->wait(kb, monotonic_ns() + 60'000'000'000ull);  // returns at the event
  EXPECT_EQ(kb.calls, (Calls{"hang up"}));
  kb.calls.clear();
  win->wait(kb, monotonic_ns() + 60'000'000'000ull);  // and at once after it
  EXPECT_TRUE(kb.calls.empty());
}

// The window's pixels in the screen's rectangle, as 0xRRGGBB.
std::vector<std::uint32_t> window_pixels(WindowTransport& w) {
  SDL_Surface* s = SDL_GetWindowSurface(w.sdl_window());
  const SDL_Rect r = w.screen_rect();
  std::vector<std::uint32_t> out;
  SDL_LockSurface(s);
  for (int y = 0; y < r.h; ++y) {
    for (int x = 0; x < r.w; ++x) {
      const auto* p = static_cast<const std::uint8_t*>(s->pixels) + (r.y + y) * s->pitch +
                      (r.x + x) * s->format->BytesPerPixel;
      Uint32 v = 0;
      std::memcpy(&v, p, s->format->BytesPerPixel);
      Uint8 cr, cg, cb;
      SDL_GetRGB(v, s->format, &cr, &cg, &cb);
      out.push_back(static_cast<std::uint32_t>(cr) << 16 | cg << 8 | cb);
    }
  }
  SDL_UnlockSurface(s);
  return out;
}

std::vector<std::uint32_t> expected_pixels(const Screen& s, int scale) {
  Renderer r = render_screen(s, {true, true}, scale);
  std::vector<std::uint32_t> out;
  for (int y = 0; y < r.height(); ++y) {
    for (int x = 0; x < r.width(); ++x) out.push_back(r.rgb_at(x, y));
  }
  return out;
}

TEST_F(WindowTest, ShowsTheRenderersPixelsLetterboxedAtAnIntegerScale) {
  std::vector<Cell> cells(kScreenCells, 0x1F20);
  const char* hello = "Hello, PC";
  for (int i = 0; hello[i]; ++i) cells[80 * 2 + 3 + i] = static_cast<Cell>(0x4E00 | hello[i]);
  cells[0] = 0x07C9, cells[1] = 0x07CD, cells[1999] = 0x70DB;
  Frame f;
  f.cells = cells.data();
  f.cursor_row = 25;  // hidden
  win->show(f);
  Screen s;
  s.cells = cells.data();
  EXPECT_EQ(win->scale(), 1);
  EXPECT_TRUE(window_pixels(*win) == expected_pixels(s, 1));

  // Resized to 1500x1000: scale 2, centred, black around.
  SDL_SetWindowSize(win->sdl_window(), 1500, 1000);
  take();
  window_event(SDL_WINDOWEVENT_SIZE_CHANGED);
  take();
  EXPECT_EQ(win->scale(), 2);
  const SDL_Rect r = win->screen_rect();
  EXPECT_EQ(r.x, (1500 - 1440) / 2);
  EXPECT_EQ(r.y, (1000 - 800) / 2);
  EXPECT_TRUE(window_pixels(*win) == expected_pixels(s, 2));
  SDL_Surface* surf = SDL_GetWindowSurface(win->sdl_window());
  ASSERT_EQ(surf->w, 1500);
  Uint8 cr, cg, cb;
  SDL_GetRGB(static_cast<const Uint32*>(surf->pixels)[5], surf->format, &cr, &cg, &cb);
  EXPECT_EQ(cr | cg | cb, 0);
}

TEST_F(WindowTest, DrawsNothingWhileNothingBlinks) {
  std::vector<Cell> cells(kScreenCells, 0x0741);
  Frame f;
  f.cells = cells.data();
  f.cursor_row = 30;  // no cursor, nothing blinking
  win->show(f);
  const int before = win->presents();
  win->wait(kb, monotonic_ns() + 3 * kCursorHalfNs);
  EXPECT_EQ(win->presents(), before);

  // With the cursor shown, its phases are drawn.
  f.cursor_row = 3;
  win->show(f);
  const int with_cursor = win->presents();
  win->wait(kb, monotonic_ns() + 3 * kCursorHalfNs);
  EXPECT_GE(win->presents(), with_cursor + 1);
}

// ==== The pointer ==========================================================

TEST_F(WindowTest, ThePointerReachesThePcAsCellsThroughTheScaleAndLetterbox) {
  resize_to_scale_2();
  // The screen's corners and just beyond them (the letterbox is off the
  // screen); a move within a cell is no news.
  mouse(SDL_MOUSEMOTION, 30, 100);
  mouse(SDL_MOUSEMOTION, 30 + 17, 100 + 31);
  mouse(SDL_MOUSEMOTION, 29, 100);
  mouse(SDL_MOUSEMOTION, 30, 99);
  mouse(SDL_MOUSEMOTION, 30 + 1439, 100 + 799);
  mouse(SDL_MOUSEMOTION, 30 + 1440, 100 + 799);
  mouse(SDL_MOUSEMOTION, 30 + 1439, 100 + 800);
  EXPECT_EQ(take(), (Calls{"pointer 0,0 0 0", "pointer -1,-1 0 0", "pointer 24,79 0 0",
                           "pointer -1,-1 0 0"}));
  // Press, drag, release; the right button too; the wheel where it is.
  mouse(SDL_MOUSEBUTTONDOWN, x_of(5), y_of(0));
  mouse(SDL_MOUSEMOTION, x_of(5), y_of(3));
  mouse(SDL_MOUSEBUTTONDOWN, x_of(5), y_of(3), SDL_BUTTON_RIGHT);
  mouse(SDL_MOUSEBUTTONUP, x_of(5), y_of(3));
  mouse(SDL_MOUSEBUTTONUP, x_of(5), y_of(3), SDL_BUTTON_RIGHT);
  wheel(1);
  wheel(2, true);  // "natural" scrolling: the desktop turned it round
  EXPECT_EQ(take(),
            (Calls{"pointer 0,5 1 0", "pointer 3,5 1 0", "pointer 3,5 3 0", "pointer 3,5 2 0",
                   "pointer 3,5 0 0", "pointer 3,5 0 1", "pointer 3,5 0 -2"}));
  // A drag beyond the window still comes (it holds the pointer); the focus
  // lost lets the button go, off the screen.
  mouse(SDL_MOUSEBUTTONDOWN, x_of(5), y_of(3));
  mouse(SDL_MOUSEMOTION, -40, y_of(3));
  window_event(SDL_WINDOWEVENT_LEAVE);
  window_event(SDL_WINDOWEVENT_FOCUS_LOST);
  EXPECT_EQ(take(),
            (Calls{"pointer 3,5 1 0", "pointer -1,-1 1 0", "release all", "pointer -1,-1 0 0"}));
}

TEST(WindowSelection, TextIsTheCellsInUnicodeWithTrailingBlanksCut) {
  std::vector<std::uint16_t> cells(kScreenCells, 0x0720);
  auto put = [&](int row, int col, const char* s) {
    for (int i = 0; s[i]; ++i)
      cells[80 * row + col + i] = static_cast<std::uint16_t>(0x1F00 | (s[i] & 0xFF));
  };
  put(1, 0, "Name: \x82mile");   // é
  put(2, 0, "\xC9\xCD\xBB  x");  // the box's corner and line
  cells[80 * 3 + 2] = 0x0700;    // byte 0 and 255 are blanks too
  cells[80 * 3 + 3] = 0x07FF;
  put(3, 4, "end");
  const struct Case {
    const char* name;
    Selection s;
    const char* text;
  } cases[] = {
      {"lines, from the drag's start to the row's end and on",
       {true, false, 1, 6, 3, 5},
       "\u00e9mile\n\u2554\u2550\u2557  x\n    en"},
      {"lines dragged backwards",
       {true, false, 3, 5, 1, 6},
       "\u00e9mile\n\u2554\u2550\u2557  x\n    en"},
      {"a rectangle, its corners either way", {true, true, 3, 1, 1, 4}, "ame:\n\u2550\u2557\n   e"},
      {"one row", {true, false, 2, 2, 2, 4}, "\u2557"},
      {"blank rows stay, empty", {true, true, 4, 0, 5, 3}, "\n"},
      {"none", {false, false, 1, 0, 2, 0}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selection_text(cells.data(), c.s), c.text) << c.name;
  }
  // Shown inverted: the colours swapped; one colour on both, light grey
  // and black.
  EXPECT_EQ(inverted(0x1F), 0x71);
  EXPECT_EQ(inverted(0x70), 0x07);
  EXPECT_EQ(inverted(0xCE), 0x64);
  EXPECT_EQ(inverted(0x00), 0x70);
  EXPECT_EQ(inverted(0x77), 0x07);
}

TEST_F(WindowTest, ShiftAndADragSelectShownInvertedAndCopyWithoutAClick) {
  resize_to_scale_2();
  std::vector<Cell> cells(kScreenCells, 0x1F20);
  const char* hello = "Hello, PC";
  for (int i = 0; hello[i]; ++i) cells[80 * 2 + 3 + i] = static_cast<Cell>(0x4E00 | hello[i]);
  cells[80 * 3 + 3] = 0x1FC9;
  Frame f;
  f.cells = cells.data();
  f.cursor_row = 25;
  win->show(f);
  SDL_SetClipboardText("before");

  // Lines: from "llo" on row 2 to the box corner on row 3, the Shift let go
  // right after (the desktop is ahead of the events waiting: the Shift of
  // the key events counts).
  mouse(SDL_MOUSEMOTION, x_of(5), y_of(2));
  take();
  down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
  mouse(SDL_MOUSEBUTTONDOWN, x_of(5), y_of(2));
  mouse(SDL_MOUSEMOTION, x_of(3), y_of(3));
  mouse(SDL_MOUSEBUTTONUP, x_of(3), y_of(3));
  up(SDL_SCANCODE_LSHIFT);
  wheel(1);  // the wheel, after it, is the program's
  EXPECT_EQ(take(), (Calls{"press 2A -1", "release 2A", "pointer 3,3 0 1"}));
  char* text = SDL_GetClipboardText();
  EXPECT_STREQ(text, "llo, PC\n   \u2554");
  SDL_free(text);
  // Shown inverted, and only those cells.
  std::vector<Cell> shown = cells;
  for (int i = 80 * 2 + 5; i <= 80 * 3 + 3; ++i)
    shown[i] = static_cast<Cell>((shown[i] & 0xFF) | inverted(shown[i] >> 8) << 8);
  Screen s;
  s.cells = shown.data();
  EXPECT_TRUE(window_pixels(*win) == expected_pixels(s, 2));

  // A key takes the selection away; the clipboard keeps its text.
  down(SDL_SCANCODE_DOWN);
  up(SDL_SCANCODE_DOWN);
  take();
  EXPECT_FALSE(win->selection().active);
  s.cells = cells.data();
  EXPECT_TRUE(window_pixels(*win) == expected_pixels(s, 2));

  // With Ctrl too, a rectangle, dragged beyond the screen: to its edge.
  down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
  down(SDL_SCANCODE_LCTRL, KMOD_LSHIFT | KMOD_LCTRL);
  mouse(SDL_MOUSEBUTTONDOWN, x_of(7), y_of(3));
  mouse(SDL_MOUSEMOTION, 0, y_of(2));
  mouse(SDL_MOUSEBUTTONUP, 0, y_of(2));
  EXPECT_EQ(take(), (Calls{"press 2A -1", "press 1D -1"}));
  text = SDL_GetClipboardText();
  EXPECT_STREQ(text, "   Hello\n   \u2554");
  SDL_free(text);
  EXPECT_TRUE(win->selection().active);
  EXPECT_TRUE(win->selection().rectangle);

  // A Shift+click that stays in its cell selects nothing and copies nothing;
  // a click takes the selection away and is the program's.
  up(SDL_SCANCODE_LCTRL, KMOD_LSHIFT);
  mouse(SDL_MOUSEBUTTONDOWN, x_of(9), y_of(9));
  mouse(SDL_MOUSEBUTTONUP, x_of(9), y_of(9));
  EXPECT_EQ(take(), Calls{"release 1D"});
  EXPECT_FALSE(win->selection().active);
  text = SDL_GetClipboardText();
  EXPECT_STREQ(text, "   Hello\n   \u2554");
  SDL_free(text);
  up(SDL_SCANCODE_LSHIFT);
  mouse(SDL_MOUSEBUTTONDOWN, x_of(9), y_of(9));
  mouse(SDL_MOUSEBUTTONUP, x_of(9), y_of(9));
  EXPECT_EQ(take(), (Calls{"release 2A", "pointer 9,9 1 0", "pointer 9,9 0 0"}));

  // The focus lost during a drag: no selection, nothing copied; the
  // release after it is a move.
  down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
  mouse(SDL_MOUSEBUTTONDOWN, x_of(1), y_of(1));
  mouse(SDL_MOUSEMOTION, x_of(2), y_of(2));
  window_event(SDL_WINDOWEVENT_FOCUS_LOST);
  mouse(SDL_MOUSEBUTTONUP, x_of(2), y_of(2));
  EXPECT_EQ(take(), (Calls{"press 2A -1", "release all", "pointer 2,2 0 0"}));
  EXPECT_FALSE(win->selection().active);
  text = SDL_GetClipboardText();
  EXPECT_STREQ(text, "   Hello\n   \u2554");
  SDL_free(text);
}

}  // namespace
}  // namespace zem::window
