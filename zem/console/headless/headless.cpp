// The headless console: scripted keyboard, readable screen, virtual time.
#include "zem/console/headless/headless.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <vector>

#include "zem/console/bios_keys.h"
#include "zem/console/cp437.h"
#include "zem/console/headless/env.h"
#include "zem/console/pc.h"

namespace zem {
namespace {

// Idle waits in a row (polls finding nothing, with no key taken, no screen
// change, no delay) with the script run out after which the program counts
// as waiting for a key that will never come.
constexpr unsigned kIdleWaits = 1000;

struct Named {
  const char* name;
  Key key;
};
constexpr Named kNames[] = {
    {"Enter", Key::Enter},  {"Esc", Key::Esc},   {"Backspace", Key::Backspace},
    {"BS", Key::Backspace}, {"Tab", Key::Tab},   {"Space", Key::Space},
    {"Up", Key::Up},        {"Down", Key::Down}, {"Left", Key::Left},
    {"Right", Key::Right},  {"Home", Key::Home}, {"End", Key::End},
    {"PgUp", Key::PgUp},    {"PgDn", Key::PgDn}, {"Ins", Key::Ins},
    {"Del", Key::Del},      {"F1", Key::F1},     {"F2", Key::F2},
    {"F3", Key::F3},        {"F4", Key::F4},     {"F5", Key::F5},
    {"F6", Key::F6},        {"F7", Key::F7},     {"F8", Key::F8},
    {"F9", Key::F9},        {"F10", Key::F10},   {"F11", Key::F11},
    {"F12", Key::F12},
};

bool shift_by_name(std::string_view n, Shift& s) {
  if (n == "Alt")
    s = Shift::Alt;
  else if (n == "Ctrl")
    s = Shift::Ctrl;
  else if (n == "Shift" || n == "LShift")
    s = Shift::LeftShift;
  else if (n == "RShift")
    s = Shift::RightShift;
  else
    return false;
  return true;
}

bool lock_by_name(std::string_view n, Lock& l) {
  if (n == "Caps")
    l = Lock::Caps;
  else if (n == "Num")
    l = Lock::Num;
  else if (n == "Scroll")
    l = Lock::Scroll;
  else if (n == "Insert")
    l = Lock::Insert;
  else
    return false;
  return true;
}

// Held keys by side for shift-flag bits: Ctrl and ALT are the left-hand
// keys.
std::uint8_t sides_of(std::uint16_t bits) {
  return static_cast<std::uint8_t>(bits & ZEM_HELD_KEYS);
}

}  // namespace

namespace {
PcOptions pc_options(PcOptions o) {
  o.idle_ns = o.poll_ns;  // virtual time: an idle poll is just a poll
  return o;
}
}  // namespace

// The PC of a headless console, shown by the script's transport, with the
// script and the virtual time that drive it.
struct HeadlessConsole::Machine {
  /// Virtual time, and the script typed into the keyboard as it comes due;
  /// the PC tells it when the program waits with nothing due and when it
  /// does something.
  class Script final : public Transport, public PcWatcher {
   public:
    explicit Script(Machine& m) : m_(m) {}
    std::uint64_t now_ns() override { return m_.now_ns; }
    std::uint64_t frame_ns() const override { return 0; }
    void wait(Keyboard& kb, std::uint64_t deadline_ns) override;
    void show(const Frame&) override {}
    void idle(bool reading) override { m_.idle(reading); }
    void progress() override { m_.idle_waits = 0; }  // the program did something

   private:
    Machine& m_;
  };
  struct Item {
    enum Kind { KeyItem, WordItem, HoldItem, ReleaseItem, ToggleItem, WaitItem, PointerItem } kind;
    std::uint16_t word = 0;  ///< a raw key word, or shift bits, or the pointer's buttons
    std::uint64_t wait_ns = 0;
    int row = 0, col = 0, wheel = 0;  ///< the pointer's cell (0-based) and wheel
    /// KeyItem: the key (scan code, E0, the character), typed with the
    /// shift flags planned at that point of the script.
    std::uint8_t scan = 0;
    bool extended = false;
    int cp437 = -1;
    std::uint8_t flags = 0;
  };

  Machine(HeadlessConsole& c, HeadlessOptions o)
      : con(c), hopt(o), pc(&script, pc_options(o), &script) {}

