// zem-serve's HTTP and WebSocket side, its sessions and their processes.
//
// One thread runs everything on one io_context: the listener, the HTTP
// connections (the page), the sessions (a WebSocket, a socketpair to the
// program, a process), the signals. Limits: a request's header, a browser
// message (wire::kMaxInputMessage), the sessions at once, the connections
// at once; each session holds two screens and one message at most.
#include "serve/server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// clang-format off
#include <utility>  // before Asio: the awaitable.hpp of Boost 1.74 uses std::exchange
// clang-format on
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/zlib.hpp>
#include <boost/crc.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include "serve/assets.h"
#include "zem/console/pixels/pixels.h"
#include "zem/console/serve/wire.h"

extern char** environ;

namespace zem::serve {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHeader = 8192;
constexpr int kMaxRequestsPerConnection = 32;
constexpr auto kHttpTimeout = std::chrono::seconds(20);
constexpr auto kKillGrace = std::chrono::seconds(3);
constexpr auto kShutdownGrace = std::chrono::seconds(4);
constexpr int kExtraConnections = 64;  // connections beyond the sessions (pages, refusals)
constexpr int kProgramFd = 3;          // the socketpair's end in the program
constexpr int kMaxBells = 3;           // bells kept for a page that reads slowly
constexpr int kDrainMessages = 64;     // program messages taken in one go
constexpr const char* kServerName = "zem-serve";
// permessage-deflate toward the page: a window of 2^kDeflateWindowBits bytes
// and zlib's memory level kDeflateMemLevel, about
// 2^(bits+2) + 2^(level+9) bytes per session (48 KiB), plus the 32 KiB
// window a browser's compressed keys may use.
constexpr int kDeflateWindowBits = 13;
constexpr int kDeflateMemLevel = 5;

// ==== Small helpers =============================================================

// A short plain-text answer: an error or a refusal.
http::response<http::string_body> text_response(http::status st, unsigned version,
                                                std::string body) {
  http::response<http::string_body> res{st, version};
  res.set(http::field::server, kServerName);
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

std::string random_hex(std::size_t bytes) {
  unsigned char buf[64];
  std::size_t got = 0;
  while (got < bytes) {
    ssize_t n = getrandom(buf + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::perror("zem-serve: getrandom");
      std::exit(1);
    }
    got += static_cast<std::size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < bytes; ++i) {
    s += hex[buf[i] >> 4];
    s += hex[buf[i] & 15];
  }
  return s;
}

// Equal strings, in a time that does not tell how much of them matched.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

// Whether an Accept-Encoding takes gzip: named (or "*") without q=0.
bool accepts_gzip(std::string_view v) {
  bool star = false, named = false, refused = false;
  while (!v.empty()) {
    std::size_t comma = v.find(',');
    std::string_view item = v.substr(0, comma);
    v.remove_prefix(comma == std::string_view::npos ? v.size() : comma + 1);
    std::size_t semi = item.find(';');
    std::string_view coding = item.substr(0, semi), params;
    if (semi != std::string_view::npos) params = item.substr(semi + 1);
    auto trim = [](std::string_view s) {
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
      return s;
    };
    coding = trim(coding);
    params = trim(params);
    bool zero = false;
    if (params.size() >= 2 && (params[0] == 'q' || params[0] == 'Q') && params[1] == '=') {
      std::string_view q = trim(params.substr(2));
      zero = !q.empty() && q.find_first_not_of("0.") == std::string_view::npos;
    }
    if (beast::iequals(coding, "gzip") || beast::iequals(coding, "x-gzip")) {
      named = true;
      refused = zero;
    } else if (coding == "*") {
      star = !zero;
    }
  }
  return named ? !refused : star;
}

// Text as HTML shows it: the characters that mark up escaped.
std::string html_text(std::string_view s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      case '\'':
        r += "&#39;";
        break;
      default:
        r += c;
    }
  }
  return r;
}

