// The terminal console at work in a pseudo-terminal: idle cost, key-to-
// screen latency, typeahead, delay pacing and presents per second.
//
//   zem_bench_tty --example PATH --showcase PATH --delay-probe PATH
//                 [--idle-s S] [--keys N] [--typeahead N] [--run-ms MS]
//                 [--show-s S] [--slides-from S] [--step-ns NS]
//
// Idle: the example program waits for a key in its first field for S
// seconds (10); its processor time over that span as a share of it.
// Latency: N keys (300) typed into that field, a letter and then Backspace
// by turns, each 30 ms after the screen showed the key before; from the
// write of the key until the end of the frame that shows it has been read.
// Typeahead: N keys (1000) written at once into that field, letters with a
// Backspace after each and two letters last; from the write until the end
// of the last frame, the one that shows the last key, has been read, and
// the bytes written meanwhile against those of the whole screen (the frames
// that drew it at start-up) plus one key's frame per display period gone by.
// Pacing: the delay probe times runs of delay(n) of about MS milliseconds
// (500) each against n(n-1)/2 steps of 15 us. Presents: the showcase runs
// for S seconds (47); presents per second over its slide show, which begins
// after about 29 s of title and tour (measured from --slides-from, 32), and
// the most in any 60 frames in a row of the whole run. --step-ns sets the
// delay step of the probe and the showcase (15000), for short smoke runs.
//
// The terminal answers the console's queries as one with synchronized
// output, so each present is one frame between CSI ?2026h and CSI ?2026l.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "pseudo_tty.h"