  void push(Item it) { items.push_back(it); }
  /// The key that types the byte `c` (none for NUL), with the shift flags
  /// `flags` besides those it needs.
  void push_char(unsigned char c, std::uint8_t flags) {
    Item it{Item::KeyItem};
    std::uint8_t needs = 0;
    if (!bios_key_of_char(c, it.scan, needs)) return;
    it.cp437 = c >= 32 && c != 127 ? c : -1;
    it.flags = static_cast<std::uint8_t>(flags | needs);
    push(it);
  }
  std::size_t keyboard_pending() const { return const_cast<Pc&>(pc).keyboard().pending(); }
  /// Types the items that are due into the keyboard `kb` (the PC's, as the
  /// script's wait is handed it).
  void deliver(Keyboard& kb);
  void check_time();
  /// The program waits with nothing due: ends the script when it has run out.
  void idle(bool reading);

  HeadlessConsole& con;
  HeadlessOptions hopt;
  Script script{*this};
  Pc pc;
  std::uint8_t planned_shift = 0;  ///< shift state at the end of the script
  std::deque<Item> items;
  std::uint64_t now_ns = 0;
  std::uint64_t due_ns = 0;  ///< when the front item may happen
  bool waiting = false;      ///< a wait item has started (due_ns is its end)
  std::string out;
  int bells = 0;
  unsigned idle_waits = 0;  ///< idle waits in a row with the script run out
};

HeadlessConsole::HeadlessConsole(HeadlessOptions opt) : m_(std::make_unique<Machine>(*this, opt)) {
  m_->planned_shift = opt.shift_flags;  // the PC starts with them in effect
}

HeadlessConsole::~HeadlessConsole() = default;

// ==== Script ================================================================

HeadlessConsole& HeadlessConsole::type(std::string_view text) {
  for (char c : text) m_->push_char(static_cast<unsigned char>(c), 0);
  return *this;
}

HeadlessConsole& HeadlessConsole::press(std::uint8_t al, std::uint8_t ah) {
  m_->push({Machine::Item::WordItem, static_cast<std::uint16_t>(ah << 8 | al), 0});
  return *this;
}

HeadlessConsole& HeadlessConsole::press(Key k) {
  Machine::Item it{Machine::Item::KeyItem};
  bios_key_of(k, it.scan, it.extended);
  it.flags = m_->planned_shift;
  m_->push(it);
  return *this;
}

HeadlessConsole& HeadlessConsole::press_char(char c) {
  m_->push_char(static_cast<unsigned char>(c), m_->planned_shift);
  return *this;
}

HeadlessConsole& HeadlessConsole::hold(Shift s) {
  m_->planned_shift |= static_cast<std::uint8_t>(s);
  m_->push({Machine::Item::HoldItem, static_cast<std::uint16_t>(s), 0});
  return *this;
}

HeadlessConsole& HeadlessConsole::release(Shift s) {
  m_->planned_shift &= static_cast<std::uint8_t>(~static_cast<std::uint8_t>(s));
  m_->push({Machine::Item::ReleaseItem, static_cast<std::uint16_t>(s), 0});
  return *this;
}

HeadlessConsole& HeadlessConsole::toggle(Lock l) {
  m_->planned_shift ^= static_cast<std::uint8_t>(l);
  m_->push({Machine::Item::ToggleItem, static_cast<std::uint16_t>(l), 0});
  return *this;
}

HeadlessConsole& HeadlessConsole::wait_ms(double ms) {
  if (!(ms > 0)) return *this;
  // Longer waits (and infinity) are capped so that the count of nanoseconds
  // and the time it leads to stay representable; any run stops long before.
  constexpr double kLongest = 1e18;
  double ns = ms * 1e6;
  m_->push({Machine::Item::WaitItem, 0, static_cast<std::uint64_t>(ns < kLongest ? ns : kLongest)});
  return *this;
}

HeadlessConsole& HeadlessConsole::pointer(int row, int col, std::uint8_t buttons, int wheel) {
  Machine::Item it{Machine::Item::PointerItem, buttons, 0};
  it.row = row - 1;
  it.col = col - 1;
  it.wheel = wheel;
  m_->push(it);
  return *this;
}

namespace {

// "ROW,COL" from the front of `s` (each 0..9999), the rest left in `s`.
bool cell_of(std::string_view& s, int& row, int& col) {
  auto number = [&s](int& n) {
    std::size_t i = 0;
    n = 0;
    while (i < s.size() && i < 4 && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
    if (i == 0 || (i < s.size() && s[i] >= '0' && s[i] <= '9')) return false;
    s.remove_prefix(i);
    return true;
  };
  if (!number(row) || s.empty() || s[0] != ',') return false;
  s.remove_prefix(1);
  return number(col);
}

// The character whose UTF-8 form starts at s[i] (its length in `len`), or
// -1 when none does there.
long utf8_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
  if (len == 0 || b > 0xF4 || i + len > s.size()) return -1;
  long cp = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (byte(i + k) & 0x3F);
  }
  // Overlong forms, the surrogates and what lies past U+10FFFF are none.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return -1;
  return cp;
}

}  // namespace

