// Any zem program runs headless from the environment and leaves its final
// screen in a file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct DemoRun {
  int status;
  std::string dump;
};

DemoRun run_demo(const std::string& keys) {
  std::string out = ::testing::TempDir() + "zem_env_dump_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
  std::remove(out.c_str());
  std::string cmd = "ZEM_HEADLESS=1 ZEM_KEYS='" + keys + "' ZEM_SCREEN_OUT=" + out + " " +
                    ZEM_ENV_DEMO + " </dev/null";
  int rc = std::system(cmd.c_str());
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, text.str()};
}

std::string line(const std::string& dump, int n) {
  std::istringstream in(dump);
  std::string l;
  for (int i = 0; i <= n && std::getline(in, l);) ++i;
  return l;
}

TEST(EnvHeadless, WritesTheScreenOnExit) {
  DemoRun r = run_demo("<wait 1>ab q");
  EXPECT_EQ(r.status, 3);
  ASSERT_FALSE(r.dump.empty());
  EXPECT_EQ(line(r.dump, 4), "    │keys: ab  bye       │" + std::string(54, ' ')) << r.dump;
  EXPECT_NE(r.dump.find("end exit 3\n"), std::string::npos);
  // Row 4's attributes: yellow (E) on blue (1) from column 5.
  std::size_t fg = r.dump.find("foreground\n");
  EXPECT_EQ(r.dump.substr(fg + 11 + 81 * 3, 6), "7777EE");
}

TEST(EnvHeadless, WritesTheScreenWhenTheScriptEnds) {
  DemoRun r = run_demo("<wait 1>xy");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.dump.find("keys: xy"), std::string::npos);
  EXPECT_NE(r.dump.find("end script\n"), std::string::npos);
}

TEST(EnvHeadless, RefusesAMalformedScript) {
  DemoRun r = run_demo("<Nonsense>");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.dump.empty());
}

}  // namespace
