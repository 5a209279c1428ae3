// Helpers of the option engine's tests: scripted keys after start-up, a
// record of the functions the dispatcher calls, the screen as text, and
// the showcase's File group.
#pragma once

#include <string>

#include "support/zem_test.h"
#include "zem/keys/internal.h"
#include "zem/options/internal.h"

namespace zem::test {

// Keys are scripted after start-up (start-up discards keys typed ahead).
class OptionTest : public ZemTest {
 protected:
  explicit OptionTest(HeadlessOptions opt = {}) : ZemTest(opt) { con.wait_ms(1); }

  // Appends key-script notation (<Enter>, <F5>, <hold Alt> ...). Here
  // <Alt> is ALT pressed 1 ms after the key before it and held for 1 ms,
  // as a hand would: a press with no time around it could fall between two
  // shift polls of a wait, or into the shift poll that ends the key before.
  void keys(const std::string& notation) {
    std::string s = notation;
    for (std::size_t at; (at = s.find("<Alt>")) != std::string::npos;) {
      s.replace(at, 5, "<wait 1><hold Alt><wait 1><release Alt>");
    }
    ASSERT_TRUE(con.script(s));
  }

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

// Functions that note their calls: group init and leave (the leave notes
// the running option too), option init and leave, and option functions
// that note their start and then every key they get, for ever.
template <int N>
void gi() {
  calls() += "gi" + std::to_string(N) + " ";
}
template <int N>
void gl() {
  calls() += "gl" + std::to_string(N) + ":" + std::to_string(current_option()) + " ";
}
template <int N>
void oi() {
  calls() += "oi" + std::to_string(N) + " ";
}
template <int N>
void ol() {
  calls() += "ol" + std::to_string(N) + " ";
}
template <int N>
void opt() {
  calls() += "o" + std::to_string(N) + " ";
  for (;;) {
    // Appended piece by piece: "k" + std::to_string(...) in this loop
    // draws a false -Wrestrict from GCC 12 at -O3.
    const int key = wait_key();
    calls() += 'k';
    calls() += std::to_string(key);
    calls() += ' ';
  }
}

// Group "One" holds options 1..3 (1 the default), group "Two" options 4
// and 5; F2..F5 start options 2..5. Every function notes its call.
inline void trace_menu() {
  calls().clear();
  group("One");
  init(gi<1>);
  leave(gl<1>);
  option("First");
  init(oi<1>);
  leave(ol<1>);
  funct(opt<1>);
  default_opt();
  option("Second  F2");
  init(oi<2>);
  leave(ol<2>);
  funct(opt<2>);
  option("Third  F3");
  init(oi<3>);
  leave(ol<3>);
  funct(opt<3>);
  group("Two");
  init(gi<2>);
  leave(gl<2>);
  option("Fourth  F4");
  init(oi<4>);
  leave(ol<4>);
  funct(opt<4>);
  option("Fifth  F5");
  init(oi<5>);
  leave(ol<5>);
  funct(opt<5>);
}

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
