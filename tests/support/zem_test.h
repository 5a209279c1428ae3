// Shared test helpers: a headless console and a run of library code after
// start-up.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "zem/console/headless/headless.h"
#include "zem/zem.h"

namespace zem::test {

// A test with its own headless console; run() starts the library first.
class ZemTest : public ::testing::Test {
 protected:
  explicit ZemTest(HeadlessOptions opt = {}) : con(opt) {}

  RunResult run(const std::function<void()>& body) {
    return con.run([&] {
      zem_initalize();
      body();
    });
  }
  // Row `row`, columns col .. col + n - 1, as text.
  std::string text(int row, int col, int n) const { return con.row_text(row).substr(col - 1, n); }

  HeadlessConsole con;
};

}  // namespace zem::test
