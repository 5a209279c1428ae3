// A zem-serve process and WebSocket clients of it with bounded waits, for
// the server tests and the benchmarks.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// clang-format off
#include <utility>  // before Asio: the awaitable.hpp of Boost 1.74 uses std::exchange
// clang-format on
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zem/console/serve/wire.h"

namespace zem::serve_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

inline constexpr auto kWait = std::chrono::seconds(10);  // a wait that only a fault reaches

// ==== zem-serve as a child process ================================================

class ServeProcess {
 public:
  explicit ServeProcess(const std::string& exe, std::vector<std::string> args) {
    int err[2];
    if (pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(err[1], 2);
      close(err[0]);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(exe.c_str()));
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    close(err[1]);
    err_ = fdopen(err[0], "r");
    char line[512] = {};
    if (std::fgets(line, sizeof line, err_) == nullptr) return;
    url = line;
    while (!url.empty() && url.back() == '\n') url.pop_back();
    // http://127.0.0.1:PORT/?token=T (or without the token, when it was given)
    std::size_t colon = url.rfind(':'), slash = url.find('/', colon);
    if (colon == std::string::npos || slash == std::string::npos) return;
    port = static_cast<unsigned short>(std::atoi(url.substr(colon + 1, slash - colon - 1).c_str()));
    if (std::size_t t = url.find("token="); t != std::string::npos) token = url.substr(t + 6);
    // The rest of its standard error is drained, so it never blocks on it.
    drain_ = std::thread([this] {
      char buf[512];
      while (std::fgets(buf, sizeof buf, err_) != nullptr) {
        std::lock_guard<std::mutex> lock(log_mutex_);
        log_ += buf;
      }
    });
  }
  ~ServeProcess() {
    if (pid_ > 0 && !stopped_) {
      // SIGTERM first, so that a script that runs servers stops them too.
      kill(pid_, SIGTERM);
      if (wait_exit() == -1 && !stopped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (drain_.joinable()) drain_.join();
    if (err_ != nullptr) fclose(err_);
  }
  // SIGTERM, and the exit status (or -1 when it does not end in time).
  int stop() {
    kill(pid_, SIGTERM);
    return wait_exit();
  }
  void signal(int sig) { kill(pid_, sig); }
  int wait_exit() {
    for (auto end = std::chrono::steady_clock::now() + kWait;
         std::chrono::steady_clock::now() < end;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        stopped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  pid_t pid() const { return pid_; }
  // What it has written to its standard error after the address so far.
  std::string log() {
    std::lock_guard<std::mutex> lock(log_mutex_);
    return log_;
  }
  // Waits until its standard error holds `text`.
  bool log_has(const std::string& text) {
    for (auto end = std::chrono::steady_clock::now() + kWait;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms))
      if (log().find(text) != std::string::npos) return true;
    return false;
  }
  bool alive() { return kill(pid_, 0) == 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  std::string url, token;
  unsigned short port = 0;

 private:
  pid_t pid_ = -1;
  FILE* err_ = nullptr;
  std::thread drain_;
  std::mutex log_mutex_;
  std::string log_;
  bool stopped_ = false;
};

// ==== A WebSocket client with bounded waits ========================================

// The secret of a K message as the page keeps and presents it: hexadecimal.
inline std::string secret_of(const std::string& k) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 1; i < k.size(); ++i) {
    hex += digits[static_cast<unsigned char>(k[i]) >> 4];
    hex += digits[k[i] & 0xF];
  }
  return hex;
}

class Client {
 public:
  // Connects and upgrades; `ok` false when refused.
  Client(const ServeProcess& srv, std::string token = {}, std::string origin = {},
         std::string host = {}, std::string path = "/ws")
      : ws_(io_) {
    if (token.empty()) token = srv.token;
    if (host.empty()) host = "127.0.0.1:" + std::to_string(srv.port);
    if (origin.empty()) origin = "http://" + host;
    beast::error_code ec;
    beast::get_lowest_layer(ws_).connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), srv.port), ec);
    if (ec) return;
    ws_.set_option(websocket::stream_base::decorator(
        [origin](websocket::request_type& req) { req.set(http::field::origin, origin); }));
    bool done = false;
    ws_.async_handshake(host, path + "?token=" + token, [&](beast::error_code e) {
      ec = e;
      done = true;
    });
    run(done);
    ok = done && !ec;
    ws_.binary(true);
  }

  // The next message, or nullopt when the connection ends (or nothing
  // comes in time).
  std::optional<std::string> read() {
    auto m = read_for(kWait);
    if (!m) closed = true;
    return m;
  }
  // The next message if it comes within `t`; else nullopt, the read going
  // on (the next call takes it up). `closed` tells an ended connection.
  std::optional<std::string> read_for(std::chrono::steady_clock::duration t) {
    if (closed) return std::nullopt;
    if (!reading_) {
      reading_ = true;
      read_done_ = false;
      buf_.clear();
      ws_.async_read(buf_, [this](beast::error_code e, std::size_t) {
        read_ec_ = e;
        read_done_ = true;
      });
    }
    if (!run(read_done_, t)) return std::nullopt;
    reading_ = false;
    if (read_ec_) {
      closed = true;
      return std::nullopt;
    }
    return beast::buffers_to_string(buf_.data());
  }

  // Reads until the screen shows `text` at `index`, keeping it in `screen`.
  bool wait_for(int index, const std::string& text) {
    for (;;) {
      if (shows(index, text)) return true;
      auto m = read();
      if (!m) return false;
      take(*m);
    }
  }
  // Reads until the end message; its reason, or -1 when the connection
  // ended without one.
  int wait_end() {
    for (;;) {
      auto m = read();
      if (!m) return -1;
      if (take(*m) == 'X') {
        int why = static_cast<unsigned char>((*m)[1]);
        while (read()) {  // answers the close, which ends the connection
        }
        return why;
      }
    }
  }
  // Takes one message; returns its type (a kept edits message E, one
  // character typed C).
  char take(const std::string& m) {
    if (m.empty()) return 0;
    const auto* d = reinterpret_cast<const std::uint8_t*>(m.data());
    if (wire::is_page_frame(d, m.size())) {
      if (!wire::take_page_frame(d, m.size(), view)) bad_frames++;
      if (m.size() == 1) return d[0] < wire::kKeptFrames ? wire::kEdits : wire::kTyped;
    }
    return m[0];
  }
  bool shows(int index, const std::string& text) const {
    for (std::size_t i = 0; i < text.size(); ++i)
      if ((screen.cells[index + i] & 0xFF) != static_cast<unsigned char>(text[i])) return false;
    return true;
  }
  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < 80; ++c) s += static_cast<char>(screen.cells[r * 80 + c] & 0xFF);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }

  bool send(const std::string& bytes, bool text = false) {
    ws_.text(text);
    beast::error_code ec;
    bool done = false;
    ws_.async_write(asio::buffer(bytes), [&](beast::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    ws_.binary(true);
    return run(done) && !ec;
  }
  bool type(const std::string& s) {
    std::string msg;
    for (char c : s) wire::encode_press(0x1E, false, static_cast<unsigned char>(c), msg);
    return send(msg);
  }
  tcp::socket& socket() { return beast::get_lowest_layer(ws_).socket(); }

  bool ok = false, closed = false;
  int bad_frames = 0;  // frames that did not decode
  wire::PageView view;
  wire::Screen& screen = view.screen;

 private:
  bool run(bool& done, std::chrono::steady_clock::duration t = kWait) {
    io_.restart();
    auto end = std::chrono::steady_clock::now() + t;
    while (!done && std::chrono::steady_clock::now() < end) io_.run_one_for(50ms);
    return done;
  }

  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buf_;
  bool reading_ = false, read_done_ = false;
  beast::error_code read_ec_;
};

}  // namespace zem::serve_test
