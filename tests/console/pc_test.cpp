// The PC's pacing over a transport in virtual time: typed-ahead keys are
// taken as fast as the program reads them and the screen follows at the
// frames; polls that change nothing sleep.
#include "zem/console/pc.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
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
    last_runs_known = f.runs != nullptr;
    last_runs.clear();
    for (int i = 0; i < f.run_count; ++i) {
      const FrameRun& r = f.runs[i];
      last_runs.push_back({r.row, r.col, r.length});
    }
  }

  std::uint64_t t = 1'000'000'000;
  std::uint64_t slept = 0;
  unsigned waits = 0;
  std::vector<std::uint64_t> shows;
  std::vector<Cell> last_cells;
  bool last_runs_known = false;
  std::vector<std::array<int, 3>> last_runs;  // row, column, length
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

// The frames the PC hands on say which cells changed, found once here.
TEST(PcFrames, RunsAreTheStretchesOfCellsThatChangedSinceTheFrameBefore) {
  using Runs = std::vector<std::array<int, 3>>;
  struct Case {
    const char* what;
    std::function<void(Pc&, Cell*)> change;
    bool shown;  // a frame comes at all
    Runs runs;
  };
  const Runs cleared = [] {
    Runs r;
    for (int row = 0; row < 25; ++row) r.push_back({row, 0, 80});
    return r;
  }();
  const Case cases[] = {
      {"one cell", [](Pc&, Cell* c) { c[3 * 80 + 5] = 0x1741; }, true, {{3, 5, 1}}},
      {"stretches apart on a row, and across a row's end",
       [](Pc&, Cell* c) {
         for (int i : {10, 11, 12, 14, 2 * 80 + 79, 3 * 80}) c[i] = 0x0742;
       },
       true,
       {{0, 10, 3}, {0, 14, 1}, {2, 79, 1}, {3, 0, 1}}},
      {"the whole screen cleared",
       [](Pc&, Cell* c) {
         for (int i = 0; i < kScreenCells; ++i) c[i] = 0x1720;
       },
       true, cleared},
      {"a change undone before the frame",
       [](Pc&, Cell* c) { c[7] = 0x7041, c[7] = 0x0720; },
       false,
       {}},
      {"the same, with the cursor moved",
       [](Pc& pc, Cell* c) {
         c[7] = 0x7041, c[7] = 0x0720;
         pc.set_cursor(4, 9);
       },
       true,
       {}},
      {"the cursor hidden", [](Pc& pc, Cell*) { pc.set_cursor(25, 0); }, true, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Fixture f;
    ASSERT_FALSE(f.tr.last_runs_known) << "the first frame has every cell";
    const std::size_t before = f.tr.shows.size();
    k.change(f.pc, f.cells);
    for (int i = 0; i < 3; ++i) f.pc.bios_shift_flags();
    if (!k.shown) {
      EXPECT_EQ(f.tr.shows.size(), before);
      continue;
    }
    ASSERT_EQ(f.tr.shows.size(), before + 1);
    EXPECT_TRUE(f.tr.last_runs_known);
    EXPECT_EQ(f.tr.last_runs, k.runs);
  }
}

TEST(PcFrames, ANewTransportIsHandedEveryCell) {
  Fixture f;
  f.cells[0] = 0x0741;
  f.pc.bios_shift_flags();
  ASSERT_TRUE(f.tr.last_runs_known);
  VirtualTransport other;
  other.t = f.tr.t;
  f.pc.set_transport(&other);
  f.cells[1] = 0x0742;
  f.pc.bios_shift_flags();
  ASSERT_EQ(other.shows.size(), 1u);
  EXPECT_FALSE(other.last_runs_known);
  EXPECT_EQ(other.last_cells[0], 0x0741);
}

}  // namespace
}  // namespace zem
