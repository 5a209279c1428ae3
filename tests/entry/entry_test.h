// Data-entry tests: a headless console, a scripted run after start-up, and
// readers for one field's cells.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "zem/console/headless/headless.h"
#include "zem/zem.h"

namespace zem::entry_test {

class EntryTest : public ::testing::Test {
 protected:
  explicit EntryTest(HeadlessOptions opt = {}) : con(opt) {}

  // Scripts keys in the headless notation (<Enter>, <Up>, <F3> ...), typed
  // after start-up has discarded the keys typed ahead.
  void keys(const std::string& notation) {
    con.wait_ms(1);
    std::string error;
    ASSERT_TRUE(con.script(notation, &error)) << error;
  }
  // Starts the library, then runs body until it returns or the script ends.
  RunResult run(const std::function<void()>& body) {
    return con.run([&] {
      zem_initalize();
      body();
    });
  }
  // Row `row`, columns col .. col + n - 1, as text.
  std::string text(int row, int col, int n) const { return con.row_text(row).substr(col - 1, n); }
  // The attribute bytes of those cells.
  std::string attrs(int row, int col, int n) const {
    std::string s;
    for (int c = col; c < col + n; ++c) s += static_cast<char>(con.attr_at(row, c));
    return s;
  }

  HeadlessConsole con;
};

// s padded with blanks to n characters.
inline std::string pad(const std::string& s, std::size_t n) {
  return s.size() >= n ? s : s + std::string(n - s.size(), ' ');
}

}  // namespace zem::entry_test
