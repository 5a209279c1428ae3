// Frame recordings: the recorder presents as the terminal console does, in
// virtual time, and the file format keeps every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "frames.h"
#include "record.h"

namespace zem::bench {
namespace {

// A 60 Hz period is 16666.67 us, cut here to whole microseconds, so the gap between two
// neighbouring frames may be this or one more.
constexpr std::uint64_t kFrameUs = 16666;  // 60 Hz

// Runs program against a fresh recorder and returns a copy of the recording, which outlives the
// recorder. console() is called inside run, so the program draws on the console in force there.
// With max_frames 0 no limit cuts the short programs below.
Recording record(const std::function<void(Console&)>& program, std::size_t max_frames = 0) {
  FrameRecorder con(60, 15000);
  con.max_frames = max_frames;
  con.run([&] { program(console()); });
  return con.recording();
}

// Writes the cell straight into screen memory, attribute 07 in the high byte: 'a' gives 0x0761. No
// call tells the recorder, which has to find the change itself at the next wait or key call. ch
// must be 7-bit: a negative char would overwrite the attribute.
void put(Console& c, int index, char ch) { c.screen()[index] = static_cast<Cell>(0x0700 | ch); }

// The cells of all frames lie in one list, rec.changes; a frame owns the count entries from first
// on. The frame number is not checked, so callers assert the number of frames beforehand.
std::vector<std::uint16_t> changed(const Recording& rec, std::size_t frame) {
  std::vector<std::uint16_t> v;
  const Frame& f = rec.frames[frame];
  for (std::uint32_t k = f.first; k < f.first + f.count; ++k) v.push_back(rec.changes[k].index);
  return v;
}

TEST(Recorder, AnimationStepsBetweenKeyTestsComeOnePerFrame) {
  Recording rec = record([](Console& c) {
    for (int i = 0; i < 10; ++i) {
      put(c, i, 'a');
      c.bios_key_available();
    }
  });
  ASSERT_EQ(rec.frames.size(), 10u);
  for (std::size_t i = 0; i < rec.frames.size(); ++i) {
    EXPECT_EQ(changed(rec, i), std::vector<std::uint16_t>{static_cast<std::uint16_t>(i)});
    if (i > 0) {
      std::uint64_t gap = rec.frames[i].time_us - rec.frames[i - 1].time_us;
      EXPECT_TRUE(gap == kFrameUs || gap == kFrameUs + 1) << gap;
    }
  }
}

TEST(Recorder, ChangesBetweenWaitsShareAFrameAndAnUnchangedScreenMakesNone) {
  Recording rec = record([](Console& c) {
    for (int i = 0; i < 5; ++i) put(c, 100 + i, 'x');
    // The five cells were written with no console call between them, so the first poll finds them
    // together; the other polls find nothing new.
    for (int i = 0; i < 200; ++i) c.bios_shift_flags();
    put(c, 100, 'x');  // the same again: nothing to show
    for (int i = 0; i < 200; ++i) c.bios_key_available();
  });
  ASSERT_EQ(rec.frames.size(), 1u);
  EXPECT_EQ(changed(rec, 0), (std::vector<std::uint16_t>{100, 101, 102, 103, 104}));
}

TEST(Recorder, DelaysPresentAtTheFirstFrameBoundaryTheyReach) {
  // A cell every 675 us (delay(10)): the first at once, the next frame at
  // 16.67 ms with all that came meanwhile.
  Recording rec = record([](Console& c) {
    // Cell i is written at i x 675 us. Cell 24 comes at 16200 us, and the delay after it crosses
    // the boundary at 16666. Cells 25 to 39 follow, but the last delay ends at 27000 us, short of
    // the boundary at 33333, so they reach no frame and two frames remain.
    for (int i = 0; i < 40; ++i) {
      put(c, i, '#');
      c.delay_steps(45);
    }
  });
  ASSERT_EQ(rec.frames.size(), 2u);
  EXPECT_EQ(rec.frames[0].time_us, 0u);
  EXPECT_EQ(rec.frames[1].time_us, kFrameUs);
  std::vector<std::uint16_t> want;
  for (std::uint16_t i = 1; i <= 24; ++i) want.push_back(i);  // 24 x 675 us = 16.2 ms
  EXPECT_EQ(changed(rec, 1), want);
}

TEST(Recorder, AKeyReadShowsTheScreenFirstAndCursorMovesAreFrames) {
  FrameRecorder con(60, 15000);
  // The key comes only after 100 ms, so the first read has to wait with the 'a' still unshown.
  con.wait_ms(100).type("k");
  con.run([] {
    Console& c = console();
    put(c, 0, 'a');
    c.bios_read_key();  // "k": the frame goes out while it is awaited
    c.set_cursor(3, 4);
    c.bios_read_key();  // no key left: the cursor's frame, then the end
  });
  const Recording& rec = con.recording();
  ASSERT_EQ(rec.frames.size(), 2u);
  EXPECT_EQ(changed(rec, 0), std::vector<std::uint16_t>{0});
  EXPECT_EQ(rec.frames[1].count, 0u);
  EXPECT_EQ(rec.frames[1].row, 3);
  EXPECT_EQ(rec.frames[1].col, 4);
}

TEST(Recorder, StopsAtTheFrameLimitAndWhenAsked) {
  auto animate = [](Console& c) {
    // Each step would make a frame of its own, so a short recording can only come from the limit
    // or from stop.
    for (int i = 0; i < 1000; ++i) {
      put(c, i, 'z');
      c.bios_key_available();
    }
  };
  EXPECT_EQ(record(animate, 7).frames.size(), 7u);

  FrameRecorder con(60, 15000);
  int polls = 0;
  // False three times and true on the fourth call, which leaves three frames.
  con.stop = [&] { return ++polls > 3; };
  con.run([&] { animate(console()); });
  EXPECT_EQ(con.recording().frames.size(), 3u);
}

// ==== The file format ============================================================

std::string temp_path(const char* name) {
  return std::string(::testing::TempDir()) + "/zem_" + name + ".frames";
}

TEST(RecordingFile, KeepsEveryFrameCellAndCursor) {
  Recording rec;
  rec.program = "demo";
  rec.frame_hz = 50;
  Cell prev[kScreenCells], cur[kScreenCells];
  // Both screens start from kStartCell, as do a and b below: frames hold only differences, so
  // writer and reader must begin with the same screen.
  for (int i = 0; i < kScreenCells; ++i) prev[i] = cur[i] = kStartCell;
  for (int f = 0; f < 4; ++f) {
    // Steps of 7 to 10 cells leave gaps, so the changes fall into many short runs: frame 0 sets
    // cells 0, 7, 14, frame 3 sets 3, 13, 23.
    for (int i = f; i < kScreenCells; i += 7 + f) cur[i] = static_cast<Cell>(i * 31 + f);
    cur[kScreenCells - 1] = static_cast<Cell>(0xFFFF - f);  // a run that ends at the last cell
    add_frame(rec, 1000u * f, prev, cur, static_cast<std::uint8_t>(f), f == 3 ? 80 : 5);
    // Moves prev on, so that the next frame is compared with this one; after the last round the
    // two are equal, and the frame added below has no cells.
    std::copy(cur, cur + kScreenCells, prev);
  }
  add_frame(rec, 5000, prev, cur, 25, 0);  // the cursor alone
  std::string path = temp_path("roundtrip");
  ASSERT_TRUE(write_recording(rec, path));

  Recording back;
  std::string error;
  ASSERT_TRUE(read_recording(path, back, error)) << error;
  EXPECT_EQ(back.program, "demo");
  EXPECT_EQ(back.frame_hz, 50);
  ASSERT_EQ(back.frames.size(), rec.frames.size());
  Cell a[kScreenCells], b[kScreenCells];
  for (int i = 0; i < kScreenCells; ++i) a[i] = b[i] = kStartCell;
  // The frames are applied in order onto a and b, which carry over from one to the next. The
  // counts are compared too, since equal screens would not show a cell stored needlessly.
  for (std::size_t f = 0; f < rec.frames.size(); ++f) {
    apply_frame(rec, f, a);
    apply_frame(back, f, b);
    EXPECT_TRUE(std::equal(a, a + kScreenCells, b)) << "frame " << f;
    EXPECT_EQ(back.frames[f].time_us, rec.frames[f].time_us);
    EXPECT_EQ(back.frames[f].row, rec.frames[f].row);
    EXPECT_EQ(back.frames[f].col, rec.frames[f].col);
    EXPECT_EQ(back.frames[f].count, rec.frames[f].count);
  }
  std::remove(path.c_str());
}

TEST(RecordingFile, RefusesMalformedFilesNamingTheLine) {
  const std::string head = "zem-frames 1\nprogram p\nframe_hz 60\nframes 1\n";
  struct Case {
    std::string text;
    const char* error;  // part of the message
  };
  // A file that stops early is reported at its last line. 18446744073709551616 is 2^64 and fails
  // as a number; 4294967295 is read, then fails the range check, which must not wrap when the
  // run's length is added. The huge frame count is accepted as a number and refused only when the
  // frames do not come.
  const Case cases[] = {
      {"zem-frames 2\n", ":1: not a frame recording"},
      {"zem-frames 1\nprogram p\nframes 1\n", ":3: expected frame_hz"},
      {head + "f 0 0 0 1\n", ":5: ends inside a frame"},
      {head + "f 0 0 0 1\n12 074107\nend\n", ":6: run cells are not 4 hex"},
      {head + "f 0 0 0 1\n12 07g10720\nend\n", ":6: not a hex digit"},
      {head + "f 0 0 0 1\n1999 07410741\nend\n", ":6: run goes past the last cell"},
      {head + "f 0 0 0 1\n0 0741\n", ":6: expected end"},
      {head + "f 0 300 0 0\nend\n", ":5: bad frame line"},
      {head + "# two frames?\nf 0 0 0 0\nf 1 0 0 0\nend\n", ":7: expected end"},
      {head + "f 0 0 0 1\n-1 0741\nend\n", ":6: bad run index"},
      {head + "f 0 0 0 1\n+5 0741\nend\n", ":6: bad run index"},
      {head + "f 0 0 0 1\n18446744073709551616 0741\nend\n", ":6: bad run index"},
      {head + "f 0 0 0 1\n4294967295 0741\nend\n", ":6: run goes past the last cell"},
      {head + "f 0 0 0 -1\n0 0741\nend\n", ":5: bad frame line"},
      {head + "f -1 0 0 0\nend\n", ":5: bad frame line"},
      {"zem-frames 1\nprogram p\nframe_hz 60\nframes 99999999999\nend\n", ":5: ends after 0"},
      {"zem-frames 1\nprogram p\nframe_hz 60\nframes -1\nend\n", ":4: bad frame count"},
      {"zem-frames 1\nprogram p\nframe_hz 60\nframes 1 2\nend\n", ":4: bad frame count"},
      {"zem-frames 1\nprogram p\nframe_hz 99999999999\nframes 0\nend\n", ":3: bad frame_hz"},
  };
  for (const Case& c : cases) {
    std::string path = temp_path("bad");
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // read; binary keeps the line ends as written.
    std::ofstream(path, std::ios::binary) << c.text;
    Recording rec;
    std::string error;
    EXPECT_FALSE(read_recording(path, rec, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    std::remove(path.c_str());
  }
  Recording rec;
  std::string error;
  // No test writes a file of this name, so opening it has to fail.
  EXPECT_FALSE(read_recording(temp_path("missing"), rec, error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace zem::bench
