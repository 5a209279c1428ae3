// The pixel renderer over recordings (see frames.h): the processor time to
// bring the window's pixels up to each frame, as the window back end does
// (the cells updated with the frame's changes, then one render in the blink
// phase of the frame's time, drawing only what changed), at scale 1 and 2,
// and for comparison with every cell drawn afresh each frame. Then the cost
// of one blink phase of the recording's last screen.
//
//   zem_bench_pixels [--min-s S] RECORDING...
//
// Each figure is the mean over whole passes of the recording, repeated for
// at least S seconds (default 0.5) of the thread's processor time.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frames.h"
#include "zem/console/pixels/pixels.h"

namespace zem::bench {
namespace {

double thread_cpu_s() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// One pass: every frame of the recording into the renderer. Returns the
// cells drawn.
long pass(const Recording& rec, Renderer& r, bool afresh) {
  std::vector<Cell> cells(kScreenCells, kStartCell);
  Screen s;
  s.cells = cells.data();
  r.invalidate();
  long drawn = 0;
  for (std::size_t i = 0; i < rec.frames.size(); ++i) {
    apply_frame(rec, i, cells.data());
    s.cursor_row = rec.frames[i].row;
    s.cursor_col = rec.frames[i].col;
    if (afresh) r.invalidate();
    r.render(s, phase_at(rec.frames[i].time_us * 1000));
    drawn += r.cells_drawn();
  }
  return drawn;
}

struct Figure {
  double us_per_frame = 0;
  double cells_per_frame = 0;
};

Figure measure(const Recording& rec, int scale, bool afresh, double min_s) {
  Renderer r(scale);
  long drawn = pass(rec, r, afresh);  // warm up
  long passes = 0;
  const double t0 = thread_cpu_s();
  double t = t0;
  while (t - t0 < min_s || passes < 1) {
    pass(rec, r, afresh);
    ++passes;
    t = thread_cpu_s();
  }
  const double frames = static_cast<double>(rec.frames.size());
  return {(t - t0) / static_cast<double>(passes) / frames * 1e6,
          static_cast<double>(drawn) / frames};
}

// One blink phase of the recording's last screen: the cells it draws and
// its processor time.
Figure blink_phase(const Recording& rec, double min_s) {
  std::vector<Cell> cells(kScreenCells, kStartCell);
  for (std::size_t i = 0; i < rec.frames.size(); ++i) apply_frame(rec, i, cells.data());
  Screen s;
  s.cells = cells.data();
  s.cursor_row = rec.frames.back().row;
  s.cursor_col = rec.frames.back().col;
  Renderer r(2);
  r.render(s, {true, true});
  long phases = 0, drawn = 0;
  const double t0 = thread_cpu_s();
  double t = t0;
  while (t - t0 < min_s || phases < 2) {
    const bool on = phases % 2 != 0;
    r.render(s, {on, on});
    drawn += r.cells_drawn();
    ++phases;
    t = thread_cpu_s();
  }
  return {(t - t0) / static_cast<double>(phases) * 1e6,
          static_cast<double>(drawn) / static_cast<double>(phases)};
}

int run(int argc, char** argv) {
  double min_s = 0.5;
  std::vector<Recording> recs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--min-s") == 0 && i + 1 < argc) {
      min_s = std::atof(argv[++i]);
      continue;
    }
    Recording rec;
    std::string error;
    if (!read_recording(argv[i], rec, error)) {
      std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
      return 1;
    }
    if (rec.frames.empty()) {
      std::fprintf(stderr, "%s: %s has no frames\n", argv[0], argv[i]);
      return 1;
    }
    recs.push_back(std::move(rec));
  }
  if (recs.empty()) {
    std::fprintf(stderr, "usage: %s [--min-s S] RECORDING...\n", argv[0]);
    return 2;
  }

  std::printf("Pixel renderer, processor time per frame (cells drawn per frame)\n");
  std::printf("%-10s %7s | %16s | %16s | %16s | %16s\n", "recording", "frames", "scale 1",
              "scale 2", "scale 1 afresh", "blink phase");
  std::printf("%.*s\n", 98, std::string(98, '-').c_str());
  std::string lines;
  char buf[1024];
  for (const Recording& rec : recs) {
    const Figure s1 = measure(rec, 1, false, min_s);
    const Figure s2 = measure(rec, 2, false, min_s);
    const Figure all = measure(rec, 1, true, min_s);
    const Figure blink = blink_phase(rec, min_s);
    std::printf("%-10s %7zu | %7.2f us %6.1f | %7.2f us %6.1f | %7.2f us %6.1f | %7.2f us %6.1f\n",
                rec.program.c_str(), rec.frames.size(), s1.us_per_frame, s1.cells_per_frame,
                s2.us_per_frame, s2.cells_per_frame, all.us_per_frame, all.cells_per_frame,
                blink.us_per_frame, blink.cells_per_frame);
    std::snprintf(buf, sizeof buf,
                  "pixels_%1$s_frames: %2$zu\n"
                  "pixels_%1$s_scale1_us_per_frame: %3$.3f\n"
                  "pixels_%1$s_scale1_cells_per_frame: %4$.1f\n"
                  "pixels_%1$s_scale2_us_per_frame: %5$.3f\n"
                  "pixels_%1$s_afresh_us_per_frame: %6$.3f\n"
                  "pixels_%1$s_blink_phase_us: %7$.3f\n"
                  "pixels_%1$s_blink_phase_cells: %8$.1f\n",
                  rec.program.c_str(), rec.frames.size(), s1.us_per_frame, s1.cells_per_frame,
                  s2.us_per_frame, all.us_per_frame, blink.us_per_frame, blink.cells_per_frame);
    lines += buf;
  }
  std::printf("\n%s", lines.c_str());
  return 0;
}

}  // namespace
}  // namespace zem::bench

int main(int argc, char** argv) { return zem::bench::run(argc, argv); }