// `data` as one gzip member (RFC 1952), compressed at zlib's best.
std::string gzip(std::string_view data) {
  beast::zlib::deflate_stream ds;
  ds.reset(9, 15, 9, beast::zlib::Strategy::normal);
  std::string out = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 2, 3};  // no name, no time; Unix
  std::size_t at = out.size();
  out.resize(at + ds.upper_bound(data.size()));
  beast::zlib::z_params zs;
  zs.next_in = data.data();
  zs.avail_in = data.size();
  zs.next_out = out.data() + at;
  zs.avail_out = out.size() - at;
  beast::error_code ec;
  ds.write(zs, beast::zlib::Flush::finish, ec);
  out.resize(at + zs.total_out);
  boost::crc_32_type crc;
  crc.process_bytes(data.data(), data.size());
  for (std::uint32_t v :
       {static_cast<std::uint32_t>(crc.checksum()), static_cast<std::uint32_t>(data.size())})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> 8 * i & 0xFF));
  return out;
}

struct Target {
  std::string_view path;
  std::string_view token;
};

Target parse_target(std::string_view t) {
  Target r;
  std::size_t q = t.find('?');
  r.path = t.substr(0, q);
  if (q == std::string_view::npos) return r;
  std::string_view query = t.substr(q + 1);
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view kv = query.substr(0, amp);
    if (kv.substr(0, 6) == "token=") r.token = kv.substr(6);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return r;
}

// The program file: as given when it names a path, else found on PATH.
std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view p = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    std::size_t colon = p.find(':');
    std::string dir(p.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string full = dir + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
    if (colon == std::string_view::npos) break;
    p.remove_prefix(colon + 1);
  }
  return name;
}

class Server;

// ==== A session: one browser, one process ==========================================

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server& srv, beast::tcp_stream&& stream, http::request<http::empty_body>&& req)
      : srv_(srv),
        ws_(std::move(stream)),
        req_(std::move(req)),
        prog_(ws_.get_executor()),
        idle_(ws_.get_executor()),
        kill_(ws_.get_executor()) {}

  void start(bool busy);
  void child_exited(int status);
  void shut_down();
  pid_t pid() const { return pid_; }
  bool counts() const { return counts_; }

 private:
  bool spawn();
  void read_program();
  bool drain_program();
  void read_browser();
  void forward_input();
  void pump();
  void end(wire::EndReason why, std::uint8_t code = 0);
  void browser_gone();
  void hang_up();
  void arm_idle();
  void maybe_finish();

  Server& srv_;
  websocket::stream<beast::tcp_stream> ws_;
  http::request<http::empty_body> req_;
  beast::flat_buffer in_;
  std::string input_;  // a checked browser message on its way to the program
  asio::posix::stream_descriptor prog_;
  asio::steady_timer idle_, kill_;
  Clock::time_point last_input_;
  pid_t pid_ = -1;
  bool counts_ = false;  // holds one of the sessions the limit allows
  bool reaped_ = false;
  bool prog_closed_ = false;
  bool hung_up_ = false;
  // What the program has shown, and what the page has been sent.
  wire::Screen shadow_, view_;
  bool have_frame_ = false, view_valid_ = false;
  std::string out_;
  int bells_ = 0;  // bells rung since the page was last sent one
  bool accepted_ = false, writing_ = false, glyphs_sent_ = false;
  std::optional<std::pair<wire::EndReason, std::uint8_t>> end_;
  bool end_sent_ = false, closing_ = false, refused_ = false;
  bool browser_done_ = false, finished_ = false;
};

// ==== An HTTP connection: the page, or the start of a session =======================

class HttpConn : public std::enable_shared_from_this<HttpConn> {
 public:
  HttpConn(Server& srv, tcp::socket&& sock);
  ~HttpConn();
  void start() { read(); }

 private:
  void read();
  void on_read(beast::error_code ec);
  void reply(http::response<http::string_body>&& res, bool keep);