// The pointer's items: `<click ROW,COL>` (a left press and release there),
// `<wheel up ROW,COL>` and `<wheel down ROW,COL>` (one step there), `<drag
// R1,C1 R2,C2>` (a left press at the first cell, the pointer over every
// cell on the way, the release at the second). False when `tok` is none of
// them; `bad` when it is one, malformed.
static bool pointer_token(HeadlessConsole& c, std::string_view tok, bool& bad) {
  int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  bad = true;
  if (tok.rfind("click ", 0) == 0) {
    tok.remove_prefix(6);
    if (!cell_of(tok, r1, c1) || !tok.empty()) return true;
    c.pointer(r1, c1, 1).pointer(r1, c1, 0);
  } else if (tok.rfind("wheel up ", 0) == 0 || tok.rfind("wheel down ", 0) == 0) {
    int steps = tok[6] == 'u' ? 1 : -1;
    tok.remove_prefix(steps > 0 ? 9 : 11);
    if (!cell_of(tok, r1, c1) || !tok.empty()) return true;
    c.pointer(r1, c1, 0, steps);
  } else if (tok.rfind("drag ", 0) == 0) {
    tok.remove_prefix(5);
    if (!cell_of(tok, r1, c1) || tok.empty() || tok[0] != ' ') return true;
    tok.remove_prefix(1);
    if (!cell_of(tok, r2, c2) || !tok.empty()) return true;
    c.pointer(r1, c1, 1);
    int steps = std::max(std::abs(r2 - r1), std::abs(c2 - c1));
    for (int i = 1; i <= steps; ++i)
      c.pointer(r1 + (r2 - r1) * i / steps, c1 + (c2 - c1) * i / steps, 1);
    c.pointer(r2, c2, 0);
  } else {
    bad = false;
    return false;
  }
  bad = false;
  return true;
}

