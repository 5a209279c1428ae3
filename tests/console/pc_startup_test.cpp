// Start-up over a PC whose peer holds what was typed until it sees the
// program's first screen, as the browser page does while the program
// starts: the discard of start-up comes before that screen, so the keys
// the peer sends then are kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zem/console/pc.h"
#include "zem/keys.h"
#include "zem/zem.h"

namespace zem {
namespace {

// In virtual time (a wait moves the clock to its deadline); types `held`
// at the first wait after it was shown a frame, and says whether any frame
// came before the PC threw away what was typed.
class HoldingPeer final : public Transport {
 public:
  std::uint64_t now_ns() override { return t; }
  void wait(Keyboard& kb, std::uint64_t deadline_ns) override {
    if (shown && !held.empty()) {
      for (char c : held) {
        kb.press(scan(c), false, c, t);
        kb.release(scan(c), false, t);
      }
      held.clear();
      return;
    }
    t = deadline_ns > t ? deadline_ns : t + 1000;
  }
  void show(const Frame&) override { shown = true; }

  static std::uint8_t scan(char c) { return c == 'a' ? ZEM_SCAN_A : ZEM_SCAN_B; }

  std::uint64_t t = 1'000'000'000;
  bool shown = false;
  std::string held;
};

TEST(PcStartUp, KeysAPeerHoldsUntilTheFirstScreenReachTheProgram) {
  HoldingPeer peer;
  peer.held = "ab";
  Pc pc(&peer, PcOptions{});
  Console* before = set_console(&pc);
  zem_initalize();
  std::vector<int> got;
  for (int i = 0; i < 2 && console().dos_key_available(); ++i)
    got.push_back(console().dos_read_key());
  set_console(before);
  EXPECT_TRUE(peer.shown) << "start-up showed no screen";
  EXPECT_EQ(got, (std::vector<int>{'a', 'b'})) << "keys sent after the first screen were lost";
}

}  // namespace
}  // namespace zem