  Server& srv_;
  beast::tcp_stream stream_;
  beast::flat_buffer buf_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  std::optional<http::response<http::string_body>> res_;
  int requests_ = 0;
};

// ==== The server ===================================================================

class Server {
 public:
  Server(asio::io_context& io, const Options& opt)
      : io_(io),
        opt_(opt),
        acceptor_(io),
        stop_signals_(io, SIGINT, SIGTERM),
        child_signal_(io, SIGCHLD),
        shutdown_timer_(io) {
    token_ = random_hex(16);
    make_glyphs();
    make_environment();
    program_ = find_program(opt.program[0]);
    title_ = html_text(opt.program[0].substr(opt.program[0].rfind('/') + 1));
    // The page with the program's name, compressed once for every answer.
    page_.assign(reinterpret_cast<const char*>(kPage), kPageSize);
    for (std::size_t p = 0; (p = page_.find("@PROGRAM@", p)) != std::string::npos;
         p += title_.size())
      page_.replace(p, 9, title_);
    page_gzip_ = gzip(page_);
    for (const std::string& a : opt.program) argv_store_.push_back(a);
    for (std::string& a : argv_store_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
  }

  bool listen(std::string& error);
  void start();

  const Options& options() const { return opt_; }
  const std::string& glyphs() const { return glyphs_; }
  bool stopping() const { return stopping_; }
  std::chrono::nanoseconds idle_limit() const {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(opt_.idle_minutes * 60e9));
  }

  // Checks of a request.
  bool token_ok(std::string_view target) const {
    return same_secret(parse_target(target).token, token_);
  }
  bool origin_ok(const http::request<http::empty_body>& req) const;
  http::response<http::string_body> answer(const http::request<http::empty_body>& req);
  void open_session(beast::tcp_stream&& stream, http::request<http::empty_body>&& req);

  // Bookkeeping of connections, sessions and processes.
  void connection_opened() { ++connections_; }
  void connection_closed() { --connections_; }
  void process_started(pid_t pid, const std::shared_ptr<Session>& s) { by_pid_[pid] = s; }
  void session_finished(const std::shared_ptr<Session>& s);
  // In the child after fork: becomes the program, or _exit(127).
  [[noreturn]] void exec_program(int fd);

 private:
  void accept();
  void wait_children();
  void stop();
  void make_glyphs();
  void make_environment();
  int running() const {
    int n = 0;
    for (const auto& s : sessions_) n += s->counts();
    return n;
  }

  asio::io_context& io_;
  const Options& opt_;
  tcp::acceptor acceptor_;
  asio::signal_set stop_signals_, child_signal_;
  asio::steady_timer shutdown_timer_;
  std::string token_;
  std::string url_;
  std::string glyphs_;
  std::string program_;
  std::string title_;  // the program's name, as HTML text
  std::string page_, page_gzip_;
  std::vector<std::string> argv_store_, env_store_;
  std::vector<char*> argv_, envp_;
  std::set<std::shared_ptr<Session>> sessions_;
  std::unordered_map<pid_t, std::weak_ptr<Session>> by_pid_;
  int connections_ = 0;
  bool stopping_ = false;
};

// ---- Server ------------------------------------------------------------------------

void Server::make_glyphs() {
  glyphs_.push_back(static_cast<char>(wire::kGlyphs));
  glyphs_.push_back(static_cast<char>(kCellWidth));
  glyphs_.push_back(static_cast<char>(kCellHeight));
  for (int c = 0; c < 256; ++c) {
    const std::uint8_t* rows = glyph_rows(static_cast<std::uint8_t>(c));
    glyphs_.append(reinterpret_cast<const char*>(rows), 16);
  }
  for (int i = 0; i < 16; ++i) {
    std::uint32_t rgb = vga_rgb(i);
    glyphs_.push_back(static_cast<char>(rgb >> 16 & 0xFF));
    glyphs_.push_back(static_cast<char>(rgb >> 8 & 0xFF));
    glyphs_.push_back(static_cast<char>(rgb & 0xFF));
  }
}