namespace zem::bench {
namespace {

constexpr double kDisplayHz = 60;

void sleep_ns(std::uint64_t ns) {
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  double at = p * static_cast<double>(v.size() - 1);
  std::size_t lo = static_cast<std::size_t>(std::floor(at));
  std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

struct Options {
  std::string example, showcase, probe;
  double idle_s = 10;
  int keys = 300;
  int typeahead = 1000;
  double run_ms = 500;
  double show_s = 47;
  double slides_from = 32;
  std::string step_ns = "15000";
};

std::vector<std::string> g_lines;  // the name: value lines, printed last
bool g_met = true;

// A number as printed; a value that rounds to zero loses its minus sign.
std::string number(double value, const char* fmt) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, value);
  std::string s = buf;
  if (s[0] == '-' && s.find_first_of("123456789") == std::string::npos) s.erase(0, 1);
  return s;
}

void figure(const std::string& name, double value, const char* fmt = "%.3f") {
  g_lines.push_back(name + ": " + number(value, fmt));
}

void target(const char* what, bool ok) {
  std::printf("  target %-44s %s\n", what, ok ? "met" : "MISSED");
  g_met = g_met && ok;
}

// ==== Idle and latency ==============================================================

bool idle_and_latency(const Options& o) {
  PtyProgram prog({o.example}, {});
  if (!prog.wait_frames(0, 30'000'000'000ull) || !prog.wait_quiet(300'000'000, 30'000'000'000ull)) {
    std::fprintf(stderr, "zem_bench_tty: the example drew nothing\n");
    return false;
  }

  std::uint64_t cpu0 = prog.cpu_ns(), bytes0 = prog.bytes(), t0 = now_ns();
  sleep_ns(static_cast<std::uint64_t>(o.idle_s * 1e9));
  std::uint64_t cpu1 = prog.cpu_ns(), bytes1 = prog.bytes(), t1 = now_ns();
  double wall = static_cast<double>(t1 - t0) / 1e9;
  double cpu = static_cast<double>(cpu1 - cpu0) / 1e9;
  double share = 100 * cpu / wall;
  std::printf("Idle: the example waiting in a field\n");
  std::printf("  %-28s %10.2f s\n", "wall time", wall);
  std::printf("  %-28s %10.6f s\n", "processor time", cpu);
  std::printf("  %-28s %10.4f %%\n", "share of one processor", share);
  std::printf("  %-28s %10llu\n", "bytes written meanwhile",
              static_cast<unsigned long long>(bytes1 - bytes0));
  target("idle cost under 0.5% of one processor", share < 0.5);
  figure("idle_seconds", wall, "%.2f");
  figure("idle_cpu_seconds", cpu, "%.6f");
  figure("idle_cpu_percent", share, "%.4f");
  figure("idle_bytes", static_cast<double>(bytes1 - bytes0), "%.0f");

  std::vector<double> ms;
  int lost = 0;
  for (int i = 0; i < o.keys; ++i) {
    std::string key = i % 2 == 0 ? std::string(1, static_cast<char>('a' + (i / 2) % 26)) : "\x7f";
    std::size_t before = prog.frames();
    std::uint64_t sent = now_ns();
    prog.type(key);
    if (!prog.wait_frames(before, 10'000'000'000ull)) {
      ++lost;
      continue;
    }
    ms.push_back(static_cast<double>(prog.frame_end(before) - sent) / 1e6);
    sleep_ns(30'000'000);
  }
  prog.stop();
  double median = percentile(ms, 0.5), p99 = percentile(ms, 0.99);
  double worst = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
  std::printf("\nLatency: key written to the terminal until the frame showing it is read\n");
  std::printf("  %-28s %10zu\n", "keys", ms.size());
  std::printf("  %-28s %10.3f ms\n", "median", median);
  std::printf("  %-28s %10.3f ms\n", "99th percentile", p99);
  std::printf("  %-28s %10.3f ms\n", "worst", worst);
  if (lost > 0) std::printf("  %-28s %10d\n", "keys without a frame", lost);
  target("latency under 2 ms median", !ms.empty() && lost == 0 && median < 2);
  figure("latency_keys", static_cast<double>(ms.size()), "%.0f");
  figure("latency_median_ms", median);
  figure("latency_p99_ms", p99);
  figure("latency_max_ms", worst);
  return true;
}

// ==== Typeahead =======================================================================

bool typeahead(const Options& o) {
  PtyProgram prog({o.example}, {});
  if (!prog.wait_frames(0, 30'000'000'000ull) || !prog.wait_quiet(300'000'000, 30'000'000'000ull)) {
    std::fprintf(stderr, "zem_bench_tty: the example drew nothing\n");
    return false;
  }
  // The whole screen: the frames that drew it at start-up.
  std::size_t screen_bytes = 0;
  for (std::size_t i = 0; i < prog.frames(); ++i) screen_bytes += prog.frame_text(i).size();
  // One key's frame.
  std::size_t before = prog.frames();
  prog.type("a");
  bool echoed = prog.wait_frames(before, 10'000'000'000ull);
  std::size_t key_bytes = prog.frame_text(before).size();
  prog.type("\x7f");
  if (!echoed || !prog.wait_frames(before + 1, 10'000'000'000ull) ||
      !prog.wait_quiet(300'000'000, 30'000'000'000ull)) {
    std::fprintf(stderr, "zem_bench_tty: the example did not echo a key\n");
    return false;
  }

  std::string keys;
  const int pairs = std::max(o.typeahead - 2, 0) / 2;
  for (int i = 0; i < pairs; ++i) {
    keys += static_cast<char>('a' + i % 26);
    keys += '\x7f';
  }
  keys += "ZQ";
  std::size_t frames0 = prog.frames();
  std::uint64_t bytes0 = prog.bytes();
  std::uint64_t sent = now_ns();
  prog.type(keys);
  // Until a frame shows the last key ("Q"), then until the frames stop.
  std::uint64_t until = sent + 60'000'000'000ull;
  auto shows_last = [&] {
    std::size_t n = prog.frames();
    return n > frames0 && prog.frame_text(n - 1).find('Q') != std::string::npos;
  };
  for (std::uint64_t now = now_ns(); !shows_last() && now < until; now = now_ns())
    prog.wait_frames(prog.frames(), until - now);
  prog.wait_quiet(300'000'000, 60'000'000'000ull);
  std::size_t frames = prog.frames() - frames0;
  std::uint64_t bytes = prog.bytes() - bytes0;
  if (frames == 0 || prog.frame_text(prog.frames() - 1).find('Q') == std::string::npos) {
    prog.stop();
    std::fprintf(stderr, "zem_bench_tty: the example never showed the last key typed ahead\n");
    return false;
  }
  std::uint64_t shown = prog.frame_end(prog.frames() - 1);
  prog.stop();
  double ms = static_cast<double>(shown - sent) / 1e6;
  std::size_t periods = static_cast<std::size_t>(ms * kDisplayHz / 1000) + 1;
  std::uint64_t budget = screen_bytes + periods * key_bytes;
  std::printf("\nTypeahead: keys written at once into a field until the last is shown\n");
  std::printf("  %-28s %10zu\n", "keys", keys.size());
  std::printf("  %-28s %10.3f ms\n", "until the last is shown", ms);
  std::printf("  %-28s %10zu\n", "frames", frames);
  std::printf("  %-28s %10llu\n", "bytes written", static_cast<unsigned long long>(bytes));
  std::printf("  %-28s %10llu\n", "bytes allowed", static_cast<unsigned long long>(budget));
  target("typeahead shown under 50 ms", ms < 50);
  target("typeahead bytes at most a screen + a frame per period",
         bytes <= budget && frames <= periods);
  figure("typeahead_keys", static_cast<double>(keys.size()), "%.0f");
  figure("typeahead_ms", ms);
  figure("typeahead_frames", static_cast<double>(frames), "%.0f");
  figure("typeahead_bytes", static_cast<double>(bytes), "%.0f");
  figure("typeahead_bytes_allowed", static_cast<double>(budget), "%.0f");
  return true;
}

// ==== Pacing ===========================================================================

bool pacing(const Options& o) {
  char path[] = "/tmp/zem-bench-delay-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return false;
  close(fd);
  {
    PtyProgram prog({o.probe},
                    {std::string("ZEM_BENCH_OUT=") + path, "ZEM_DELAY_STEP_NS=" + o.step_ns,
                     "ZEM_BENCH_RUN_MS=" + std::to_string(o.run_ms)});
    if (prog.wait_exit(120'000'000'000ull) != 0) {
      std::fprintf(stderr, "zem_bench_tty: the delay probe failed\n");
      unlink(path);
      return false;
    }
  }
  std::ifstream in(path);
  const double step = std::atof(o.step_ns.c_str());
  std::printf("\nPacing: delay(n) on the terminal console, one step %g us\n", step / 1e3);
  std::printf("  %5s %6s %12s %12s %9s %11s\n", "n", "calls", "expected ms", "measured ms",
              "error %", "worst call %");
  int n, calls;
  unsigned long long total, lo, hi;
  double worst_error = 0;
  int rows = 0;
  while (in >> n >> calls >> total >> lo >> hi) {
    double expected = step * n * (n - 1) / 2;
    double per_call = static_cast<double>(total) / calls;
    double error = 100 * (per_call - expected) / expected;
    double worst_call = 100 *
                        std::max(std::fabs(static_cast<double>(hi) - expected),
                                 std::fabs(static_cast<double>(lo) - expected)) /
                        expected;
    std::printf("  %5d %6d %12.3f %12.3f %9s %11.1f\n", n, calls, expected / 1e6, per_call / 1e6,
                number(error, "%+.3f").c_str(), worst_call);
    worst_error = std::max(worst_error, std::fabs(error));
    figure("delay_" + std::to_string(n) + "_error_percent", error);
    ++rows;
  }
  unlink(path);
  figure("delay_max_error_percent", worst_error);
  target("delay error under 5%", rows == 5 && worst_error < 5);
  return rows == 5;
}

// ==== Presents ==========================================================================

bool presents(const Options& o) {
  PtyProgram prog({o.showcase}, {"ZEM_DELAY_STEP_NS=" + o.step_ns});
  // Watched from its first frame on, however long a busy machine takes to
  // start it.
  bool drew = prog.wait_frames(0, 60'000'000'000ull);
  if (drew) sleep_ns(static_cast<std::uint64_t>(o.show_s * 1e9));
  std::vector<std::uint64_t> starts = prog.frame_starts();
  prog.stop();
  if (!drew || starts.empty()) {
    std::fprintf(stderr, "zem_bench_tty: the showcase drew nothing\n");
    return false;
  }
  std::uint64_t begin = starts.front();
  // Over the slide show.
  std::uint64_t from = begin + static_cast<std::uint64_t>(o.slides_from * 1e9);
  std::size_t in_show = 0;
  std::uint64_t first = 0, last = 0;
  for (std::uint64_t t : starts) {
    if (t < from) continue;
    if (in_show++ == 0) first = t;
    last = t;
  }
  double show_rate = in_show > 1 ? (in_show - 1) * 1e9 / static_cast<double>(last - first) : 0;
  // The fastest 60 frames in a row, anywhere.
  const std::size_t k = static_cast<std::size_t>(kDisplayHz);
  double peak = 0;
  for (std::size_t i = 0; i + k < starts.size(); ++i)
    peak = std::max(peak, k * 1e9 / static_cast<double>(starts[i + k] - starts[i]));
  if (starts.size() <= k && starts.size() > 1)
    peak = (starts.size() - 1) * 1e9 / static_cast<double>(starts.back() - begin);

  std::printf("\nPresents: the showcase for %g s, display rate %.0f Hz\n", o.show_s, kDisplayHz);
  std::printf("  %-40s %10zu\n", "frames presented", starts.size());
  std::printf("  %-40s %10.2f\n", "per second in the slide show", show_rate);
  std::printf("  %-40s %10.2f\n", "per second, fastest 60 frames in a row", peak);
  // Frames are time-stamped as they are read, a little behind their
  // writing and not always by the same time; 0.5% over 60 frames leaves
  // room for that.
  target("presents at or under the display rate",
         in_show > 1 && show_rate <= kDisplayHz && peak <= kDisplayHz * 1.005);
  figure("presents_frames", static_cast<double>(starts.size()), "%.0f");
  figure("presents_per_second_slides", show_rate, "%.2f");
  figure("presents_per_second_peak", peak, "%.2f");
  figure("presents_display_hz", kDisplayHz, "%.0f");
  return true;
}

int run(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "zem_bench_tty: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--example")
      o.example = value();
    else if (a == "--showcase")
      o.showcase = value();
    else if (a == "--delay-probe")
      o.probe = value();
    else if (a == "--idle-s")
      o.idle_s = std::atof(value().c_str());
    else if (a == "--keys")
      o.keys = std::atoi(value().c_str());
    else if (a == "--typeahead")
      o.typeahead = std::atoi(value().c_str());
    else if (a == "--run-ms")
      o.run_ms = std::atof(value().c_str());
    else if (a == "--show-s")
      o.show_s = std::atof(value().c_str());
    else if (a == "--slides-from")
      o.slides_from = std::atof(value().c_str());
    else if (a == "--step-ns")
      o.step_ns = value();
    else {
      std::fprintf(stderr, "zem_bench_tty: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (o.example.empty() || o.showcase.empty() || o.probe.empty()) {
    std::fprintf(
        stderr,
        "usage: zem_bench_tty --example PATH --showcase PATH --delay-probe PATH "
        "[--idle-s S] [--keys N] [--typeahead N] [--run-ms MS] [--show-s S] [--slides-from S] "
        "[--step-ns NS]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  std::printf("The terminal console in a pseudo-terminal, TERM xterm-256color, 80x25\n\n");
  bool ok = idle_and_latency(o) && typeahead(o) && pacing(o) && presents(o);
  if (!ok) return 1;
  std::printf("\nTargets: %s\n\n", g_met ? "met" : "MISSED");
  for (const std::string& l : g_lines) std::printf("%s\n", l.c_str());
  std::printf("tty_targets_met: %d\n", g_met ? 1 : 0);
  return 0;
}

}  // namespace
}  // namespace zem::bench

int main(int argc, char** argv) { return zem::bench::main_or_skip(zem::bench::run, argc, argv); }