bool HeadlessConsole::script(std::string_view s, std::string* error) {
  HeadlessConsole parsed(m_->hopt);  // parse into a scratch console, then take its items
  parsed.m_->planned_shift = m_->planned_shift;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    std::size_t len = 0;
    if (long cp = static_cast<unsigned char>(c) >= 0x80 ? utf8_at(s, i, len) : -1; cp >= 0) {
      // A character written in UTF-8 (a script in an environment or a file
      // is text) is typed as its byte of code page 437, as a keyboard types
      // it; any other byte at or above 80h stays a byte of the code page.
      int b = unicode_to_cp437(static_cast<char32_t>(cp));
      if (b < 0x80) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "U+%04lX", static_cast<unsigned long>(cp));
        return fail(std::string("no key of code page 437 types ") + hex + " (" +
                    std::string(s.substr(i, len)) + ")");
      }
      parsed.press_char(static_cast<char>(b));  // with the keys held at this point
      i += len - 1;
      continue;
    }
    if (c != '<') {
      parsed.press_char(c);  // with the keys held at this point
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '<') {
      parsed.type("<");
      ++i;
      continue;
    }
    std::size_t end = s.find('>', i);
    if (end == std::string_view::npos)
      return fail("unterminated <...> at offset " + std::to_string(i));
    std::string_view tok = s.substr(i + 1, end - i - 1);
    i = end;
    Shift sh;
    Lock lk;
    bool bad_pointer = false;
    if (pointer_token(parsed, tok, bad_pointer)) {
      if (bad_pointer) return fail("bad pointer item: <" + std::string(tok) + ">");
    } else if (tok.rfind("wait ", 0) == 0) {
      char* stop = nullptr;
      std::string num(tok.substr(5));
      double ms = std::strtod(num.c_str(), &stop);
      if (stop == num.c_str() || *stop != 0 || !std::isfinite(ms) || ms < 0)
        return fail("bad wait: <" + std::string(tok) + ">");
      parsed.wait_ms(ms);
    } else if (tok.rfind("hold ", 0) == 0 && shift_by_name(tok.substr(5), sh)) {
      parsed.hold(sh);
    } else if (tok.rfind("release ", 0) == 0 && shift_by_name(tok.substr(8), sh)) {
      parsed.release(sh);
    } else if (lock_by_name(tok, lk)) {
      parsed.toggle(lk);
    } else if (shift_by_name(tok, sh)) {  // a lone press and release
      parsed.hold(sh).release(sh);
    } else if (tok == "F10") {
      // F10 as a terminal sends it: the menu key, a lone ALT (the PC's F10
      // word is <0x4400>), typed as the terminal types it: the ALT key,
      // pressed and let go at once.
      Machine::Item it{Machine::Item::KeyItem};
      it.scan = ZEM_SCAN_ALT;
      parsed.m_->push(it);
    } else if (tok.size() == 6 && tok.substr(0, 2) == "0x") {  // a raw BIOS word
      char* stop = nullptr;
      std::string num(tok);
      unsigned long w = std::strtoul(num.c_str(), &stop, 16);
      if (*stop != 0) return fail("bad key word: <" + num + ">");
      parsed.press(static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>(w >> 8));
    } else {
      // [Mod+]...Key: hold the modifiers, press, release them.
      std::vector<Shift> mods;
      std::string_view rest = tok;
      std::size_t plus;
      while ((plus = rest.find('+')) != std::string_view::npos && plus + 1 < rest.size()) {
        if (!shift_by_name(rest.substr(0, plus), sh))
          return fail("unknown modifier in <" + std::string(tok) + ">");
        mods.push_back(sh);
        rest = rest.substr(plus + 1);
      }
      const Named* named = nullptr;
      for (const Named& n : kNames) {
        if (rest == n.name) named = &n;
      }
      if (named == nullptr && rest.size() != 1)
        return fail("unknown key <" + std::string(tok) + ">");
      for (Shift m : mods) parsed.hold(m);
      if (named != nullptr)
        parsed.press(named->key);
      else
        parsed.press_char(rest[0]);
      for (auto m = mods.rbegin(); m != mods.rend(); ++m) parsed.release(*m);
    }
  }
  for (const Machine::Item& it : parsed.m_->items) m_->items.push_back(it);
  m_->planned_shift = parsed.m_->planned_shift;
  return true;
}

// ==== Running =================================================================

RunResult HeadlessConsole::run(const std::function<void()>& fn) {
  RunResult r;
  // The previous console comes back however the run ends.
  struct Restore {
    Console* prev;
    ~Restore() { set_console(prev); }
  } restore{set_console(this)};
  try {
    fn();
  } catch (const ProgramExit& e) {
    r.exited = true;
    r.status = e.status;
  } catch (const ScriptEnd&) {
  }
  return r;
}

void HeadlessConsole::end_of_script() { throw ScriptEnd(); }

std::size_t HeadlessConsole::pending() const {
  return m_->items.size() - (m_->waiting ? 1 : 0) + m_->keyboard_pending();
}

void HeadlessConsole::Machine::check_time() {
  if (static_cast<double>(now_ns) / 1e6 > hopt.time_limit_ms) con.end_of_script();
}

