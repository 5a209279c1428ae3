// Any zem program runs headless from the environment and leaves its final
// screen in a file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs the demo program through the shell with its settings in environment variables, then checks
// the exit status and what the run left behind. Two helpers share that pattern: one reads back the
// screen dump, the other the standard error of a run cut off from the terminal. Both name their
// output file after the running test, so tests do not read each other's files, while repeated runs
// inside one test share a file. The first group of tests covers the ways a run can end, the second
// the settings that are refused or accepted.
struct DemoRun {
  // The exit status, or -1 when the shell command did not end by exiting.
  int status;
  std::string dump;
};

// A missing dump reads as an empty string, so fresh deletes the file first to keep an old dump
// from passing for a new one. The single quotes carry the < and the blanks of the key script
// through the shell, so keys must not hold a single quote itself.
DemoRun run_demo(const std::string& keys, bool fresh = true) {
  std::string out = ::testing::TempDir() + "zem_env_dump_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
  if (fresh) std::remove(out.c_str());
  std::string cmd = "ZEM_HEADLESS=1 ZEM_KEYS='" + keys + "' ZEM_SCREEN_OUT=" + out + " " +
                    ZEM_ENV_DEMO + " </dev/null";
  int rc = std::system(cmd.c_str());
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, text.str()};
}

// Counts from 0, so n = 4 keeps the fifth line read.
std::string line(const std::string& dump, int n) {
  std::istringstream in(dump);
  std::string l;
  for (int i = 0; i <= n && std::getline(in, l);) ++i;
  return l;
}

TEST(EnvHeadless, WritesTheScreenOnExit) {
  // The demo's start-up throws away keys typed ahead; the wait puts these after it. The q makes
  // the demo exit with 3.
  DemoRun r = run_demo("<wait 1>ab q");
  EXPECT_EQ(r.status, 3);
  ASSERT_FALSE(r.dump.empty());
  // The typed blank and the one that starts " bye" give two blanks after ab. The widths add up to
  // one row: 4 blanks, 22 cells of box and 54 blanks make 80.
  EXPECT_EQ(line(r.dump, 4), "    │keys: ab  bye       │" + std::string(54, ' ')) << r.dump;
  EXPECT_NE(r.dump.find("end exit 3\n"), std::string::npos);
  // Row 4's attributes: yellow (E) on blue (1) from column 5.
  std::size_t fg = r.dump.find("foreground\n");
  // The heading and its newline take 11 characters and a row 80 plus a newline, so 81 * 3 skips
  // rows 1 to 3. Columns 1 to 4 show 7, and E starts at column 5.
  EXPECT_EQ(r.dump.substr(fg + 11 + 81 * 3, 6), "7777EE");
}

TEST(EnvHeadless, WritesTheScreenWhenTheScriptEnds) {
  // Without q, r or e the demo is still asking for keys when the script runs out, and that ends it
  // with status 0.
  DemoRun r = run_demo("<wait 1>xy");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.dump.find("keys: xy"), std::string::npos);
  EXPECT_NE(r.dump.find("end script\n"), std::string::npos);
}

TEST(EnvHeadless, WritesTheScreenWhenTheProgramEndsPastTheConsole) {
  // The file first holds another run's dump, which must not survive.
  std::string out = ::testing::TempDir() + "zem_env_dump_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
  for (const char* key : {"r", "e"}) {
    SCOPED_TRACE(key);
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the demo starts. Passing false below keeps run_demo from deleting it.
    std::ofstream(out) << "an earlier run\n";
    DemoRun r = run_demo(std::string("<wait 1>ab") + key, false);
    EXPECT_EQ(r.status, *key == 'r' ? 4 : 5);
    EXPECT_NE(r.dump.find("keys: ab"), std::string::npos) << r.dump;
    EXPECT_NE(r.dump.find("end return\n"), std::string::npos) << r.dump;
    EXPECT_EQ(r.dump.find("an earlier run"), std::string::npos);
  }
}

TEST(EnvHeadless, RefusesAMalformedScript) {
  DemoRun r = run_demo("<Nonsense>");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.dump.empty());
}

// ==== Settings that are wrong ================================================
// Each is refused before the program runs: one line on the standard error,
// status 1. The demo runs away from any terminal, so a headless console
// that is off meets "no terminal".

struct Refused {
  int status;
  std::string err;
};