// The program's environment: zem-serve's own, with the console chosen.
void Server::make_environment() {
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view v = *e;
    if (v.starts_with("ZEM_CONSOLE=") || v.starts_with("ZEM_SERVE_FD=") ||
        v.starts_with("ZEM_HEADLESS="))
      continue;
    env_store_.emplace_back(v);
  }
  env_store_.push_back("ZEM_CONSOLE=serve");
  env_store_.push_back("ZEM_SERVE_FD=" + std::to_string(kProgramFd));
  for (std::string& e : env_store_) envp_.push_back(e.data());
  envp_.push_back(nullptr);
}

bool Server::listen(std::string& error) {
  std::string host = opt_.listen, port;
  std::size_t colon = host.rfind(':');
  if (colon == std::string::npos) return error = "--listen needs ADDR:PORT", false;
  port = host.substr(colon + 1);
  host.resize(colon);
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535)
    return error = "--listen: the port must be a number from 0 to 65535", false;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  beast::error_code ec;
  tcp::resolver resolver(io_);
  auto results = resolver.resolve(host, port, tcp::resolver::passive, ec);
  if (ec || results.empty())
    return error = "cannot resolve " + opt_.listen + ": " + ec.message(), false;
  tcp::endpoint ep = results.begin()->endpoint();
  acceptor_.open(ep.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(ep, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return error = "cannot listen on " + opt_.listen + ": " + ec.message(), false;
  tcp::endpoint bound = acceptor_.local_endpoint();
  std::string shown = bound.address().to_string();
  if (bound.address().is_unspecified()) {
    char name[256] = {};
    shown = gethostname(name, sizeof name - 1) == 0 && name[0] ? name : "localhost";
  } else if (bound.address().is_v6()) {
    shown = "[" + shown + "]";
  }
  url_ = "http://" + shown + ":" + std::to_string(bound.port()) + "/?token=" + token_;
  std::fprintf(stderr, "%s\n", url_.c_str());
  if (!bound.address().is_loopback())
    std::fprintf(stderr,
                 "zem-serve: warning: listening on %s, reachable from other machines: the "
                 "connection is not encrypted (put a TLS reverse proxy in front, see the README)\n",
                 bound.address().to_string().c_str());
  std::fflush(stderr);
  return true;
}

void Server::start() {
  accept();
  wait_children();
  stop_signals_.async_wait([this](beast::error_code ec, int) {
    if (!ec) stop();
  });
}

void Server::accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket sock) {
    if (stopping_) return;
    if (!ec) {
      int limit = opt_.max_sessions + kExtraConnections;
      if (connections_ + static_cast<int>(sessions_.size()) >= limit) {
        sock.close(ec);  // too many at once: refused before a byte is read
      } else {
        std::make_shared<HttpConn>(*this, std::move(sock))->start();
      }
    } else if (ec == asio::error::no_descriptors) {
      // Out of file descriptors: wait a little rather than spin.
      auto t = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
      t->async_wait([this, t](beast::error_code) { accept(); });
      return;
    }
    accept();
  });
}

void Server::wait_children() {
  child_signal_.async_wait([this](beast::error_code ec, int) {
    if (ec) return;
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
      auto it = by_pid_.find(pid);
      if (it == by_pid_.end()) continue;
      std::shared_ptr<Session> s = it->second.lock();
      by_pid_.erase(it);
      if (s) s->child_exited(status);
    }
    wait_children();
  });
}

