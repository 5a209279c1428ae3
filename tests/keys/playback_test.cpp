/*
 * Drives the key reader from a stored string: store_keys loads it, and each next_key(1) takes one
 * character and fills the key slots from it. The keyboard script in con stays untouched until the
 * string is used up or replaced by an empty one. The two length tests end their run early, so they
 * check the status and row 3 afterwards.
 */
#include "support/zem_test.h"

namespace zem::test {
namespace {

class Playback : public ZemTest {
 protected:
  // Start-up discards keys typed ahead, so the scripted keys must come after it.
  Playback() { con.wait_ms(1); }
};

struct Played {
  char code;
  int key, keyu, ikey, ik_ext, ik_code;
};

TEST_F(Playback, CodesTable) {
  const Played cases[] = {
      {'%', '%', '%', 37, 0, 8}, {'!', 13, 13, 13, 0, 0},   {'@', 27, 27, 27, 0, 0},
      {'<', 0, 0, 0, 75, 0},     {'>', 0, 0, 0, 77, 0},     {'^', 0, 0, 0, 72, 0},
      {'~', 0, 0, 0, 80, 0},     {'a', 'a', 'A', 97, 0, 0}, {'\xE1', -31, -31, -31, 0, 0},
  };
  run([&] {
    set(UPPER_IN, 1);  // not applied to played keys
    for (const Played& p : cases) {
      char s[2] = {p.code, 0};
      store_keys(s);
      next_key(1);
      EXPECT_EQ(getb(KEY), p.key) << p.code;
      EXPECT_EQ(getb(KEYU), p.keyu) << p.code;
      EXPECT_EQ(get(IKEY), p.ikey) << p.code;
      EXPECT_EQ(get(IK_EXT), p.ik_ext) << p.code;
      EXPECT_EQ(get(IK_CODE), p.ik_code) << p.code;
      // A typed 'a' would set IKEYU to 65; a played one leaves it at 0 and fills only KEYU.
      EXPECT_EQ(get(IKEYU), 0) << p.code;
      EXPECT_EQ(getb(K_EXT), 0) << p.code;
    }
  });
}

TEST_F(Playback, PlaysThenTypes) {
  con.hold(Shift::Alt).release(Shift::Alt).press(0, 45);  // ALT, then ALT X
  std::vector<int> got;
  RunResult r = run([&] {
    store_keys("%!>>@");
    for (int i = 0; i < 5; ++i) {
      next_key(1);
      // A key without a character is recorded as 1000 plus its scan code, so '>' (77) gives 1077.
      got.push_back(get(IKEY) == 0 ? 1000 + get(IK_EXT) : get(IKEY));
    }
    EXPECT_EQ(con.pending(), 3u);  // the keyboard was not touched
    store_keys("");
    next_key(1);  // ALT held: mode 1 returns 8
    EXPECT_EQ(get(IK_CODE) & 8, 8);
    next_key(1);  // ALT X from the keyboard takes the exit
  });
  EXPECT_EQ(got, (std::vector<int>{37, 13, 1077, 1077, 27}));
  EXPECT_TRUE(r.exited);
}

TEST_F(Playback, SixtyCharactersFitSixtyOneDoNot) {
  std::string sixty(60, 'a');
  std::string more(61, 'a');
  RunResult r = run([&] {
    store_keys(sixty.c_str());
    for (int i = 0; i < 60; ++i) next_key(1);
    EXPECT_EQ(con.pending(), 0u);
    store_keys(more.c_str());
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(con.row_text(3).find(" error --> store_keys( string too big"), std::string::npos);
}

TEST_F(Playback, OverAHundredIsALengthError) {
  std::string long_text(101, 'a');
  // The 100-character check comes before the limit of 60: 101 characters give "len err", 61 give
  // "string too big".
  RunResult r = run([&] { store_keys(long_text.c_str()); });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(con.row_text(3).find("len err"), std::string::npos);
}

TEST_F(Playback, CtrlGDrawsTheRulerAndDeliversTheNextKey) {
  con.press(7, 0x22).type("q").press(7, 0x22).press(7, 0x22);
  run([&] {
    store_keys("\x07");
    next_key(1);  // a played Ctrl G is a plain key
    EXPECT_EQ(get(IKEY), 7);
    EXPECT_EQ(con.char_at(1, 2), ' ');
    next_key(1);
    EXPECT_EQ(getb(KEY), 'q');
    EXPECT_EQ(con.char_at(1, 2), '2');
    next_key(1);  // twice in a row: the second is delivered
    EXPECT_EQ(get(IKEY), 7);
  });
}

TEST_F(Playback, KeyDelayPausesAndKeepsDelay) {
  run([&] {
    delay(5);
    set(KEY_DELAY, 100);
    store_keys("ab");
    double t = con.now_ms();
    next_key(1);
    // 4950 * 0.015 is 74.25 ms on the console's clock; the pause must leave the caller's DELAY of
    // 5 alone.
    EXPECT_NEAR(con.now_ms() - t, 4950 * 0.015, 1e-6);
    EXPECT_EQ(get(DELAY), 5);
    set(KEY_DELAY, 0);
    t = con.now_ms();
    next_key(1);
    EXPECT_EQ(con.now_ms(), t);
  });
}

}  // namespace
}  // namespace zem::test
