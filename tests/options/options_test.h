// Helpers of the option engine's tests: scripted keys after start-up, a
// record of the functions the dispatcher calls, the screen as text, and
// the showcase's File group.
#pragma once

#include <string>

#include "support/zem_test.h"
#include "zem/options/internal.h"

namespace zem::test {

// Keys are scripted after start-up (start-up discards keys typed ahead).
class OptionTest : public ZemTest {
 protected:
  explicit OptionTest(HeadlessOptions opt = {}) : ZemTest(opt) { con.wait_ms(1); }

  // Appends key-script notation (<Alt>, <Enter>, <F5> ...).
  void keys(const char* notation) { ASSERT_TRUE(con.script(notation)); }

  // True when some row of the screen holds `s`.
  bool shows(const std::string& s) const {
    for (int r = 1; r <= 25; ++r) {
      if (con.row_text(r).find(s) != std::string::npos) return true;
    }
    return false;
  }
  // The error line of a fatal misuse and its exit status.
  void expect_error(const RunResult& r, const std::string& message) const {
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(shows(" error --> " + message)) << message;
  }
};

// The order in which the dispatcher called the functions of a test.
inline std::string& calls() {
  static std::string log;
  return log;
}
inline void note(const char* what) { calls() += what; }

// The "File" group of the showcase menu: 11 options, separators below
// options 6, 7 and 9.
inline void file_group() {
  group("File");
  option("Demo      F2");
  option("Update customer ");
  option("Update file   F3");
  option("Merge");
  option("Copy");
  option("Copy and Mer'g'e   ", 99);
  option("Create file", 99);
  option("List");
  option("List 'P'artially", 99);
  option("Text search");
  option("Replace text");
}

// The four groups of the worked layout, with the File group in full.
inline void worked_menu() {
  file_group();
  group("Enter");
  option("Master records  F4");
  group("Reports");
  option("Daily reports");
  group("Other");
  option("Press the ALT key now");
}

}  // namespace zem::test