bool Server::origin_ok(const http::request<http::empty_body>& req) const {
  auto o = req.find(http::field::origin);
  auto h = req.find(http::field::host);
  if (o == req.end() || h == req.end()) return false;
  std::string_view origin = o->value(), host = h->value();
  for (const std::string& allowed : opt_.origins)
    if (origin == allowed) return true;
  for (std::string_view scheme : {"http://", "https://"})
    if (origin.size() == scheme.size() + host.size() && origin.starts_with(scheme) &&
        origin.substr(scheme.size()) == host)
      return true;
  return false;
}

http::response<http::string_body> Server::answer(const http::request<http::empty_body>& req) {
  auto text = [&](http::status st, std::string body) {
    return text_response(st, req.version(), std::move(body));
  };
  Target t = parse_target(req.target());
  if (req.method() != http::verb::get && req.method() != http::verb::head)
    return text(http::status::method_not_allowed, "zem-serve: only GET\n");
  if (t.path != "/" && t.path != "/ws")
    return text(http::status::not_found, "zem-serve: not found\n");
  if (!token_ok(req.target()))
    return text(http::status::forbidden,
                "zem-serve: this address needs its token: open the address zem-serve printed\n");
  if (t.path == "/ws") return text(http::status::bad_request, "zem-serve: /ws is a WebSocket\n");
  // The page, the same in every answer: gzip-compressed for a browser that
  // takes it.
  bool gzip = accepts_gzip(req[http::field::accept_encoding]);
  const std::string& page = gzip ? page_gzip_ : page_;
  http::response<http::string_body> res{http::status::ok, req.version()};
  res.set(http::field::server, kServerName);
  res.set(http::field::content_type, "text/html; charset=utf-8");
  if (gzip) res.set(http::field::content_encoding, "gzip");
  res.set(http::field::vary, "Accept-Encoding");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  res.set("X-Frame-Options", "DENY");
  res.set("Content-Security-Policy", kPagePolicy);
  std::size_t size = page.size();
  if (req.method() != http::verb::head) res.body() = page;
  res.prepare_payload();
  if (req.method() == http::verb::head) res.content_length(size);
  return res;
}

void Server::open_session(beast::tcp_stream&& stream, http::request<http::empty_body>&& req) {
  auto s = std::make_shared<Session>(*this, std::move(stream), std::move(req));
  bool busy = stopping_ || running() >= opt_.max_sessions;
  sessions_.insert(s);
  s->start(busy);
}

void Server::session_finished(const std::shared_ptr<Session>& s) {
  sessions_.erase(s);
  if (stopping_ && sessions_.empty()) io_.stop();
}

void Server::stop() {
  if (stopping_) return;
  stopping_ = true;
  beast::error_code ec;
  acceptor_.close(ec);
  std::vector<std::shared_ptr<Session>> all(sessions_.begin(), sessions_.end());
  for (auto& s : all) s->shut_down();
  if (sessions_.empty()) {
    io_.stop();
    return;
  }
  shutdown_timer_.expires_after(kShutdownGrace);
  shutdown_timer_.async_wait([this](beast::error_code e) {
    if (e) return;
    for (auto& [pid, w] : by_pid_) ::kill(-pid, SIGKILL);
    io_.stop();
  });
}

void Server::exec_program(int fd) {
  // Only async-signal-safe calls from here on.
  setsid();  // a session and process group of its own, like a terminal's login
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGCHLD}) signal(sig, SIG_DFL);
  if (fd == kProgramFd) {
    fcntl(fd, F_SETFD, 0);
  } else {
    dup2(fd, kProgramFd);  // the copy is inherited: dup2 clears FD_CLOEXEC
  }
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
  }
  // Nothing else of zem-serve (other sessions' sockets) reaches the program.
  if (syscall(SYS_close_range, kProgramFd + 1, ~0U, 0) != 0)
    for (int f = kProgramFd + 1; f < 65536; ++f) close(f);
  execve(program_.c_str(), argv_.data(), envp_.data());
  const char msg[] = "zem-serve: cannot run the program\n";
  ssize_t w = write(2, msg, sizeof msg - 1);
  (void)w;
  _exit(127);
}

