// zem-serve at work on localhost: key-to-echo latency, many sessions
// typing at once, and its frames' size as encoded offline.
//
//   zem_bench_serve --serve PATH --program PATH [--keys N] [--sessions N]
//                   [--type-s S] [--recording FILE]...
//   zem_bench_serve --serve PATH --program PATH --site SERVE_MANY
//                   [--instances N] [--sessions N] [--type-s S]
//
// Latency: one session of the program (the example: its name field); N
// keys (300), a letter and then Backspace by turns, 30 ms apart, each sent
// as the page sends it (press and release by scan code, with the typed
// character) from a WebSocket client; from the send until the frame that
// shows the letter (or takes it away) at the cursor's cell has been read.
// Sessions: N sessions (100) at once, each typing for S seconds (10) at 5
// keys a second and checking every echo; all served or not, the memory of a
// session (its program's proportional set size, and zem-serve's growth per
// session) and zem-serve's processor time per session over the typing.
// Site (--site): the sessions through nginx in front of N instances
// (scripts/serve-many, 4): N sessions (1000) each typing a key every 200 ms
// for S seconds (60), each at a moment of its own in the 200 ms, every
// key's echo timed; all served or not, the median and 99th percentile of
// key to echo, memory and processor time per session (the instances, their
// programs, nginx and this client), the instances' own key-to-screen
// histogram over the typing, and how long each part waited for a
// processor (what the machine's other load costs).
// Resume: a page of the program that can resume goes away and comes
// back 20 times; from the start of the new page's connection until its
// first whole screen has been read, and the program's memory while its
// page is there and while it waits for it.
// Encoding: each recording's frames encoded offline as zem-serve's messages
// (no WebSocket framing, no compression: not what the network carries, which
// wire_bench.py measures), beside the bytes the terminal renderer writes for
// the same frames (16 colours).
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frames.h"
#include "serve/ws_client.h"
#include "zem/console/terminal/render.h"