// setsid starts the demo in a session without a controlling terminal, and -w waits for it and
// hands on its status. env -u drops inherited values before the case's own are set, and 2> empties
// the error file on each run.
Refused run_with(const std::string& settings) {
  std::string err = ::testing::TempDir() + "zem_env_err_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
  std::string cmd = "setsid -w env -u ZEM_CONSOLE -u ZEM_HEADLESS -u ZEM_KEYS -u ZEM_SCREEN_OUT " +
                    settings + " " + ZEM_ENV_DEMO + " </dev/null >/dev/null 2>" + err;
  int rc = std::system(cmd.c_str());
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, text.str()};
}

TEST(EnvSettings, WrongValuesEndTheProgramWithOneLine) {
  const std::string dir = ::testing::TempDir() + "zem_env_settings";
  std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
  const std::string big = dir + "/big.keys";
  std::ofstream(big) << std::string(2'000'000, 'a');
  // A working headless setup, so that the setting appended to it is the one thing wrong in the
  // case.
  const std::string keys = "ZEM_HEADLESS=1 ZEM_KEYS='<wait 1>' ";
  struct Case {
    std::string settings;
    const char* says;
  };
  const Case cases[] = {
      {keys + "ZEM_SCREEN_OUT=" + dir + "/no/such/folder/screen.txt", "ZEM_SCREEN_OUT="},
      {keys + "ZEM_SCREEN_OUT=" + dir, "ZEM_SCREEN_OUT="},
      {keys + "ZEM_STDOUT_OUT=" + dir + "/no/such/folder/out.txt", "ZEM_STDOUT_OUT="},
      {"ZEM_HEADLESS=0 ZEM_KEYS='<wait 1>'", "no terminal"},
      {"ZEM_HEADLESS= ZEM_KEYS='<wait 1>'", "no terminal"},
      {"ZEM_HEADLESS=yes", "ZEM_HEADLESS=yes: 1 for on, 0 or empty for off"},
      {"ZEM_HEADLESS=1 ZEM_KEYS=@/dev/zero", "/dev/zero is not a file"},
      {"ZEM_HEADLESS=1 ZEM_KEYS=@" + dir, "is not a file"},
      {"ZEM_HEADLESS=1 ZEM_KEYS=@" + big, "is larger than 1048576 bytes"},
      {"ZEM_HEADLESS=1 ZEM_KEYS=@" + dir + "/missing.keys", "cannot read"},
      {"ZEM_HEADLESS=1 ZEM_KEYS='<Nonsense>'", "ZEM_KEYS=<Nonsense>: unknown key"},
      {keys + "ZEM_DELAY_STEP_NS=-1", "ZEM_DELAY_STEP_NS=-1: not a whole number from 0 to"},
      {keys + "ZEM_DELAY_STEP_NS=abc", "ZEM_DELAY_STEP_NS=abc"},
      {keys + "ZEM_DELAY_STEP_NS=99999999999999999999999", "ZEM_DELAY_STEP_NS="},
      {keys + "ZEM_FRAME_HZ=0", "ZEM_FRAME_HZ=0: not a whole number from 1 to 1000"},
      {keys + "ZEM_FRAME_HZ=60x", "ZEM_FRAME_HZ=60x"},
      {keys + "ZEM_ESC_MS=1e3", "ZEM_ESC_MS=1e3"},
      {keys + "ZEM_WINDOW_SCALE=-2", "ZEM_WINDOW_SCALE=-2: not a whole number from 0 to 16"},
      {keys + "ZEM_COLOR=256", "ZEM_COLOR=256: not one of truecolor, 24bit, 16"},
      {keys + "ZEM_KEYBOARD=kitty", "ZEM_KEYBOARD=kitty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    Refused r = run_with(c.settings);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Exactly one newline: the message is neither missing nor followed by a second one.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST(EnvSettings, RightValuesAndEmptyOnesRun) {
  // 0 and 1000 are the ends of ranges named in the refusals above, and an empty value is accepted
  // as well. The script just runs out, hence status 0.
  Refused r = run_with(
      "ZEM_HEADLESS=1 ZEM_KEYS='<wait 1>' ZEM_DELAY_STEP_NS=0 ZEM_FRAME_HZ=1000 ZEM_ESC_MS= "
      "ZEM_COLOR=16 ZEM_KEYBOARD=");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