// ---- HttpConn ------------------------------------------------------------------------

HttpConn::HttpConn(Server& srv, tcp::socket&& sock) : srv_(srv), stream_(std::move(sock)) {
  srv_.connection_opened();
}
HttpConn::~HttpConn() { srv_.connection_closed(); }

void HttpConn::read() {
  parser_.emplace();
  parser_->header_limit(kMaxHeader);
  parser_->body_limit(0);
  stream_.expires_after(kHttpTimeout);
  http::async_read(
      stream_, buf_, *parser_,
      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
}

void HttpConn::on_read(beast::error_code ec) {
  if (ec) {
    if (ec != http::error::end_of_stream && ec != beast::error::timeout &&
        ec != asio::error::operation_aborted) {
      // A malformed or oversized request: say so, and close.
      reply(text_response(http::status::bad_request, 11, "zem-serve: bad request\n"), false);
      return;
    }
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    return;
  }
  ++requests_;
  http::request<http::empty_body>& req = parser_->get();
  if (websocket::is_upgrade(req)) {
    Target t = parse_target(req.target());
    if (t.path == "/ws" && srv_.token_ok(req.target()) && srv_.origin_ok(req)) {
      srv_.open_session(std::move(stream_), parser_->release());
      return;
    }
    reply(text_response(http::status::forbidden, req.version(),
                        "zem-serve: refused: wrong token or origin\n"),
          false);
    return;
  }
  bool keep = req.keep_alive() && requests_ < kMaxRequestsPerConnection && !srv_.stopping();
  reply(srv_.answer(req), keep);
}

void HttpConn::reply(http::response<http::string_body>&& res, bool keep) {
  res.keep_alive(keep);
  res_.emplace(std::move(res));
  stream_.expires_after(kHttpTimeout);
  http::async_write(stream_, *res_,
                    [self = shared_from_this(), keep](beast::error_code ec, std::size_t) {
                      if (!ec && keep) {
                        self->read();
                        return;
                      }
                      self->stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
                    });
}

// ---- Session ---------------------------------------------------------------------------

void Session::start(bool busy) {
  counts_ = !busy;
  beast::get_lowest_layer(ws_).expires_never();
  // Handshake and close time-outs, and pings to find a browser that went
  // away without a word.
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(http::field::server, kServerName); }));
  // Compressed for a browser that offers it, unless switched off; the
  // message limit holds for the inflated size.
  websocket::permessage_deflate pmd;
  pmd.server_enable = srv_.options().deflate;
  pmd.server_max_window_bits = kDeflateWindowBits;
  pmd.memLevel = kDeflateMemLevel;
  ws_.set_option(pmd);
  ws_.read_message_max(wire::kMaxInputMessage);
  ws_.auto_fragment(false);
  ws_.binary(true);
  ws_.async_accept(req_, [self = shared_from_this(), busy](beast::error_code ec) {
    if (ec) {
      self->browser_done_ = true;
      self->counts_ = false;
      self->maybe_finish();
      return;
    }
    self->accepted_ = true;
    if (busy) {
      self->end(wire::EndReason::Busy);
    } else if (!self->spawn()) {
      self->counts_ = false;
      self->end(wire::EndReason::NoStart);
    } else {
      self->read_program();
      self->last_input_ = Clock::now();
      self->arm_idle();
    }
    self->read_browser();
    self->pump();
  });
}

bool Session::spawn() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    close(sv[0]);
    srv_.exec_program(sv[1]);
  }
  close(sv[1]);
  if (pid < 0) {
    close(sv[0]);
    return false;
  }
  fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
  prog_.assign(sv[0]);
  pid_ = pid;
  srv_.process_started(pid, shared_from_this());
  return true;
}

void Session::read_program() {
  prog_.async_wait(asio::posix::descriptor::wait_read,
                   [self = shared_from_this()](beast::error_code ec) {
                     if (ec || self->prog_closed_) return;
                     self->drain_program();
                     if (!self->prog_closed_) self->read_program();
                   });
}

