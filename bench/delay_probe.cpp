// The delay probe: started on a terminal by zem_bench_tty, it times runs of
// delay(n) on the terminal console and writes one line per count to the
// file named by ZEM_BENCH_OUT:
//
//   N CALLS TOTAL_NS MIN_NS MAX_NS
//
// Each run is CALLS calls of delay(N) one after the other, as an animation
// makes them, after one call that is not timed; ZEM_BENCH_RUN_MS sets how
// long a run lasts about (default 500).
#include <time.h>
#include <zem/zem.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

std::uint64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

int main() {
  const char* out_path = std::getenv("ZEM_BENCH_OUT");
  const char* step_env = std::getenv("ZEM_DELAY_STEP_NS");
  const char* run_env = std::getenv("ZEM_BENCH_RUN_MS");
  if (out_path == nullptr || step_env == nullptr) return 2;
  double step_ns = std::atof(step_env);
  double run_ns = (run_env != nullptr ? std::atof(run_env) : 500.0) * 1e6;
  zem::zem_initalize();
  std::FILE* out = std::fopen(out_path, "w");
  if (out == nullptr) return 1;
  for (int n : {10, 27, 120, 233, 255}) {
    double expected = step_ns * n * (n - 1) / 2;
    int calls = std::max(3, static_cast<int>(run_ns / expected));
    zem::delay(n);
    std::uint64_t lo = UINT64_MAX, hi = 0;
    std::uint64_t start = now_ns(), before = start;
    for (int i = 0; i < calls; ++i) {
      zem::delay(n);
      std::uint64_t after = now_ns();
      lo = std::min(lo, after - before);
      hi = std::max(hi, after - before);
      before = after;
    }
    std::fprintf(out, "%d %d %llu %llu %llu\n", n, calls,
                 static_cast<unsigned long long>(before - start),
                 static_cast<unsigned long long>(lo), static_cast<unsigned long long>(hi));
  }
  std::fclose(out);
  return 0;
}