void HeadlessConsole::Machine::deliver(Keyboard& kb) {
  // The PC's own keyboard, for what no transport gives: whether all typed
  // has been taken, and raw words.
  PcKeyboard& own = pc.keyboard();
  while (!items.empty()) {
    const Item it = items.front();  // a copy: pop_front below may free it
    if (it.kind == Item::WaitItem) {
      if (!waiting) {
        // A wait starts once everything before it has been taken.
        if (!own.drained()) return;
        waiting = true;
        due_ns = now_ns + it.wait_ns;
      }
      if (now_ns < due_ns) return;
      waiting = false;
      items.pop_front();
      continue;
    }
    items.pop_front();
    std::uint8_t sides = sides_of(it.word);
    switch (it.kind) {
      case Item::KeyItem:
        kb.stroke(it.scan, it.extended, it.cp437, it.flags, false, now_ns);
        break;
      case Item::WordItem:  // a word no key need type: straight into the buffer
        own.type_key(it.word, false, now_ns);
        break;
      case Item::HoldItem:
        kb.hold(sides, sides, now_ns);
        break;
      case Item::ReleaseItem:
        kb.hold(sides, 0, now_ns);
        break;
      case Item::ToggleItem:
        kb.toggle(static_cast<std::uint8_t>(it.word), now_ns);
        break;
      case Item::PointerItem:
        kb.pointer(it.row, it.col, static_cast<std::uint8_t>(it.word), it.wheel, now_ns);
        break;
      case Item::WaitItem:
        break;
    }
    idle_waits = 0;
  }
}

void HeadlessConsole::Machine::Script::wait(Keyboard& kb, std::uint64_t deadline_ns) {
  Machine& c = m_;
  c.deliver(kb);
  std::uint64_t t = deadline_ns;
  // The next item due ends the wait; items held back until the program has
  // taken what came before them leave it at one poll.
  if (c.waiting && c.due_ns < t) t = c.due_ns;
  if (!c.items.empty() && !c.waiting) t = std::min(t, c.now_ns + c.hopt.poll_ns);
  c.now_ns = t > c.now_ns ? t : c.now_ns + c.hopt.poll_ns;
  c.check_time();
  c.deliver(kb);
}

void HeadlessConsole::Machine::idle(bool reading) {
  // A blocking read ends the run once nothing typed is left; polls also
  // end it when keys wait that the program never takes.
  if (!items.empty() || (reading && !pc.keyboard().drained())) return;
  if (reading || ++idle_waits > kIdleWaits) con.end_of_script();
}

// ==== Console ==================================================================

Cell* HeadlessConsole::video_segment(std::uint16_t segment) {
  return m_->pc.video_segment(segment);
}
int HeadlessConsole::video_mode() { return m_->pc.video_mode(); }
void HeadlessConsole::set_cursor(std::uint8_t row, std::uint8_t col) {
  m_->pc.set_cursor(row, col);
}
void HeadlessConsole::get_cursor(std::uint8_t& row, std::uint8_t& col) {
  m_->pc.get_cursor(row, col);
}
std::uint16_t HeadlessConsole::bios_read_key() { return m_->pc.bios_read_key(); }
bool HeadlessConsole::bios_key_available() { return m_->pc.bios_key_available(); }
std::uint8_t HeadlessConsole::bios_shift_flags() { return m_->pc.bios_shift_flags(); }
bool HeadlessConsole::take_pointer(PointerInput& p, bool in_order) {
  return m_->pc.take_pointer(p, in_order);
}
bool HeadlessConsole::pointer_now(PointerInput& p) { return m_->pc.pointer_now(p); }
void HeadlessConsole::discard_typeahead() {
  Console::discard_typeahead();
  m_->pc.discard_typeahead();
}
void HeadlessConsole::delay_steps(std::uint32_t steps) { m_->pc.delay_steps(steps); }

void HeadlessConsole::write_stdout(const char* bytes, std::size_t n) {
  m_->out.append(bytes, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] == '\a') ++m_->bells;
  }
  if (!m_->hopt.stdout_redirected) tty_write(bytes, n);
}

void HeadlessConsole::exit(int status) { throw ProgramExit(status); }

// ==== Reading ======================================================================

Cell HeadlessConsole::cell(int index) const {
  return index >= 0 && index < kScreenCells ? m_->pc.frame().cells[index] : 0;
}

std::uint8_t HeadlessConsole::cursor_row() const { return m_->pc.frame().cursor_row; }
std::uint8_t HeadlessConsole::cursor_col() const { return m_->pc.frame().cursor_col; }
bool HeadlessConsole::cursor_visible() const { return cursor_row() < 25 && cursor_col() < 80; }
const std::string& HeadlessConsole::output() const { return m_->out; }
int HeadlessConsole::bells() const { return m_->bells; }
double HeadlessConsole::now_ms() const { return static_cast<double>(m_->now_ns) / 1e6; }