// Takes every message the program has sent: its frames go into the shadow
// screen, to be sent on as one change when the page is ready for it.
bool Session::drain_program() {
  if (prog_closed_ || !prog_.is_open()) return false;
  bool more = true;
  std::uint8_t buf[2 * wire::kMaxScreenMessage];
  // A bounded number at a time, so that a program that draws without end
  // does not keep the other sessions waiting.
  for (int taken = 0; taken < kDrainMessages; ++taken) {
    ssize_t n = ::recv(prog_.native_handle(), buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC);
    if (n > 0) {
      if (n == 1 && buf[0] == wire::kBell) {
        bells_ = std::min(bells_ + 1, kMaxBells);
        continue;
      }
      if (static_cast<std::size_t>(n) <= sizeof buf &&
          wire::apply_frame(buf, static_cast<std::size_t>(n), shadow_)) {
        have_frame_ = true;
        continue;
      }
      std::fprintf(stderr, "zem-serve: process %d sent a malformed message: hung up\n",
                   static_cast<int>(pid_));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      more = false;
      break;
    }
    // The end of the program's console (or a program that broke the wire).
    prog_closed_ = true;
    beast::error_code ec;
    prog_.close(ec);
    if (!reaped_) hang_up();
    more = false;
    break;
  }
  pump();
  return more;
}

void Session::read_browser() {
  ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) {
      self->browser_gone();
      return;
    }
    auto data = self->in_.cdata();
    const auto* bytes = static_cast<const std::uint8_t*>(data.data());
    static wire::InputBatch batch;  // checked only; the program decodes again
    if (!self->ws_.got_binary() || !wire::decode_input(bytes, data.size(), batch)) {
      // Not a message of ours: this connection ends, and only this one.
      self->in_.consume(self->in_.size());
      self->refused_ = true;
      self->hang_up();
      self->pump();
      return;
    }
    self->input_.assign(reinterpret_cast<const char*>(bytes), data.size());
    self->in_.consume(self->in_.size());
    self->last_input_ = Clock::now();
    self->forward_input();
  });
}

// Hands a checked message to the program; when its socket is full, waits
// for room before reading more from the browser (so a flood of keys is
// held up in the browser's connection, not in memory here).
void Session::forward_input() {
  if (end_ || refused_ || prog_closed_) {
    read_browser();
    return;
  }
  ssize_t n =
      ::send(prog_.native_handle(), input_.data(), input_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ENOBUFS)) {
    prog_.async_wait(asio::posix::descriptor::wait_write,
                     [self = shared_from_this()](beast::error_code ec) {
                       if (!ec) {
                         self->forward_input();
                       } else if (!self->browser_done_) {
                         self->read_browser();  // the program's socket closed meanwhile
                       }
                     });
    return;
  }
  read_browser();
}

// Sends the page what it lacks, one message at a time: the glyphs, then
// the screen as it is now (a full screen first, then changes), then the
// end, then the close.
void Session::pump() {
  if (!accepted_ || writing_ || browser_done_ || closing_) return;
  out_.clear();
  if (refused_) {
    closing_ = writing_ = true;
    ws_.async_close(websocket::close_code::policy_error,
                    [self = shared_from_this()](beast::error_code) {
                      self->writing_ = false;
                      self->browser_gone();
                    });
    return;
  }
  if (!glyphs_sent_) {
    out_ = srv_.glyphs();
    glyphs_sent_ = true;
  } else if (have_frame_ && !view_valid_) {
    wire::encode_full(shadow_, out_);
    view_ = shadow_;
    view_valid_ = true;
  } else if (have_frame_ &&
             (std::memcmp(view_.cells, shadow_.cells, sizeof view_.cells) != 0 ||
              view_.cursor_row != shadow_.cursor_row || view_.cursor_col != shadow_.cursor_col ||
              view_.mode != shadow_.mode)) {
    wire::encode_frame(view_, shadow_, out_);
    view_ = shadow_;
  } else if (bells_ > 0) {
    out_.push_back(static_cast<char>(wire::kBell));
    --bells_;
  } else if (end_ && !end_sent_) {
    wire::encode_end(end_->first, end_->second, out_);
    end_sent_ = true;
  } else if (end_sent_) {
    closing_ = writing_ = true;
    ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {
      self->writing_ = false;
      self->browser_gone();
    });
    return;
  } else {
    return;
  }
  writing_ = true;
  ws_.async_write(asio::buffer(out_),
                  [self = shared_from_this()](beast::error_code ec, std::size_t) {
                    self->writing_ = false;
                    if (ec) {
                      self->browser_gone();
                      return;
                    }
                    self->pump();
                  });
}

