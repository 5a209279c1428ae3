// Test helpers for the programs: a headless console that reports the
// moments at which the program waits, and golden-screen comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "zem/console/headless/headless.h"
#include "zem/zem.h"

namespace zem::test {

// A headless console that calls back before every BIOS key read, at every
// delay, at every shift-flag poll and key-available test and after every
// move of the hardware cursor, so a test can look at the screen at
// moments that a key script cannot stop at.
class ProbeConsole : public HeadlessConsole {
 public:
  using HeadlessConsole::HeadlessConsole;

  std::function<void()> on_key;                 // a key is about to be read
  std::function<void(std::uint32_t)> on_delay;  // delay of that many steps
  std::function<void()> on_shift;               // shift flags polled
  std::function<void()> on_poll;                // key-available test
  std::function<void()> on_cursor;              // hardware cursor moved

  std::uint16_t bios_read_key() override {
    if (on_key) on_key();
    return HeadlessConsole::bios_read_key();
  }
  void delay_steps(std::uint32_t steps) override {
    if (on_delay) on_delay(steps);
    HeadlessConsole::delay_steps(steps);
  }
  bool bios_key_available() override {
    if (on_poll) on_poll();
    return HeadlessConsole::bios_key_available();
  }
  std::uint8_t bios_shift_flags() override {
    if (on_shift) on_shift();
    return HeadlessConsole::bios_shift_flags();
  }
  void set_cursor(std::uint8_t row, std::uint8_t col) override {
    HeadlessConsole::set_cursor(row, col);
    if (on_cursor) on_cursor();
  }
};

// n copies of s.
inline std::string times(int n, const std::string& s) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Text of row `row`, columns col .. col + n - 1.
inline std::string text_at(const HeadlessConsole& con, int row, int col, int n) {
  return con.row_text(row).substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(n));
}

// The screen at the end of a run of `program` with `script` (key-script
// notation; <Alt> is a lone ALT held for 1 ms, 1 ms after the key before).
inline std::string screen_after(const std::function<void()>& program, const std::string& script) {
  std::string s = script;
  for (std::size_t at; (at = s.find("<Alt>")) != std::string::npos;)
    s.replace(at, 5, "<wait 1><hold Alt><wait 1><release Alt>");
  HeadlessConsole con;
  EXPECT_TRUE(con.script(s)) << s;
  con.run(program);
  return con.dump();
}

// A pointer script and the keys it stands for.
struct AsKeys {
  const char* name;
  const char* pointer;
  const char* keys;
};
inline void PrintTo(const AsKeys& c, std::ostream* os) { *os << c.name; }

// ==== Golden screens ====================================================
// A fixture file holds HeadlessConsole::dump(): the 25 rows as glyphs, the
// foreground and background maps, and the cursor line.
struct Screen {
  std::vector<std::vector<std::string>> glyph;  // [row][col], UTF-8
  std::vector<std::string> fg, bg;              // [row], 80 hex digits
  std::string cursor;
};

inline std::vector<std::string> utf8_cells(const std::string& line) {
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t n = 1;
    auto b = static_cast<unsigned char>(line[i]);
    if (b >= 0xF0)
      n = 4;
    else if (b >= 0xE0)
      n = 3;
    else if (b >= 0xC0)
      n = 2;
    cells.push_back(line.substr(i, n));
    i += n;
  }
  return cells;
}

inline bool parse_screen(const std::string& dump, Screen& s) {
  std::istringstream in(dump);
  std::string line;
  auto section = [&](const char* name, auto&& take) {
    if (!std::getline(in, line) || line != name) return false;
    for (int r = 0; r < 25; ++r) {
      if (!std::getline(in, line)) return false;
      take(line);
    }
    return true;
  };
  bool ok = section("screen", [&](const std::string& l) { s.glyph.push_back(utf8_cells(l)); }) &&
            section("foreground", [&](const std::string& l) { s.fg.push_back(l); }) &&
            section("background", [&](const std::string& l) { s.bg.push_back(l); });
  if (!ok || !std::getline(in, s.cursor)) return false;
  for (int r = 0; r < 25; ++r)
    if (s.glyph[r].size() != 80 || s.fg[r].size() != 80 || s.bg[r].size() != 80) return false;
  return true;
}

inline std::string fixture_path(const std::string& name) {
  return std::string(ZEM_FIXTURES) + "/" + name + ".txt";
}

// The console's screen against fixture `name`, cell by cell; cells for
// which skip(row, col) holds are left out. A failure lists the cells that
// differ. With ZEM_UPDATE_GOLDEN set the fixture is written instead.
inline ::testing::AssertionResult matches_golden(const HeadlessConsole& con,
                                                 const std::string& name,
                                                 const std::function<bool(int, int)>& skip = {}) {
  std::string actual = con.dump();
  if (std::getenv("ZEM_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(fixture_path(name), std::ios::binary) << actual;
    return ::testing::AssertionSuccess() << "written";
  }
  std::ifstream file(fixture_path(name), std::ios::binary);
  if (!file) return ::testing::AssertionFailure() << "no fixture " << fixture_path(name);
  std::stringstream text;
  text << file.rdbuf();
  Screen want, got;
  if (!parse_screen(text.str(), want))
    return ::testing::AssertionFailure() << "bad fixture " << name;
  if (!parse_screen(actual, got)) return ::testing::AssertionFailure() << "bad dump";

  std::ostringstream diff;
  int changed = 0;
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      if (skip && skip(r + 1, c + 1)) continue;
      if (want.glyph[r][c] == got.glyph[r][c] && want.fg[r][c] == got.fg[r][c] &&
          want.bg[r][c] == got.bg[r][c])
        continue;
      if (++changed <= 40)
        diff << "\n  row " << r + 1 << " col " << c + 1 << ": '" << want.glyph[r][c] << "' "
             << want.fg[r][c] << "/" << want.bg[r][c] << " -> '" << got.glyph[r][c] << "' "
             << got.fg[r][c] << "/" << got.bg[r][c];
    }
  }
  if (changed > 40) diff << "\n  ... " << changed - 40 << " more";
  if (want.cursor != got.cursor) {
    ++changed;
    diff << "\n  " << want.cursor << " -> " << got.cursor;
  }
  if (changed == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << name << ": " << changed
         << " cells differ (char fg/bg, fixture -> screen):" << diff.str() << "\nscreen now:\n"
         << actual;
}

}  // namespace zem::test