namespace zem::bench {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using serve_test::Client;
using serve_test::ServeProcess;
using serve_test::tcp;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string serve, program, site;
  int keys = 300;
  int sessions = 100;
  int instances = 4;
  double type_s = 10;
  std::vector<std::string> recordings;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  double at = p * static_cast<double>(v.size() - 1);
  std::size_t lo = static_cast<std::size_t>(std::floor(at));
  std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

// ==== Sessions ================================================================

// Waits until the program's screen has come and rested for 300 ms.
bool settle(Client& c) {
  auto m = c.read();
  if (!m || (*m)[0] != 'G') return false;
  // The first screen, however long a busy machine takes to start the
  // program; then a read that finds nothing within the rest time ends the
  // wait.
  bool framed = false;
  for (;;) {
    auto next = framed ? c.read_for(std::chrono::milliseconds(300)) : c.read();
    if (!next) return framed && !c.closed;
    framed = wire::is_frame(static_cast<std::uint8_t>(c.take(*next))) || framed;
  }
}

// Waits until the screen has rested for 300 ms.
bool settle_more(Client& c) {
  for (;;) {
    auto next = c.read_for(std::chrono::milliseconds(300));
    if (!next) return !c.closed;
    c.take(*next);
  }
}

// One key as the page sends it: press (with the character typed) and
// release.
std::string key(std::uint8_t scan, int ch) {
  std::string m;
  wire::encode_press(scan, false, ch, m);
  wire::encode_release(scan, false, m);
  return m;
}

// Types the k-th key of the run (a letter, then Backspace) and waits for
// its echo at `cell`; false when it never comes.
bool type_and_wait(Client& c, int k, int cell, std::uint8_t blank) {
  bool letter = k % 2 == 0;
  if (!c.send(letter ? key(0x1E, 'a') : key(0x0E, -1))) return false;
  std::uint8_t want = letter ? 'a' : blank;
  while ((c.screen.cells[cell] & 0xFF) != want) {
    auto m = c.read();
    if (!m) return false;
    c.take(*m);
  }
  return true;
}

int cursor_cell(const Client& c) { return c.screen.cursor_row * 80 + c.screen.cursor_col; }

std::vector<std::string> serve_args(const Options& o, int max_sessions) {
  return {
      "--listen", "127.0.0.1:0", "--max-sessions", std::to_string(max_sessions), "--idle-minutes",
      "0",        "--",          o.program};
}

// 1 when the target is met, 0 when not, -1 when the keys were not echoed.
int latency(const Options& o) {
  ServeProcess srv(o.serve, serve_args(o, 4));
  Client c(srv);
  if (!c.ok || !settle(c)) {
    std::fprintf(stderr, "zem_bench_serve: no session of %s\n", o.program.c_str());
    return -1;
  }
  int cell = cursor_cell(c);
  std::uint8_t blank = c.screen.cells[cell] & 0xFF;
  std::vector<double> ms;
  for (int k = 0; k < o.keys; ++k) {
    auto t0 = Clock::now();
    if (!type_and_wait(c, k, cell, blank)) {
      std::fprintf(stderr, "zem_bench_serve: key %d never echoed\n", k);
      return -1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  double median = percentile(ms, 0.5), p99 = percentile(ms, 0.99);
  std::printf(
      "key to echo through zem-serve, %d keys: median %.3f ms, 99th percentile %.3f ms, "
      "worst %.3f ms\n",
      o.keys, median, p99, *std::max_element(ms.begin(), ms.end()));
  std::printf("serve_key_median_ms: %.3f\nserve_key_p99_ms: %.3f\n", median, p99);
  std::printf("serve_key_target_met: %d\n", median < 2.0 ? 1 : 0);
  return median < 2.0 ? 1 : 0;
}

// ---- /proc ----------------------------------------------------------------------

long proc_kb(pid_t pid, const char* file, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  std::size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n);
  return -1;
}

// Processor time (user and system) of a process, in seconds: from the
// scheduler's nanoseconds where the kernel keeps them (a quiet program
// uses less than the clock tick of /proc/PID/stat in a minute).
double cpu_s(pid_t pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  if (sched >> ns) return ns / 1e9;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t name_end = s.rfind(')');
  if (name_end == std::string::npos || name_end + 2 > s.size()) return 0;  // gone meanwhile
  std::istringstream rest(s.substr(name_end + 2));
  std::string f;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> f; ++i)
    if (i == 14 || i == 15) ticks += std::atof(f.c_str());
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::vector<pid_t> children(pid_t parent) {
  std::vector<pid_t> out;
  std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                   "/children");
  pid_t p;
  while (in >> p) out.push_back(p);
  return out;
}

// A session's processes: each child of zem-serve and, in a PID
// namespace, the program that this first process started.
std::vector<pid_t> session_processes(pid_t serve) {
  std::vector<pid_t> all;
  for (pid_t k : children(serve)) {
    all.push_back(k);
    for (pid_t g : children(k)) all.push_back(g);
  }
  return all;
}

long pss_kb(const std::vector<pid_t>& pids) {
  long pss = 0;
  for (pid_t k : pids) {
    long v = proc_kb(k, "smaps_rollup", "Pss:");
    pss += v > 0 ? v : proc_kb(k, "status", "VmRSS:");
  }
  return pss;
}

bool sessions(const Options& o) {
  ServeProcess srv(o.serve, serve_args(o, o.sessions));
  long serve_before = proc_kb(srv.pid(), "status", "VmRSS:");
  std::atomic<int> ready{0}, served{0}, failed{0};
  std::atomic<bool> go{false}, release{false};
  std::atomic<int> typed{0};  // sessions done typing, their programs still there
  std::vector<std::thread> threads;
  for (int i = 0; i < o.sessions; ++i) {
    threads.emplace_back([&] {
      Client c(srv);
      bool ok = c.ok && settle(c);
      ++ready;
      if (!ok) {
        ++failed;
        return;
      }
      while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      int cell = cursor_cell(c);
      std::uint8_t blank = c.screen.cells[cell] & 0xFF;
      auto end = Clock::now() + std::chrono::duration<double>(o.type_s);
      bool all = true;
      for (int k = 0; all && Clock::now() < end; ++k) {
        all = type_and_wait(c, k, cell, blank);
        if (all) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      ++(all ? served : failed);
      // The session stays until the programs' processor time is read.
      ++typed;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
  }
  while (ready < o.sessions) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Memory with every session started: the programs' proportional set
  // sizes (their shared pages split among them), zem-serve's growth.
  std::vector<pid_t> kids = children(srv.pid()), procs = session_processes(srv.pid());
  long pss = pss_kb(procs);
  long serve_after = proc_kb(srv.pid(), "status", "VmRSS:");
  double cpu0 = cpu_s(srv.pid());
  std::vector<double> prog0;
  for (pid_t k : procs) prog0.push_back(cpu_s(k));
  auto t0 = Clock::now();
  go = true;
  int started = o.sessions - failed;
  while (typed < started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  double cpu = cpu_s(srv.pid()) - cpu0, prog_cpu = 0;
  for (std::size_t k = 0; k < procs.size(); ++k)
    prog_cpu += std::max(0.0, cpu_s(procs[k]) - prog0[k]);
  release = true;
  for (auto& t : threads) t.join();
  int n = std::max(1, static_cast<int>(kids.size()));
  std::printf("%d sessions typing for %.1f s: %d served, %d failed, %zu programs\n", o.sessions,
              o.type_s, served.load(), failed.load(), kids.size());
  std::printf("  memory per session: program %.0f KiB (PSS), zem-serve %.0f KiB\n",
              static_cast<double>(pss) / n, static_cast<double>(serve_after - serve_before) / n);
  std::printf("  CPU per session: zem-serve %.3f %%, its program %.3f %% of one processor\n",
              100.0 * cpu / wall / o.sessions, 100.0 * prog_cpu / wall / o.sessions);
  std::printf("serve_sessions_served: %d\nserve_sessions_failed: %d\n", served.load(),
              failed.load());
  std::printf("serve_program_kib_per_session: %.0f\nserve_server_kib_per_session: %.0f\n",
              static_cast<double>(pss) / n, static_cast<double>(serve_after - serve_before) / n);
  std::printf("serve_cpu_percent_per_session: %.3f\n", 100.0 * cpu / wall / o.sessions);
  std::printf("serve_program_cpu_percent_per_session: %.3f\n",
              100.0 * prog_cpu / wall / o.sessions);
  return failed == 0 && served == o.sessions;
}

// ==== A site: nginx in front of instances =========================================

http::response<http::string_body> get(unsigned short port, const std::string& target) {
  asio::io_context io;
  tcp::socket s(io);
  beast::error_code ec;
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  http::response<http::string_body> res;
  if (ec) return res;
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  http::write(s, req, ec);
  beast::flat_buffer buf;
  if (!ec) http::read(s, buf, res, ec);
  return res;
}

// A new session as a browser starts it: the page at the site's address
// sends it on to an instance's place, whose WebSocket it then opens.
std::unique_ptr<Client> site_session(const ServeProcess& site) {
  auto page = get(site.port, "/?token=" + site.token);
  std::string where(page[http::field::location]);
  std::size_t q = where.find('?');
  if (page.result() != http::status::found || q == std::string::npos) return nullptr;
  return std::make_unique<Client>(site, std::string(), std::string(), std::string(),
                                  where.substr(0, q) + "ws");
}

// The process ids scripts/serve-many names on its standard error.
std::vector<pid_t> site_pids(ServeProcess& site, const char* what) {
  std::vector<pid_t> out;
  std::string log = site.log();
  for (std::size_t at = 0; (at = log.find(what, at)) != std::string::npos; ++at) {
    std::size_t p = log.find("(process ", at);
    if (p != std::string::npos) out.push_back(std::atoi(log.c_str() + p + 9));
  }
  return out;
}

// An instance's key-to-screen histogram (its cumulative counts by upper
// bound in seconds), from its metrics.
std::vector<std::pair<double, double>> key_histogram(unsigned short port,
                                                     const std::string& token) {
  std::vector<std::pair<double, double>> h;
  std::istringstream in(get(port, "/metrics?token=" + token).body());
  const std::string name = "zem_serve_key_to_screen_seconds_bucket{le=\"";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, name.size(), name) != 0) continue;
    std::string le = line.substr(name.size(), line.find('"', name.size()) - name.size());
    double bound = le == "+Inf" ? INFINITY : std::atof(le.c_str());
    h.emplace_back(bound, std::atof(line.c_str() + line.rfind(' ') + 1));
  }
  return h;
}

// The bucket bound (ms) under which a share of the histogram lies.
double histogram_at(const std::vector<std::pair<double, double>>& h, double share) {
  if (h.empty() || h.back().second <= 0) return 0;
  for (const auto& [bound, count] : h)
    if (count >= share * h.back().second) return bound * 1000;
  return INFINITY;
}

// Time a process's threads waited for a processor (seconds): the second
// field of each thread's schedstat.
double run_delay_s(pid_t pid) {
  double total = 0;
  DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (d == nullptr) return 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + e->d_name + "/schedstat");
    double run = 0, wait = 0;
    if (in >> run >> wait) total += wait / 1e9;
  }
  closedir(d);
  return total;
}