void Session::end(wire::EndReason why, std::uint8_t code) {
  if (!end_) end_ = std::make_pair(why, code);
  if (why != wire::EndReason::Exited && why != wire::EndReason::Signal) hang_up();
  pump();
}

void Session::child_exited(int status) {
  reaped_ = true;
  kill_.cancel();
  while (drain_program()) {
    // what it sent before it ended is still in the socket
  }
  prog_closed_ = true;
  beast::error_code ec;
  prog_.close(ec);
  counts_ = false;
  // As when a terminal's session leader goes: whatever it left running in
  // its process group is hung up too.
  ::kill(-pid_, SIGHUP);
  if (WIFSIGNALED(status))
    end(wire::EndReason::Signal, static_cast<std::uint8_t>(WTERMSIG(status)));
  else if (WEXITSTATUS(status) == 127 && !have_frame_)
    end(wire::EndReason::NoStart);  // exec failed, or the program is not a zem program
  else
    end(wire::EndReason::Exited, static_cast<std::uint8_t>(WEXITSTATUS(status)));
  maybe_finish();
}

void Session::shut_down() {
  if (!accepted_) {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
  }
  end(wire::EndReason::Shutdown);
}

void Session::browser_gone() {
  browser_done_ = true;
  beast::error_code ec;
  beast::get_lowest_layer(ws_).socket().close(ec);
  idle_.cancel();
  hang_up();
  maybe_finish();
}

// As a terminal's hang-up: SIGHUP (and SIGCONT, should it be stopped) to
// the program's process group, then SIGKILL if it is still there later.
void Session::hang_up() {
  if (pid_ <= 0 || reaped_ || hung_up_) return;
  hung_up_ = true;
  ::kill(-pid_, SIGHUP);
  ::kill(-pid_, SIGCONT);
  kill_.expires_after(kKillGrace);
  kill_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec && !self->reaped_) ::kill(-self->pid_, SIGKILL);
  });
}

void Session::arm_idle() {
  auto limit = srv_.idle_limit();
  if (limit.count() <= 0) return;
  idle_.expires_at(last_input_ + limit);
  idle_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->end_ || self->browser_done_) return;
    if (Clock::now() >= self->last_input_ + self->srv_.idle_limit()) {
      self->end(wire::EndReason::Idle);
      return;
    }
    self->arm_idle();
  });
}

void Session::maybe_finish() {
  if (finished_ || !browser_done_ || (pid_ > 0 && !reaped_) || writing_) return;
  finished_ = true;
  idle_.cancel();
  kill_.cancel();
  srv_.session_finished(shared_from_this());
}

}  // namespace

int run(const Options& opt) {
  ::signal(SIGPIPE, SIG_IGN);
  asio::io_context io(1);
  Server srv(io, opt);
  std::string error;
  if (!srv.listen(error)) {
    std::fprintf(stderr, "zem-serve: %s\n", error.c_str());
    return 1;
  }
  srv.start();
  io.run();
  // Whatever is left after the grace: gone for good.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  return 0;
}

}  // namespace zem::serve
