// The PC's pacing over a transport in virtual time: typed-ahead keys are
// taken as fast as the program reads them and the screen follows at the
// frames; polls that change nothing sleep.
#include "zem/console/pc.h"

#include <gtest/gtest.h>

#include <vector>

namespace zem {
namespace {

constexpr std::uint64_t kFrame = 1'000'000'000 / 60;

// A transport whose clock moves only when it waits: to the deadline, or a
// microsecond for a wait that is due at once. Nothing ever arrives.
class VirtualTransport final : public Transport {
 public:
  std::uint64_t now_ns() override { return t; }
  void wait(Keyboard&, std::uint64_t deadline_ns) override {
    ++waits;
    if (deadline_ns > t) {
      slept += deadline_ns - t;
      t = deadline_ns;
    } else {
      t += 1000;
    }
  }
  void show(const Frame& f) override {
    shows.push_back(t);
    last_cells.assign(f.cells, f.cells + kScreenCells);
  }

  std::uint64_t t = 1'000'000'000;
  std::uint64_t slept = 0;
  unsigned waits = 0;
  std::vector<std::uint64_t> shows;
  std::vector<Cell> last_cells;
};

struct Fixture {
  VirtualTransport tr;
  Pc pc{&tr, PcOptions{}};
  Cell* cells = pc.video_segment(kColourSegment);
  Fixture() {
    // Start-up has thrown away what came before it; its screen is out.
    pc.discard_typeahead();
    pc.bios_shift_flags();
  }
  void type(const char* text) {
    for (const char* p = text; *p; ++p)
      pc.keyboard().type_key(static_cast<std::uint16_t>(0x1E00 | *p), false, tr.t);
  }
};

// As the library's key waits go: a shift poll, a key test, the read, a
// shift poll for the state it came with; then the program echoes it.
std::uint16_t read_like_a_field(Pc& pc) {
  for (;;) {
    pc.bios_shift_flags();
    if (!pc.bios_key_available()) continue;
    std::uint16_t w = pc.bios_read_key();
    pc.bios_shift_flags();
    return w;
  }
}

TEST(Pc, TypedAheadKeysAreReadAtOnceAndTheNextFrameShowsThemAll) {
  Fixture f;
  std::size_t before = f.tr.shows.size();
  const char* keys = "abcdefghijklmnopqrstuvwxyz0123456789";
  f.type(keys);
  std::uint64_t typed = f.tr.t;
  int n = 0;
  for (const char* p = keys; *p; ++p) {
    std::uint16_t w = read_like_a_field(f.pc);
    EXPECT_EQ(w & 0xFF, static_cast<unsigned>(*p));
    f.cells[n++] = static_cast<Cell>(0x0700 | (w & 0xFF));
  }
  EXPECT_LT(f.tr.t - typed, kFrame) << "reading the keys waited for frames";
  // The program goes on polling: the next frame due shows every key, and
  // none comes after it.
  while (f.tr.t - typed < 5 * kFrame) f.pc.bios_shift_flags();
  ASSERT_GT(f.tr.shows.size(), before);
  EXPECT_LE(f.tr.shows.back() - typed, kFrame + 100'000);
  EXPECT_EQ(f.tr.last_cells[static_cast<std::size_t>(n - 1)] & 0xFF, '9');
}

TEST(Pc, PollsThatLeaveKeysUnreadSleep) {
  // A program that waits for a shift key while keys wait in the buffer,
  // the screen long shown: its polls sleep as idle ones do.
  Fixture f;
  f.type("abc");
  for (int i = 0; i < 50; ++i) f.pc.bios_shift_flags();
  EXPECT_GT(f.tr.slept, 40 * PcOptions{}.idle_ns / 2);
  EXPECT_TRUE(f.pc.keyboard().keys_waiting());
}

}  // namespace
}  // namespace zem