double thread_cpu_s() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

bool site(const Options& o, bool& met) {
  setenv("ZEM_SERVE", o.serve.c_str(), 1);
  int per = (o.sessions + o.instances - 1) / o.instances + 8;
  ServeProcess srv(o.site, {"--instances", std::to_string(o.instances), "--max-sessions",
                            std::to_string(per), "--", o.program});
  if (srv.port == 0 || !srv.log_has("serve-many: nginx")) {
    std::fprintf(stderr, "zem_bench_serve: the site did not start: %s\n%s", srv.url.c_str(),
                 srv.log().c_str());
    return false;
  }
  std::vector<pid_t> servers = site_pids(srv, "serve-many: instance");
  std::vector<pid_t> proxy = site_pids(srv, "serve-many: nginx");
  std::vector<unsigned short> ports;
  {
    std::string log = srv.log();
    const std::string at = "at http://127.0.0.1:";
    for (std::size_t i = 0; (i = log.find(at, i)) != std::string::npos; ++i)
      ports.push_back(static_cast<unsigned short>(std::atoi(log.c_str() + i + at.size())));
  }
  for (pid_t w : children(proxy.empty() ? -1 : proxy[0])) proxy.push_back(w);
  long before = 0;
  for (pid_t p : servers) before += proc_kb(p, "status", "VmRSS:");
  std::atomic<int> ready{0}, served{0}, failed{0}, typed{0};
  std::atomic<bool> go{false}, release{false};
  Clock::time_point go_at;  // set before go
  std::vector<std::chrono::microseconds> phase;
  std::mt19937 random(24);
  for (int i = 0; i < o.sessions; ++i)
    phase.emplace_back(std::uniform_int_distribution<int>(0, 199999)(random));
  std::mutex m;
  std::vector<double> ms;
  std::vector<std::thread> threads;
  for (int i = 0; i < o.sessions; ++i) {
    threads.emplace_back([&, i] {
      std::unique_ptr<Client> c = site_session(srv);
      bool ok = c && c->ok && settle(*c);
      ++ready;
      // Each session stays open until the processor time has been read.
      struct Done {
        std::atomic<int>& typed;
        std::atomic<bool>& release;
        ~Done() {
          ++typed;
          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      } done{typed, release};
      if (!ok) {
        std::fprintf(stderr, "zem_bench_serve: a session did not start (%s)\n",
                     !c       ? "no page sent on to an instance"
                     : !c->ok ? "WebSocket refused"
                              : "no first screen");
        ++failed;
        return;
      }
      while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Users type each at their own moments: each session's first key
      // comes at a moment of its own in the first 200 ms, not all at once.
      std::this_thread::sleep_until(go_at + phase[i]);
      int cell = cursor_cell(*c);
      std::uint8_t blank = c->screen.cells[cell] & 0xFF;
      std::vector<double> mine;
      auto end = Clock::now() + std::chrono::duration<double>(o.type_s);
      for (int k = 0; Clock::now() < end; ++k) {
        auto t0 = Clock::now();
        if (!type_and_wait(*c, k, cell, blank)) {
          std::fprintf(stderr, "zem_bench_serve: key %d of a session never echoed%s\n", k,
                       c->closed ? " (its connection closed)" : "");
          ++failed;
          return;
        }
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(200));
      }
      std::lock_guard<std::mutex> lock(m);
      ms.insert(ms.end(), mine.begin(), mine.end());
      ++served;
    });
    // Sessions come as users do, not all in one instant.
    if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  while (ready < o.sessions) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  long programs = 0, after = 0;
  for (pid_t p : servers) {
    programs += pss_kb(session_processes(p));
    after += proc_kb(p, "status", "VmRSS:");
  }
  auto cpu_of = [&](const std::vector<pid_t>& pids) {
    double t = 0;
    for (pid_t p : pids) t += cpu_s(p);
    return t;
  };
  std::vector<pid_t> progs;
  for (pid_t p : servers)
    for (pid_t k : session_processes(p)) progs.push_back(k);
  auto waited = [&](const std::vector<pid_t>& pids) {
    double t = 0;
    for (pid_t p : pids) t += run_delay_s(p);
    return t;
  };
  std::vector<pid_t> self{getpid()};
  auto histograms = [&] {
    std::vector<std::pair<double, double>> all;
    for (unsigned short port : ports) {
      auto h = key_histogram(port, srv.token);
      if (all.empty()) all.assign(h.size(), {0, 0});
      for (std::size_t i = 0; i < h.size() && i < all.size(); ++i)
        all[i] = {h[i].first, all[i].second + h[i].second};
    }
    return all;
  };
  auto h0 = histograms();
  double serve0 = cpu_of(servers), proxy0 = cpu_of(proxy), prog0 = cpu_of(progs),
         client0 = thread_cpu_s();
  double wait0[] = {waited(servers), waited(proxy), waited(progs), waited(self)};
  auto t0 = Clock::now();
  go_at = t0;
  go = true;
  while (typed < o.sessions) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  double serve_cpu = cpu_of(servers) - serve0, proxy_cpu = cpu_of(proxy) - proxy0,
         prog_cpu = cpu_of(progs) - prog0, client_cpu = thread_cpu_s() - client0;
  double wait1[] = {waited(servers) - wait0[0], waited(proxy) - wait0[1], waited(progs) - wait0[2],
                    waited(self) - wait0[3]};
  auto h1 = histograms();
  for (std::size_t i = 0; i < h1.size() && i < h0.size(); ++i) h1[i].second -= h0[i].second;
  release = true;
  for (auto& t : threads) t.join();
  double n = std::max(1, o.sessions);
  double median = percentile(ms, 0.5), p99 = percentile(ms, 0.99);
  std::printf(
      "%d sessions through nginx over %d instances, a key every 200 ms for %.0f s: "
      "%d served, %d failed, %zu keys\n",
      o.sessions, o.instances, o.type_s, served.load(), failed.load(), ms.size());
  std::printf("  key to echo through nginx: median %.3f ms, 99th percentile %.3f ms\n", median,
              p99);
  std::printf("  memory per session: program %.0f KiB (PSS), zem-serve %.0f KiB\n",
              static_cast<double>(programs) / n, static_cast<double>(after - before) / n);
  std::printf("  processor per session (%% of one): zem-serve %.3f, nginx %.3f, program %.3f\n",
              100 * serve_cpu / wall / n, 100 * proxy_cpu / wall / n, 100 * prog_cpu / wall / n);
  std::printf("  the benchmark's own client: processor %.3f %% of one per session\n",
              100 * client_cpu / wall / n);
  std::printf(
      "  inside the instances (from a key handed to the program to its frame sent on): "
      "median under %g ms, 99th percentile under %g ms\n",
      histogram_at(h1, 0.5), histogram_at(h1, 0.99));
  double keys = std::max<double>(1, static_cast<double>(ms.size()));
  std::printf(
      "  waiting for a processor, per key (ms): zem-serve %.3f, nginx %.3f, program %.3f, "
      "the client %.3f\n",
      1000 * wait1[0] / keys, 1000 * wait1[1] / keys, 1000 * wait1[2] / keys,
      1000 * wait1[3] / keys);
  std::printf("site_sessions_served: %d\nsite_sessions_failed: %d\n", served.load(), failed.load());
  std::printf("site_key_median_ms: %.3f\nsite_key_p99_ms: %.3f\n", median, p99);
  met = median < 2.0 && p99 < 20.0;
  std::printf("site_key_target_met: %d\n", met ? 1 : 0);
  return failed == 0 && served == o.sessions;
}

// ==== Resume =======================================================================

// Reads up to the first screen (the whole of it), keeping the session's secret.
bool first_screen(Client& c, std::string& secret) {
  for (;;) {
    auto m = c.read();
    if (!m) return false;
    char t = c.take(*m);
    if (t == wire::kSecret) secret = serve_test::secret_of(*m);
    if (wire::is_frame(static_cast<std::uint8_t>(t))) return !secret.empty();
  }
}

long program_pss(const ServeProcess& srv) { return pss_kb(session_processes(srv.pid())); }

bool resume(const Options& o) {
  ServeProcess srv(o.serve, {"--listen", "127.0.0.1:0", "--max-sessions", "4", "--idle-minutes",
                             "0", "--resume-minutes", "5", "--", o.program});
  const std::string resumable = srv.token + "&resume=1";
  auto page = std::make_unique<Client>(srv, resumable);
  std::string secret;
  if (!page->ok || !page->send("N") || !first_screen(*page, secret) || !settle_more(*page)) {
    std::fprintf(stderr, "zem_bench_serve: no resumable session of %s\n", o.program.c_str());
    return false;
  }
  long running_kb = program_pss(srv), waiting_kb = 0;
  std::vector<double> ms;
  for (int i = 0; i < 20; ++i) {
    page->socket().close();
    page.reset();
    // The server has seen the page go once a new page gets the session.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (i == 0) waiting_kb = program_pss(srv);
    auto t0 = Clock::now();
    page = std::make_unique<Client>(srv, resumable);
    std::string next;
    if (!page->ok || !page->send("J" + secret) || !first_screen(*page, next)) {
      std::fprintf(stderr, "zem_bench_serve: resume %d failed\n", i);
      return false;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    secret = next;
  }
  double median = percentile(ms, 0.5);
  std::printf(
      "a resumed session's first screen, from the page's connection, 20 resumes: "
      "median %.3f ms, worst %.3f ms\n",
      median, *std::max_element(ms.begin(), ms.end()));
  std::printf("  the program's memory: %ld KiB (PSS) with its page, %ld KiB waiting for it\n",
              running_kb, waiting_kb);
  std::printf("serve_resume_first_screen_median_ms: %.3f\nserve_resume_target_met: %d\n", median,
              median < 50 ? 1 : 0);
  std::printf("serve_resume_program_kib_running: %ld\nserve_resume_program_kib_waiting: %ld\n",
              running_kb, waiting_kb);
  return true;
}

// ==== Offline encoding ===================================================================

bool offline_bytes(const std::string& path) {
  Recording rec;
  std::string error;
  if (!read_recording(path, rec, error)) {
    std::fprintf(stderr, "zem_bench_serve: %s\n", error.c_str());
    return false;
  }
  wire::Screen before, now;
  Cell cells[kScreenCells];
  std::fill(std::begin(cells), std::end(cells), kStartCell);
  TtyRenderer renderer;
  std::string out;
  std::size_t wire_total = 0, tty_total = 0, floor_total = 0, wire_first = 0, tty_first = 0;
  for (std::size_t i = 0; i < rec.frames.size(); ++i) {
    const Frame& f = rec.frames[i];
    apply_frame(rec, i, cells);
    std::copy(std::begin(cells), std::end(cells), now.cells);
    now.cursor_row = f.row;
    now.cursor_col = f.col;
    out.clear();
    if (i == 0) {
      wire::encode_full(now, out);
    } else {
      wire::encode_frame(before, now, out);
    }
    wire_total += out.size();
    // The cells themselves, two bytes each: what any encoding must carry.
    for (int k = 0; k < kScreenCells; ++k) floor_total += before.cells[k] != now.cells[k] ? 2 : 0;
    before = now;
    out.clear();
    renderer.render(cells, f.row, f.col, out);
    tty_total += out.size();
    if (i == 0) wire_first = wire_total, tty_first = tty_total;
  }
  double n = static_cast<double>(std::max<std::size_t>(1, rec.frames.size()));
  std::printf(
      "%s: %zu frames; bytes per frame encoded offline (no framing, no compression) %.1f, "
      "terminal renderer %.1f (encoded/terminal %.2f), changed cells x 2 %.1f\n",
      rec.program.c_str(), rec.frames.size(), static_cast<double>(wire_total) / n,
      static_cast<double>(tty_total) / n,
      tty_total ? static_cast<double>(wire_total) / static_cast<double>(tty_total) : 0.0,
      static_cast<double>(floor_total) / n);
  // The first frame is the whole screen on the wire (the page may have
  // come at any time), the changes from blank on the terminal.
  double rest = std::max(1.0, n - 1);
  std::printf("  after the first frame: encoded %.1f, terminal renderer %.1f\n",
              static_cast<double>(wire_total - wire_first) / rest,
              static_cast<double>(tty_total - tty_first) / rest);
  std::printf("serve_offline_bytes_per_frame_%s: %.1f\nserve_terminal_bytes_per_frame_%s: %.1f\n",
              rec.program.c_str(), static_cast<double>(wire_total) / n, rec.program.c_str(),
              static_cast<double>(tty_total) / n);
  return true;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--serve")
      o.serve = value();
    else if (a == "--program")
      o.program = value();
    else if (a == "--keys")
      o.keys = std::atoi(value().c_str());
    else if (a == "--sessions")
      o.sessions = std::atoi(value().c_str());
    else if (a == "--type-s")
      o.type_s = std::atof(value().c_str());
    else if (a == "--site")
      o.site = value();
    else if (a == "--instances")
      o.instances = std::atoi(value().c_str());
    else if (a == "--recording")
      o.recordings.push_back(value());
    else
      return false;
  }
  return !o.serve.empty() && !o.program.empty() && o.keys > 0 && o.sessions > 0 && o.instances > 0;
}

}  // namespace
}  // namespace zem::bench

int main(int argc, char** argv) {
  using namespace zem::bench;
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: zem_bench_serve --serve PATH --program PATH [--keys N] [--sessions N] "
                 "[--type-s S] [--recording FILE]...\n"
                 "       zem_bench_serve --serve PATH --program PATH --site SERVE_MANY "
                 "[--instances N] [--sessions N] [--type-s S]\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  if (!o.site.empty()) {
    bool met = false;
    bool all = site(o, met);
    std::printf("targets_met: %d\n", all && met ? 1 : 0);
    return all ? 0 : 1;
  }
  bool ok = true, met = true;
  for (const std::string& r : o.recordings) ok = offline_bytes(r) && ok;
  int fast = latency(o);
  ok = ok && fast >= 0;
  met = fast == 1;
  bool all = sessions(o);
  ok = ok && all;
  ok = resume(o) && ok;
  std::printf("targets_met: %d\n", met && all ? 1 : 0);
  // Only a session not served, or an echo that never came, is a failure
  // here; the figures are for the reader (and scripts/bench) to judge.
  return ok ? 0 : 1;
}