std::uint8_t HeadlessConsole::char_at(int row, int col) const {
  return static_cast<std::uint8_t>(cell((row - 1) * 80 + col - 1) & 0xFF);
}

std::uint8_t HeadlessConsole::attr_at(int row, int col) const {
  return static_cast<std::uint8_t>(cell((row - 1) * 80 + col - 1) >> 8);
}

std::string HeadlessConsole::row_text(int row) const {
  std::string s;
  for (int c = 1; c <= 80; ++c) s += static_cast<char>(char_at(row, c));
  return s;
}

std::string HeadlessConsole::row_attrs(int row) const {
  static const char* hex = "0123456789ABCDEF";
  std::string s;
  for (int c = 1; c <= 80; ++c) {
    std::uint8_t a = attr_at(row, c);
    s += hex[a >> 4];
    s += hex[a & 15];
  }
  return s;
}

std::string HeadlessConsole::dump() const {
  static const char* hex = "0123456789ABCDEF";
  std::string s = "screen\n";
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) cp437_append_utf8(char_at(r, c), s);
    s += '\n';
  }
  s += "foreground\n";
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) s += hex[attr_at(r, c) & 15];
    s += '\n';
  }
  s += "background\n";
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) s += hex[attr_at(r, c) >> 4];
    s += '\n';
  }
  char cur[64];
  std::snprintf(cur, sizeof cur, "cursor %d %d\n", cursor_visible() ? cursor_row() + 1 : 0,
                cursor_visible() ? cursor_col() + 1 : 0);
  s += cur;
  return s;
}

// ==== The headless console of ZEM_HEADLESS ==============================================

bool EnvHeadlessConsole::script_from_setting(const char* setting, std::string* error) {
  if (setting[0] != '@') return script(setting, error);
  const char* path = setting + 1;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // Only a file, and not a huge one: a device or a directory is no script.
  struct stat st;
  if (stat(path, &st) != 0)
    return fail(std::string("cannot read ") + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(std::string(path) + " is not a file");
  if (st.st_size > kMaxScriptBytes)
    return fail(std::string(path) + " is larger than " + std::to_string(kMaxScriptBytes) +
                " bytes");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::string("cannot read ") + path);
  // Read no more than the size found (a file that grows meanwhile is cut).
  std::string notation(static_cast<std::size_t>(st.st_size), 0);
  in.read(notation.data(), static_cast<std::streamsize>(notation.size()));
  notation.resize(static_cast<std::size_t>(in.gcount()));
  // Line ends in a script file only separate lines of the notation.
  std::string joined;
  for (char c : notation) {
    if (c != '\n' && c != '\r') joined += c;
  }
  return script(joined, error);
}

void EnvHeadlessConsole::write_dump(const char* end) const {
  const char* path = std::getenv("ZEM_SCREEN_OUT");
  if (path == nullptr || *path == 0) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << dump() << "end " << end << '\n';
  out.close();
  if (!out) {
    std::fprintf(stderr, "zem: ZEM_SCREEN_OUT=%s: cannot write the screen there\n", path);
    std::fflush(nullptr);
    std::_Exit(1);
  }
}

void EnvHeadlessConsole::write_files(const char* end) const {
  write_dump(end);
  const char* path = std::getenv("ZEM_STDOUT_OUT");
  if (path == nullptr || *path == 0) return;
  std::ofstream so(path, std::ios::binary | std::ios::trunc);
  so << output();
  so.close();
  if (!so) {
    std::fprintf(stderr, "zem: ZEM_STDOUT_OUT=%s: cannot write the output there\n", path);
    std::fflush(nullptr);
    std::_Exit(1);
  }
}

void EnvHeadlessConsole::ended_past_console() { write_files("return"); }

void EnvHeadlessConsole::exit(int status) {
  char end[32];
  std::snprintf(end, sizeof end, "exit %d", status);
  write_files(end);
  std::fflush(nullptr);
  std::_Exit(status);
}

void EnvHeadlessConsole::end_of_script() {
  write_files("script");
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace zem
