// zem-serve's HTTP and WebSocket side, its sessions and their processes.
//
// One thread runs everything on one io_context: the listener, the HTTP
// connections (the page), the sessions (a WebSocket, a socketpair to the
// program, a process), the signals. Limits: a request's header, a browser
// message (wire::kMaxInputMessage), the sessions at once, the connections
// at once (those that have not yet shown the token have a small cap and a
// short deadline of their own, the oldest dropped first); each session
// holds two screens and one message at most.
#include "serve/server.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// clang-format off
#include <utility>  // before Asio: the awaitable.hpp of Boost 1.74 uses std::exchange
// clang-format on
#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/zlib.hpp>
#include <boost/crc.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <memory>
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
constexpr auto kHttpTimeout = std::chrono::seconds(20);    // a connection that showed the token
constexpr auto kPendingTimeout = std::chrono::seconds(5);  // one that has not yet
constexpr int kMaxPending = 32;                            // connections that have not yet
constexpr auto kCloseTimeout = std::chrono::seconds(3);    // a WebSocket's opening and closing
constexpr auto kKillGrace = std::chrono::seconds(3);
constexpr auto kSweepAgain = std::chrono::milliseconds(100);
constexpr int kSweeps = 20;  // looks again for processes orphaned meanwhile
constexpr auto kShutdownGrace = std::chrono::seconds(4);
constexpr int kExtraConnections = 64;  // connections beyond the sessions (pages, refusals)
constexpr int kProgramFd = 3;          // the socketpair's end in the program
constexpr int kStatusFd = 4;           // in a namespace's first process: where the status goes
constexpr int kMaxBells = 3;           // bells kept for a page that reads slowly
constexpr int kDrainMessages = 64;     // program messages taken in one go
constexpr auto kHelloTime = std::chrono::seconds(10);  // for a page's first message
constexpr const char* kServerName = "zem-serve";
// permessage-deflate toward the page: a window of 2^kDeflateWindowBits bytes
// and zlib's memory level kDeflateMemLevel, about
// 2^(bits+2) + 2^(level+9) bytes per session (48 KiB), plus the 32 KiB
// window a browser's compressed keys may use.
constexpr int kDeflateWindowBits = 13;
constexpr int kDeflateMemLevel = 5;
// A page that asks for this subprotocol gets every message deflated in one
// stream for the whole session, each ended with a sync flush (its closing
// 00 00 FF FF left off) and each prefixed with its length: the stream keeps
// what came before, which permessage-deflate here starts afresh for every
// message. Same window and memory as above.
constexpr const char* kDeflateProtocol = "zem-deflate";
// A page that asks for this one (first) gets zem's own packed stream
// instead (wire::Packer): every message of two bytes and more packed, the
// model carried from one to the next.
constexpr const char* kPackProtocol = "zem-pack";
constexpr std::size_t kPlainMax = 4;  // bytes of a message sent undeflated, at most
constexpr int kDeflateLevel = 8;
constexpr const char* kBusyText = "zem-serve: busy: every session is taken. Try again later.\n";

// Why a request or a session was refused, for the metrics.
enum class Refusal { Busy, Token, Origin, Host, BadRequest, Dropped, NoStart, Protocol, Count };
constexpr const char* kRefusalNames[] = {"busy",        "token",   "origin",   "host",
                                         "bad_request", "dropped", "no_start", "protocol"};
static_assert(std::size(kRefusalNames) == static_cast<std::size_t>(Refusal::Count));

// Key to screen: from a browser's message handed to the program until the
// frame that followed it went out to the page (seconds).
constexpr double kLatencyBuckets[] = {0.0005, 0.001, 0.002, 0.005, 0.01, 0.015, 0.02,
                                      0.03,   0.05,  0.1,   0.25,  0.5,  1};
constexpr std::size_t kBuckets = std::size(kLatencyBuckets);

struct Metrics {
  std::uint64_t started = 0;  // sessions whose program was started
  std::uint64_t refused[static_cast<int>(Refusal::Count)] = {};
  std::uint64_t bytes_out = 0, bytes_in = 0;  // WebSocket payload to and from pages
  std::uint64_t latency[kBuckets] = {};       // per bucket (not cumulative)
  std::uint64_t latency_count = 0;
  double latency_sum = 0;
  int input_waiting = 0;  // pages whose input waits for room in their program's socket

  void refuse(Refusal r) { ++refused[static_cast<int>(r)]; }
  void observe(double s) {
    ++latency_count;
    latency_sum += s;
    for (std::size_t i = 0; i < kBuckets; ++i)
      if (s <= kLatencyBuckets[i]) {
        ++latency[i];
        break;
      }
  }
};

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

std::string base64(const std::string& in) {
  static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    std::uint32_t v = static_cast<std::uint8_t>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<std::uint8_t>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<std::uint8_t>(in[i + 2]);
    for (std::size_t k = 0; k < 4; ++k)
      out.push_back(i + k <= in.size() ? abc[v >> (18 - 6 * k) & 63] : '=');
  }
  return out;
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

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// The name in a Host value or an origin's authority: without the port and
// the brackets of an IPv6 address, in lower case.
std::string host_name(std::string_view authority) {
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    return lower(authority.substr(1, close == std::string_view::npos ? close : close - 1));
  }
  return lower(authority.substr(0, authority.find(':')));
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

// Whether a comma-separated list of tokens names `token`.
bool lists(std::string_view v, std::string_view token) {
  while (!v.empty()) {
    std::size_t comma = v.find(',');
    std::string_view item = v.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item == token) return true;
    if (comma == std::string_view::npos) break;
    v.remove_prefix(comma + 1);
  }
  return false;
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
  std::string_view query;
  std::string_view token;
  bool resume = false;  // "resume=1": the page's first message says which session
  bool glyphs = true;   // else "glyphs=0": the page has them
};

Target parse_target(std::string_view t) {
  Target r;
  std::size_t q = t.find('?');
  r.path = t.substr(0, q);
  if (q == std::string_view::npos) return r;
  r.query = t.substr(q + 1);
  std::string_view query = r.query;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view kv = query.substr(0, amp);
    if (kv.substr(0, 6) == "token=") r.token = kv.substr(6);
    if (kv == "resume=1") r.resume = true;
    if (kv == "glyphs=0") r.glyphs = false;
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

// Why `path` cannot be run, or empty when it can.
std::string cannot_run(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (access(path.c_str(), X_OK) != 0) return std::strerror(errno);
  return {};
}

// The program's texts (--texts): what a page's stream starts with, after
// zem's own. False with a message when the file cannot be read or is too long.
bool load_texts(const Options& opt, std::string& texts, std::string& error) {
  if (opt.texts_file.empty()) return true;
  std::ifstream f(opt.texts_file, std::ios::binary);
  if (!f)
    return error = "cannot read --texts " + opt.texts_file + ": " + std::strerror(errno), false;
  texts.assign(std::istreambuf_iterator<char>(f), {});
  if (texts.size() > wire::kMaxTexts)
    return error = "--texts " + opt.texts_file + ": more than " + std::to_string(wire::kMaxTexts) +
                   " bytes",
           false;
  return true;
}

// The token from a file (its first line) or the environment; empty when
// neither gives one, false with a message when the one given is unfit.
bool load_token(const Options& opt, std::string& token, std::string& error) {
  std::string from;
  if (!opt.token_file.empty()) {
    std::ifstream f(opt.token_file);
    if (!f)
      return error = "cannot read --token-file " + opt.token_file + ": " + std::strerror(errno),
             false;
    std::getline(f, token);
    from = "--token-file " + opt.token_file;
  } else if (const char* e = std::getenv("ZEM_SERVE_TOKEN"); e != nullptr && *e != 0) {
    token = e;
    from = "ZEM_SERVE_TOKEN";
  } else {
    return true;
  }
  while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
  bool fit = token.size() >= 16 && token.size() <= 256;
  for (char c : token)
    fit = fit && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
                  c == '~');
  if (!fit)
    return error = from + ": the token must be 16 to 256 of A-Z, a-z, 0-9, '-', '_', '.', '~'",
           false;
  return true;
}

// ==== The WebSocket's TCP stream ===================================================

// Bytes the browser sent along with its upgrade request are read first;
// the end of a connection closes the socket at once (after a protocol
// error the WebSocket would otherwise wait for the browser to close its
// side, which a broken client never does, and the program would wait with
// it).
class WsStream : public beast::tcp_stream {
 public:
  WsStream(beast::tcp_stream&& s, std::string early)
      : beast::tcp_stream(std::move(s)), early_(std::move(early)) {}

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    if (early_.empty()) {
      beast::tcp_stream::async_read_some(buffers, std::forward<Handler>(handler));
      return;
    }
    std::size_t n = asio::buffer_copy(buffers, asio::buffer(early_));
    early_.erase(0, n);
    asio::post(get_executor(),
               beast::bind_front_handler(std::forward<Handler>(handler), beast::error_code{}, n));
  }

  void close_now() {
    beast::error_code ec;
    socket().shutdown(tcp::socket::shutdown_both, ec);
    socket().close(ec);
  }

 private:
  std::string early_;
};

template <class Handler>
void async_teardown(beast::role_type, WsStream& s, Handler&& handler) {
  s.close_now();
  asio::post(s.get_executor(),
             beast::bind_front_handler(std::forward<Handler>(handler), beast::error_code{}));
}

class Server;
class Session;

// ==== A page: one browser's WebSocket =================================================
//
// A page drives one session at a time. A page that can resume (its URL says
// so) first says whether it wants a new session or the one whose secret it
// holds; the server then tells it the session's secret, new at every
// attachment, so that a secret once presented is never good again.

class Page : public std::enable_shared_from_this<Page> {
 public:
  Page(Server& srv, beast::tcp_stream&& stream, std::string early,
       http::request<http::empty_body>&& req)
      : srv_(srv),
        ws_(std::move(stream), std::move(early)),
        req_(std::move(req)),
        hello_timer_(ws_.get_executor()) {}

  // `glyphs`: the page needs the glyphs sent (else it came with them).
  void start(bool resumable, bool glyphs);
  // Sends what the page lacks: the glyphs, the secret, the screen, bells,
  // the end, then the close.
  void pump();
  void compress();
  void take_in(std::string_view bytes);
  // This page's own end (the session it had is not ended by it).
  void end(wire::EndReason why, std::uint8_t code = 0);
  void refuse();  // closes the connection as for a bad message
  void shut_down();
  void abandon();  // at the very end: closed at once

  std::shared_ptr<Session> session_;  // the session this page drives, if any
  wire::PageView view_;               // what the page has been sent
  bool view_valid_ = false;
  int bells_ = 0;       // bells rung since the page was last sent one
  std::string secret_;  // to be sent: the session's secret
  bool resumable_ = false;

 private:
  void read_browser();
  void take_hello(const std::uint8_t* bytes, std::size_t n);
  void forward_input();
  void gone();
  void maybe_finish();

  Server& srv_;
  websocket::stream<WsStream> ws_;
  http::request<http::empty_body> req_;
  beast::flat_buffer in_;
  std::string input_;  // a checked browser message on its way to the program
  std::string out_;
  std::optional<beast::zlib::deflate_stream> deflate_;  // the page's own stream
  std::unique_ptr<wire::Packer> pack_;                  // or its packed one
  std::string packed_;
  asio::steady_timer hello_timer_;
  std::optional<Clock::time_point> key_at_;  // the first input the page has not seen answered
  bool hello_ = false;                       // the first message, new or resume, is still to come
  bool accepted_ = false, writing_ = false, glyphs_sent_ = false;
  std::optional<std::pair<wire::EndReason, std::uint8_t>> end_;
  bool end_sent_ = false, closing_ = false, refused_ = false;
  bool done_ = false, finished_ = false;
};

// ==== A session: one process, driven by one page at a time ===========================

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server& srv, asio::any_io_executor ex, bool resumable)
      : prog_(ex), srv_(srv), idle_(ex), kill_(ex), start_(ex), grace_(ex), resumable_(resumable) {}

  // Starts the program for `page` (or ends the session, telling the page,
  // when it cannot be started).
  void start(const std::shared_ptr<Page>& page);
  // `page` drives the session from now on; the page that had it is told so.
  void attach(const std::shared_ptr<Page>& page);
  // The page left (closed, lost, or taken over by no one).
  void page_left(const Page* page);
  // The page broke the protocol: the session ends at once.
  void end_now();
  void child_exited(int status);
  void shut_down();
  void abandon();  // at the very end: everything closed, the process killed
  pid_t pid() const { return pid_; }
  bool counts() const { return counts_; }
  // The session a page may take up with this secret: running, resumable,
  // with this secret.
  bool takes(std::string_view secret) const {
    return resumable_ && !end_ && !hung_up_ && !reaped_ && !secret_.empty() &&
           same_secret(secret, secret_);
  }

  // Sends the "release every key" still owed to the program, if any;
  // false while its socket has no room for it (input waits behind it).
  bool send_release();

  asio::posix::stream_descriptor prog_;
  Clock::time_point last_input_;
  bool prog_closed_ = false;
  // What the program has shown.
  wire::Screen shadow_;
  bool have_frame_ = false;
  std::optional<std::pair<wire::EndReason, std::uint8_t>> end_;

 private:
  bool spawn();
  void read_program();
  bool drain_program();
  void end(wire::EndReason why, std::uint8_t code = 0);
  void hang_up();
  void release_keys();
  void arm_idle();
  void arm_start();
  void maybe_finish();

  Server& srv_;
  asio::steady_timer idle_, kill_, start_, grace_;
  std::shared_ptr<Page> page_;
  std::string secret_;
  Clock::time_point hung_up_at_;
  pid_t pid_ = -1;
  int status_fd_ = -1;  // where a PID namespace's first process leaves the program's status
  bool resumable_;
  bool counts_ = true;  // holds one of the sessions the limit allows
  bool reaped_ = false;
  bool hung_up_ = false;
  bool finished_ = false;
  bool release_owed_ = false;     // a "release every key" the socket had no room for
  bool release_waiting_ = false;  // for room for it
};

// ==== An HTTP connection: the page, or the start of a session =======================

class HttpConn : public std::enable_shared_from_this<HttpConn> {
 public:
  HttpConn(Server& srv, tcp::socket&& sock);
  ~HttpConn();
  void start();
  void drop();  // closes it: the oldest of those that have not shown the token
  bool pending() const { return state_ == Pending; }

 private:
  void read();
  void on_read(beast::error_code ec);
  void refuse(Refusal why, http::status st, unsigned version, std::string text);
  void reply(http::response<http::string_body>&& res, bool keep);

  Server& srv_;
  beast::tcp_stream stream_;
  asio::ip::address peer_;
  beast::flat_buffer buf_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  std::optional<http::response<http::string_body>> res_;
  int requests_ = 0;
  enum State { Pending, Established, Dropped } state_ = Pending;
  bool head_ = false;
  std::list<std::weak_ptr<HttpConn>>::iterator at_;
  friend class Server;
};

// What a request says about itself, the proxy's word taken only from the
// trusted proxy.
struct Seen {
  bool trusted = false;   // from the trusted proxy
  std::string authority;  // Host (or X-Forwarded-Host), as sent
  std::string scheme;     // X-Forwarded-Proto from the trusted proxy, else empty
};

// The place a request asks for.
enum class Place { Page, Socket, Health, Metrics, Missing };
struct Route {
  Place place = Place::Missing;
  bool pinned = false;  // under /i/ID/: this instance, not any with room
};

// ==== The server ===================================================================

class Server {
 public:
  Server(asio::io_context& io, const Options& opt, std::string token, std::string texts)
      : io_(io),
        opt_(opt),
        acceptor_(io),
        stop_signals_(io, SIGINT, SIGTERM),
        child_signal_(io, SIGCHLD),
        shutdown_timer_(io) {
    token_given_ = !token.empty();
    token_ = token_given_ ? std::move(token) : random_hex(16);
    texts_ = std::move(texts);
    make_glyphs();
    make_environment();
    program_ = find_program(opt.program[0]);
    title_ = html_text(opt.program[0].substr(opt.program[0].rfind('/') + 1));
    // The page with the program's name, compressed once for every answer.
    // The glyphs in it too, which the browser keeps (see protocol.md).
    page_.assign(reinterpret_cast<const char*>(kPage), kPageSize);
    const std::string font = base64(glyphs_);
    for (std::size_t p = 0; (p = page_.find("@GLYPHS@", p)) != std::string::npos; p += font.size())
      page_.replace(p, 8, font);
    const std::string words = base64(texts_);
    for (std::size_t p = 0; (p = page_.find("@TEXTS@", p)) != std::string::npos; p += words.size())
      page_.replace(p, 7, words);
    for (std::size_t p = 0; (p = page_.find("@PROGRAM@", p)) != std::string::npos;
         p += title_.size())
      page_.replace(p, 9, title_);
    page_gzip_ = gzip(page_);
    for (const std::string& a : opt.program) argv_store_.push_back(a);
    for (std::string& a : argv_store_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    self_ = getpid();
    uid_ = getuid();
    gid_ = getgid();
    if (opt.pid_namespace) {
      if (uid_ == 0) ns_flags_.push_back(CLONE_NEWPID);
      ns_flags_.push_back(CLONE_NEWUSER | CLONE_NEWPID);
    }
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0) hostname_ = lower(name);
  }

  bool listen(std::string& error);
  void start();
  void finish();  // after the loop: every handler left is run while the server lives

  const Options& options() const { return opt_; }
  const std::string& glyphs() const { return glyphs_; }
  const std::string& texts() const { return texts_; }  // the program's, for its pages' streams
  const std::string& program() const { return program_; }
  bool stopping() const { return stopping_; }
  bool finishing() const { return finishing_; }
  bool namespaced() const { return !ns_flags_.empty(); }
  Metrics& metrics() { return metrics_; }
  std::chrono::nanoseconds idle_limit() const {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(opt_.idle_minutes * 60e9));
  }
  std::chrono::nanoseconds start_limit() const {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(opt_.start_seconds * 1e9));
  }
  bool full() const { return stopping_ || running() >= opt_.max_sessions; }

  // Checks of a request.
  Seen seen(const http::request<http::empty_body>& req, const asio::ip::address& peer) const;
  bool authorized(const http::request<http::empty_body>& req, const Seen& s) const;
  bool host_ok(const Seen& s) const;
  bool origin_ok(const http::request<http::empty_body>& req, const Seen& s) const;
  Route route(std::string_view path) const;
  http::response<http::string_body> answer(const http::request<http::empty_body>& req,
                                           const Seen& s, Route r, std::optional<Refusal>& refused);
  void open_page(beast::tcp_stream&& stream, std::string early,
                 http::request<http::empty_body>&& req);
  void new_session(const std::shared_ptr<Page>& page);
  std::shared_ptr<Session> find_session(std::string_view secret) const;
  std::chrono::nanoseconds resume_grace() const {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(opt_.resume_minutes * 60e9));
  }

  // Bookkeeping of connections, sessions and processes.
  void connection_opened(const std::shared_ptr<HttpConn>& c);
  void connection_closed(HttpConn& c);
  bool establish(HttpConn& c);  // false when there is no room for it
  void forget_pending() { --pending_; }
  void process_started(pid_t pid, const std::shared_ptr<Session>& s) { by_pid_[pid] = s; }
  void session_finished(const std::shared_ptr<Session>& s);
  void page_finished(const std::shared_ptr<Page>& p);
  // Starts the program for a session on `fd` (its end of the socketpair):
  // its process id (-1 when it cannot), and in `status_fd` where the
  // program's status will be when a PID namespace holds it.
  pid_t start_program(int fd, int& status_fd);
  // Kills, at `when`, every process left of the session `sid` (a session
  // run without a PID namespace): those in its session, those orphaned to
  // zem-serve that belong to no running session, and their descendants.
  void sweep_at(pid_t sid, Clock::time_point when);
  int sweep(pid_t sid);

 private:
  void accept();
  void wait_children();
  void stop();
  void make_glyphs();
  void make_environment();
  std::string metrics_text() const;
  [[noreturn]] void run_namespace(int fd, int status_fd, int flags);
  [[noreturn]] void exec_program(int fd, bool own_session);
  void place_fds(int fd, int status_fd);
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
  bool token_given_ = false;  // from a file or the environment, not made here
  std::optional<asio::ip::address> proxy_;
  std::string url_, listen_host_, hostname_;
  std::string glyphs_;
  std::string texts_;
  std::string program_;
  std::string title_;  // the program's name, as HTML text
  std::string page_, page_gzip_;
  std::vector<std::string> argv_store_, env_store_;
  std::vector<char*> argv_, envp_;
  std::set<std::shared_ptr<Session>> sessions_;
  std::set<std::shared_ptr<Page>> pages_;
  std::unordered_map<pid_t, std::weak_ptr<Session>> by_pid_;
  std::list<std::weak_ptr<HttpConn>> conns_;  // oldest first
  std::list<std::shared_ptr<asio::steady_timer>> sweeps_;
  std::set<pid_t> unswept_;  // sessions whose sweep is still to come
  int established_ = 0, pending_ = 0;
  std::vector<int> ns_flags_;  // the ways of making a PID namespace still to try
  pid_t self_ = -1;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool stopping_ = false, finishing_ = false;
  Metrics metrics_;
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

// The program's environment: zem-serve's own, with the console chosen
// (and without the token).
void Server::make_environment() {
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view v = *e;
    if (v.starts_with("ZEM_CONSOLE=") || v.starts_with("ZEM_SERVE_FD=") ||
        v.starts_with("ZEM_HEADLESS=") || v.starts_with("ZEM_SERVE_TOKEN="))
      continue;
    env_store_.emplace_back(v);
  }
  env_store_.push_back("ZEM_CONSOLE=serve");
  env_store_.push_back("ZEM_SERVE_FD=" + std::to_string(kProgramFd));
  for (std::string& e : env_store_) envp_.push_back(e.data());
  envp_.push_back(nullptr);
}

bool Server::listen(std::string& error) {
  if (!opt_.trust_proxy.empty()) {
    beast::error_code ec;
    auto a = asio::ip::make_address(opt_.trust_proxy, ec);
    if (ec) return error = "--trust-proxy needs an IP address, not " + opt_.trust_proxy, false;
    proxy_ = a.is_v6() && a.to_v6().is_v4_mapped()
                 ? asio::ip::address(asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()))
                 : a;
  }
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
  listen_host_ = lower(host);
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
    shown = !hostname_.empty() ? hostname_ : "localhost";
  } else if (bound.address().is_v6()) {
    shown = "[" + shown + "]";
  }
  // A token of the operator's (a file, the environment) is not written to
  // the log; a token made here is part of the address.
  url_ = "http://" + shown + ":" + std::to_string(bound.port()) + "/";
  if (!token_given_) url_ += "?token=" + token_;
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
    if (stopping_ || finishing_) return;
    if (!ec) {
      // Those that have not shown the token take no room from those that
      // have: when they are too many, the oldest of them goes.
      if (pending_ >= kMaxPending) {
        for (auto& w : conns_) {
          auto c = w.lock();
          if (c && c->pending()) {
            c->drop();
            break;
          }
        }
      }
      auto c = std::make_shared<HttpConn>(*this, std::move(sock));
      connection_opened(c);
      c->start();
    } else if (ec == asio::error::no_descriptors) {
      // Out of file descriptors: wait a little rather than spin.
      auto t = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
      t->async_wait([this, t](beast::error_code) {
        if (!stopping_ && !finishing_) accept();
      });
      return;
    }
    accept();
  });
}

void Server::connection_opened(const std::shared_ptr<HttpConn>& c) {
  c->at_ = conns_.insert(conns_.end(), c);
  ++pending_;
}

void Server::connection_closed(HttpConn& c) {
  conns_.erase(c.at_);
  if (c.state_ == HttpConn::Pending) --pending_;
  if (c.state_ == HttpConn::Established) --established_;
  c.state_ = HttpConn::Dropped;
}

bool Server::establish(HttpConn& c) {
  if (c.state_ != HttpConn::Pending) return c.state_ == HttpConn::Established;
  if (established_ + static_cast<int>(pages_.size()) >= opt_.max_sessions + kExtraConnections)
    return false;
  c.state_ = HttpConn::Established;
  --pending_;
  ++established_;
  return true;
}

void Server::wait_children() {
  child_signal_.async_wait([this](beast::error_code ec, int) {
    if (ec) return;
    int status = 0;
    pid_t pid;
    // Programs, and (without PID namespaces) whatever was orphaned to
    // zem-serve, its subreaper.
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

Seen Server::seen(const http::request<http::empty_body>& req, const asio::ip::address& peer) const {
  Seen s;
  s.trusted = proxy_ && peer == *proxy_;
  if (auto h = req.find(http::field::host); h != req.end()) s.authority = h->value();
  if (s.trusted) {
    auto first = [](std::string_view v) {
      v = v.substr(0, v.find(','));
      while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
      while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
      return std::string(v);
    };
    if (auto h = req.find("X-Forwarded-Host"); h != req.end()) s.authority = first(h->value());
    if (auto p = req.find("X-Forwarded-Proto"); p != req.end()) s.scheme = lower(first(p->value()));
  }
  return s;
}

bool Server::authorized(const http::request<http::empty_body>& req, const Seen& s) const {
  if (s.trusted && !token_given_) return true;  // the proxy authenticates
  if (same_secret(parse_target(req.target()).token, token_)) return true;
  if (auto a = req.find(http::field::authorization); a != req.end()) {
    std::string_view v = a->value();
    if (v.starts_with("Bearer ") && same_secret(v.substr(7), token_)) return true;
  }
  return false;
}

// A name that may have been pointed at this machine by someone else's DNS
// (a rebound page) is refused: only an address, localhost, the machine's
// name, the name listened on and the --origin hosts are answered.
bool Server::host_ok(const Seen& s) const {
  std::string name = host_name(s.authority);
  if (name.empty()) return false;
  beast::error_code ec;
  asio::ip::make_address(name, ec);
  if (!ec) return true;
  if (name == "localhost" || name.ends_with(".localhost") || name == hostname_ ||
      name == listen_host_)
    return true;
  for (const std::string& o : opt_.origins)
    if (host_name(o.substr(o.find("://") + 3)) == name) return true;
  return false;
}

bool Server::origin_ok(const http::request<http::empty_body>& req, const Seen& s) const {
  auto o = req.find(http::field::origin);
  if (o == req.end() || s.authority.empty()) return false;
  std::string origin = lower(o->value()), host = lower(s.authority);
  for (const std::string& allowed : opt_.origins)
    if (origin == allowed) return true;
  for (std::string_view scheme : {"http", "https"}) {
    if (!s.scheme.empty() && s.scheme != scheme) continue;
    if (origin == std::string(scheme) + "://" + host) return true;
  }
  return false;
}

Route Server::route(std::string_view path) const {
  Route r;
  if (path.starts_with("/i/")) {
    std::string_view rest = path.substr(3);
    std::size_t slash = rest.find('/');
    if (opt_.instance.empty() || slash == std::string_view::npos ||
        rest.substr(0, slash) != opt_.instance)
      return r;
    path = rest.substr(slash);
    r.pinned = true;
  }
  if (path == "/") r.place = Place::Page;
  if (path == "/ws") r.place = Place::Socket;
  if (!r.pinned && path == "/health") r.place = Place::Health;
  if (!r.pinned && path == "/metrics") r.place = Place::Metrics;
  return r;
}

http::response<http::string_body> Server::answer(const http::request<http::empty_body>& req,
                                                 const Seen& s, Route r,
                                                 std::optional<Refusal>& refused) {
  auto text = [&](http::status st, std::string body) {
    return text_response(st, req.version(), std::move(body));
  };
  auto refuse = [&](Refusal w, http::status st, std::string body) {
    refused = w;
    return text(st, std::move(body));
  };
  if (req.method() != http::verb::get && req.method() != http::verb::head)
    return text(http::status::method_not_allowed, "zem-serve: only GET\n");
  if (r.place == Place::Missing) return text(http::status::not_found, "zem-serve: not found\n");
  if (!authorized(req, s))
    return refuse(Refusal::Token, http::status::forbidden,
                  "zem-serve: this address needs its token: open the address zem-serve printed\n");
  if (r.place == Place::Socket)
    return text(http::status::bad_request, "zem-serve: /ws is a WebSocket\n");
  if (r.place == Place::Health) {
    auto res = text(full() ? http::status::service_unavailable : http::status::ok,
                    std::string(stopping_ ? "stopping"
                                : full()  ? "full"
                                          : "ok") +
                        ": " + std::to_string(running()) + " of " +
                        std::to_string(opt_.max_sessions) + " sessions\n");
    return res;
  }
  if (r.place == Place::Metrics) {
    auto res = text(http::status::ok, metrics_text());
    res.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
    return res;
  }
  // A new page behind a proxy: only an instance with room takes it (a
  // full one answers 503, so that the proxy tries the next), and sends it
  // on to its own place, where the page's WebSocket and its reloads find
  // this instance again.
  if (!opt_.instance.empty() && !r.pinned) {
    if (full()) {
      auto res = refuse(Refusal::Busy, http::status::service_unavailable, kBusyText);
      res.set(http::field::retry_after, "10");
      return res;
    }
    auto res = text(http::status::found,
                    "zem-serve: this session's page is at /i/" + opt_.instance + "/\n");
    Target t = parse_target(req.target());
    std::string where = "/i/" + opt_.instance + "/";
    if (!t.query.empty()) where += "?" + std::string(t.query);
    res.set(http::field::location, where);
    return res;
  }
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
  res.body() = page;
  res.prepare_payload();
  return res;
}

std::string Server::metrics_text() const {
  std::string o;
  char line[256];
  auto add = [&](const char* fmt, auto... v) {
    std::snprintf(line, sizeof line, fmt, v...);
    o += line;
  };
  o += "# HELP zem_serve_sessions Sessions whose program runs now.\n"
       "# TYPE zem_serve_sessions gauge\n";
  add("zem_serve_sessions %d\n", running());
  o += "# HELP zem_serve_sessions_max Sessions at most.\n# TYPE zem_serve_sessions_max gauge\n";
  add("zem_serve_sessions_max %d\n", opt_.max_sessions);
  o += "# HELP zem_serve_sessions_started_total Sessions whose program was started.\n"
       "# TYPE zem_serve_sessions_started_total counter\n";
  add("zem_serve_sessions_started_total %llu\n", static_cast<unsigned long long>(metrics_.started));
  o += "# HELP zem_serve_refusals_total Requests and sessions refused, by reason.\n"
       "# TYPE zem_serve_refusals_total counter\n";
  for (int i = 0; i < static_cast<int>(Refusal::Count); ++i)
    add("zem_serve_refusals_total{reason=\"%s\"} %llu\n", kRefusalNames[i],
        static_cast<unsigned long long>(metrics_.refused[i]));
  o += "# HELP zem_serve_connections Connections open now, by whether they showed the token.\n"
       "# TYPE zem_serve_connections gauge\n";
  add("zem_serve_connections{state=\"pending\"} %d\n", pending_);
  add("zem_serve_connections{state=\"established\"} %d\n", established_);
  o += "# HELP zem_serve_input_waiting Sessions whose input waits for their program to take "
       "what it was sent.\n# TYPE zem_serve_input_waiting gauge\n";
  add("zem_serve_input_waiting %d\n", metrics_.input_waiting);
  o += "# HELP zem_serve_bytes_total WebSocket payload bytes, to and from pages.\n"
       "# TYPE zem_serve_bytes_total counter\n";
  add("zem_serve_bytes_total{direction=\"out\"} %llu\n",
      static_cast<unsigned long long>(metrics_.bytes_out));
  add("zem_serve_bytes_total{direction=\"in\"} %llu\n",
      static_cast<unsigned long long>(metrics_.bytes_in));
  o += "# HELP zem_serve_key_to_screen_seconds From a page's keys to the program's next frame "
       "sent to it.\n# TYPE zem_serve_key_to_screen_seconds histogram\n";
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < kBuckets; ++i) {
    cumulative += metrics_.latency[i];
    add("zem_serve_key_to_screen_seconds_bucket{le=\"%g\"} %llu\n", kLatencyBuckets[i],
        static_cast<unsigned long long>(cumulative));
  }
  add("zem_serve_key_to_screen_seconds_bucket{le=\"+Inf\"} %llu\n",
      static_cast<unsigned long long>(metrics_.latency_count));
  add("zem_serve_key_to_screen_seconds_sum %.6f\n", metrics_.latency_sum);
  add("zem_serve_key_to_screen_seconds_count %llu\n",
      static_cast<unsigned long long>(metrics_.latency_count));
  return o;
}

void Server::open_page(beast::tcp_stream&& stream, std::string early,
                       http::request<http::empty_body>&& req) {
  Target t = parse_target(req.target());
  bool resumable = t.resume, glyphs = t.glyphs;
  auto p = std::make_shared<Page>(*this, std::move(stream), std::move(early), std::move(req));
  pages_.insert(p);
  p->start(resumable, glyphs);
}

void Server::new_session(const std::shared_ptr<Page>& page) {
  if (stopping_) return page->end(wire::EndReason::Shutdown);
  if (full()) {
    metrics_.refuse(Refusal::Busy);
    return page->end(wire::EndReason::Busy);
  }
  auto s = std::make_shared<Session>(*this, io_.get_executor(), page->resumable_);
  sessions_.insert(s);
  s->start(page);
}

// Every session is asked, so that the time taken tells nothing of the secret.
std::shared_ptr<Session> Server::find_session(std::string_view secret) const {
  std::shared_ptr<Session> found;
  for (const auto& s : sessions_)
    if (s->takes(secret)) found = s;
  return found;
}

void Server::session_finished(const std::shared_ptr<Session>& s) {
  sessions_.erase(s);
  if (stopping_ && sessions_.empty() && pages_.empty()) io_.stop();
}

void Server::page_finished(const std::shared_ptr<Page>& p) {
  pages_.erase(p);
  if (stopping_ && sessions_.empty() && pages_.empty()) io_.stop();
}

void Server::stop() {
  if (stopping_) return;
  stopping_ = true;
  beast::error_code ec;
  acceptor_.close(ec);
  std::vector<std::shared_ptr<Page>> pages(pages_.begin(), pages_.end());
  for (auto& p : pages) p->shut_down();
  std::vector<std::shared_ptr<Session>> all(sessions_.begin(), sessions_.end());
  for (auto& s : all) s->shut_down();
  if (sessions_.empty() && pages_.empty()) {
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

void Server::finish() {
  finishing_ = true;
  beast::error_code ec;
  acceptor_.close(ec);
  stop_signals_.cancel(ec);
  child_signal_.cancel(ec);
  shutdown_timer_.cancel();
  for (auto& t : sweeps_) t->cancel();
  for (auto& w : conns_)
    if (auto c = w.lock()) c->drop();
  std::vector<std::shared_ptr<Page>> pages(pages_.begin(), pages_.end());
  for (auto& p : pages) p->abandon();
  pages.clear();
  std::vector<std::shared_ptr<Session>> all(sessions_.begin(), sessions_.end());
  for (auto& s : all) {
    if (s->pid() > 0) unswept_.insert(s->pid());
    s->abandon();
  }
  all.clear();
  // Everything is closed: what is still queued ends now, while the
  // sessions and connections can still tell the server they are gone.
  io_.restart();
  io_.run_for(std::chrono::seconds(2));
  // Whatever is left of the programs: gone for good, and reaped.
  by_pid_.clear();
  for (auto end = Clock::now() + std::chrono::seconds(2); Clock::now() < end;) {
    int found = 0;
    if (!namespaced())
      for (pid_t sid : unswept_) found += sweep(sid);
    while (waitpid(-1, nullptr, WNOHANG) > 0) ++found;
    if (found == 0 && waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD) break;
    usleep(10000);
  }
}

// ---- The program's process ------------------------------------------------------------

pid_t Server::start_program(int fd, int& status_fd) {
  status_fd = -1;
  while (!ns_flags_.empty()) {
    int st[2];
    if (pipe2(st, O_CLOEXEC) != 0) {
      std::fprintf(stderr, "zem-serve: cannot start %s: pipe: %s\n", program_.c_str(),
                   std::strerror(errno));
      return -1;
    }
    int flags = ns_flags_.front();
    // As fork(), but the child is the first process of a PID namespace.
    long pid = syscall(SYS_clone, static_cast<unsigned long>(flags | SIGCHLD), nullptr, nullptr,
                       nullptr, nullptr);
    if (pid == 0) {
      close(st[0]);
      run_namespace(fd, st[1], flags);
    }
    close(st[1]);
    if (pid > 0) {
      ns_flags_ = {flags};  // the way that works, from now on
      fcntl(st[0], F_SETFL, fcntl(st[0], F_GETFL) | O_NONBLOCK);
      status_fd = st[0];
      return static_cast<pid_t>(pid);
    }
    int err = errno;
    close(st[0]);
    if (err != EPERM && err != EINVAL && err != EACCES) {
      std::fprintf(stderr, "zem-serve: cannot start %s: clone: %s\n", program_.c_str(),
                   std::strerror(err));
      return -1;
    }
    ns_flags_.erase(ns_flags_.begin());
    if (ns_flags_.empty())
      std::fprintf(stderr,
                   "zem-serve: no PID namespace for the sessions here (clone: %s): a session's "
                   "processes are found by their session id instead\n",
                   std::strerror(err));
  }
  pid_t pid = fork();
  if (pid == 0) exec_program(fd, true);
  if (pid < 0)
    std::fprintf(stderr, "zem-serve: cannot start %s: fork: %s\n", program_.c_str(),
                 std::strerror(errno));
  return pid;
}

// In a child: the program's socket at kProgramFd, the status pipe (if
// any) at kStatusFd, /dev/null as input and output, nothing else of
// zem-serve (other sessions' sockets).
void Server::place_fds(int fd, int status_fd) {
  int null = open("/dev/null", O_RDWR);
  int n = null >= 0 ? fcntl(null, F_DUPFD, 10) : -1;
  int p = fcntl(fd, F_DUPFD, 10);
  int s = status_fd >= 0 ? fcntl(status_fd, F_DUPFD, 10) : -1;
  if (n >= 0) {
    dup2(n, 0);
    dup2(n, 1);
  }
  dup2(p, kProgramFd);  // the copy is inherited: dup2 clears FD_CLOEXEC
  int keep = kProgramFd + 1;
  if (s >= 0) {
    dup2(s, kStatusFd);
    fcntl(kStatusFd, F_SETFD, FD_CLOEXEC);
    keep = kStatusFd + 1;
  }
  if (syscall(SYS_close_range, keep, ~0U, 0) != 0)
    for (int f = keep; f < 65536; ++f) close(f);
}

void reset_signals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGCHLD}) signal(sig, SIG_DFL);
}

// The first process of a session's PID namespace (its init): starts the
// program, reaps whatever is orphaned in the namespace, and when the
// program ends leaves its status for zem-serve and ends, which ends every
// process left in the namespace. zem-serve's hang-up reaches the program
// through the process group; its SIGKILL, and zem-serve's own end
// (PR_SET_PDEATHSIG), end the namespace at once.
void Server::run_namespace(int fd, int status_fd, int flags) {
  // zem-serve is one thread: what runs here before the exec is safe.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (flags & CLONE_NEWUSER) {
    // The same user and group inside as outside.
    auto put = [](const char* file, const char* text) {
      int f = open(file, O_WRONLY);
      if (f < 0) return;
      ssize_t w = write(f, text, std::strlen(text));
      (void)w;
      close(f);
    };
    char map[64];
    std::snprintf(map, sizeof map, "%u %u 1\n", static_cast<unsigned>(uid_),
                  static_cast<unsigned>(uid_));
    put("/proc/self/uid_map", map);
    put("/proc/self/setgroups", "deny");
    std::snprintf(map, sizeof map, "%u %u 1\n", static_cast<unsigned>(gid_),
                  static_cast<unsigned>(gid_));
    put("/proc/self/gid_map", map);
  }
  setsid();
  reset_signals();
  place_fds(fd, status_fd);
  int status = 127 << 8;  // as a program that could not be run
  pid_t prog = fork();
  if (prog == 0) {
    close(kStatusFd);
    exec_program(kProgramFd, false);
  }
  close(kProgramFd);  // the program's socket is the program's alone
  if (prog > 0) {
    for (;;) {
      int st = 0;
      pid_t w = waitpid(-1, &st, 0);
      if (w == prog) {
        status = st;
        break;
      }
      if (w < 0 && errno != EINTR) break;
    }
  }
  ssize_t w = write(kStatusFd, &status, sizeof status);
  (void)w;
  _exit(0);
}

void Server::exec_program(int fd, bool own_session) {
  if (own_session) {
    // A session and process group of its own, like a terminal's login;
    // gone with zem-serve.
    setsid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != self_) _exit(127);
    reset_signals();
    place_fds(fd, -1);
  }
  execve(program_.c_str(), argv_.data(), envp_.data());
  char msg[512];
  int n = std::snprintf(msg, sizeof msg, "zem-serve: cannot run %s: %s\n", program_.c_str(),
                        std::strerror(errno));
  ssize_t w = write(2, msg, static_cast<std::size_t>(std::max(n, 0)));
  (void)w;
  _exit(127);
}

void Server::sweep_at(pid_t sid, Clock::time_point when) {
  if (finishing_) return;
  auto t = std::make_shared<asio::steady_timer>(io_, when);
  auto at = sweeps_.insert(sweeps_.end(), t);
  unswept_.insert(sid);
  auto again = std::make_shared<int>(kSweeps);
  auto fire = std::make_shared<std::function<void(beast::error_code)>>();
  *fire = [this, t, at, sid, again, fire](beast::error_code ec) {
    if (ec || finishing_ || sweep(sid) == 0 || --*again == 0) {
      if (!finishing_) {
        sweeps_.erase(at);
        unswept_.erase(sid);
      }
      *fire = nullptr;  // (breaks the cycle)
      return;
    }
    // Their children are orphaned to zem-serve as they go: once more.
    t->expires_after(kSweepAgain);
    t->async_wait(*fire);
  };
  t->async_wait(*fire);
}

int Server::sweep(pid_t sid) {
  struct Proc {
    pid_t pid, ppid, sid;
  };
  std::vector<Proc> all;
  DIR* d = opendir("/proc");
  if (d == nullptr) return 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    char path[300], buf[512];
    std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
    int f = open(path, O_RDONLY | O_CLOEXEC);
    if (f < 0) continue;
    ssize_t n = read(f, buf, sizeof buf - 1);
    close(f);
    if (n <= 0) continue;
    buf[n] = 0;
    const char* after = std::strrchr(buf, ')');  // the name may hold anything
    char state = 0;
    int ppid = 0, pgrp = 0, session = 0;
    if (after == nullptr ||
        std::sscanf(after + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) != 4 || state == 'Z')
      continue;
    all.push_back({static_cast<pid_t>(std::atoi(e->d_name)), ppid, session});
  }
  closedir(d);
  // A session's id is its program's process id: one that a new session's
  // program has taken again belongs to that session.
  auto live = [&](pid_t pid) { return pid != sid && by_pid_.count(pid) != 0; };
  std::set<pid_t> doomed;
  for (const Proc& p : all) {
    if (live(p.pid) || p.pid == self_) continue;
    if ((p.sid == sid && !live(sid)) || (p.ppid == self_ && !live(p.sid))) doomed.insert(p.pid);
  }
  for (bool grew = true; grew;) {
    grew = false;
    for (const Proc& p : all)
      if (!doomed.count(p.pid) && doomed.count(p.ppid) && !live(p.pid) && p.pid != self_)
        grew = doomed.insert(p.pid).second || grew;
  }
  for (pid_t p : doomed) ::kill(p, SIGKILL);
  return static_cast<int>(doomed.size());
}

// ---- HttpConn ------------------------------------------------------------------------

HttpConn::HttpConn(Server& srv, tcp::socket&& sock) : srv_(srv), stream_(std::move(sock)) {
  beast::error_code ec;
  auto ep = stream_.socket().remote_endpoint(ec);
  if (!ec) {
    peer_ = ep.address();
    if (peer_.is_v6() && peer_.to_v6().is_v4_mapped())
      peer_ = asio::ip::make_address_v4(asio::ip::v4_mapped, peer_.to_v6());
  }
}
HttpConn::~HttpConn() { srv_.connection_closed(*this); }

void HttpConn::start() {
  stream_.expires_after(kPendingTimeout);
  read();
}

void HttpConn::drop() {
  if (state_ == Pending) {
    srv_.metrics().refuse(Refusal::Dropped);
    srv_.forget_pending();
    state_ = Dropped;
  }
  beast::error_code ec;
  stream_.socket().close(ec);
}

void HttpConn::read() {
  parser_.emplace();
  parser_->header_limit(kMaxHeader);
  parser_->body_limit(0);
  if (state_ != Pending) stream_.expires_after(kHttpTimeout);
  http::async_read(
      stream_, buf_, *parser_,
      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
}

void HttpConn::on_read(beast::error_code ec) {
  if (ec) {
    if (ec != http::error::end_of_stream && ec != beast::error::timeout &&
        ec != asio::error::operation_aborted && ec != asio::error::bad_descriptor &&
        stream_.socket().is_open()) {
      // A malformed or oversized request: say so, and close.
      srv_.metrics().refuse(Refusal::BadRequest);
      head_ = false;
      reply(text_response(http::status::bad_request, 11, "zem-serve: bad request\n"), false);
      return;
    }
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    return;
  }
  ++requests_;
  http::request<http::empty_body>& req = parser_->get();
  head_ = req.method() == http::verb::head;
  Seen seen = srv_.seen(req, peer_);
  if (!srv_.host_ok(seen)) {
    refuse(Refusal::Host, http::status::misdirected_request, req.version(),
           "zem-serve: refused: this server does not answer to that host name\n");
    return;
  }
  bool authorized = srv_.authorized(req, seen);
  // Shown the token (or, from the trusted proxy, a whole request): no
  // longer among those that may be dropped for a newcomer.
  if ((authorized || seen.trusted) && !srv_.establish(*this)) {
    refuse(Refusal::Busy, http::status::service_unavailable, req.version(), kBusyText);
    return;
  }
  Route r = srv_.route(parse_target(req.target()).path);
  if (websocket::is_upgrade(req)) {
    if (r.place != Place::Socket) {
      reply(text_response(http::status::not_found, req.version(), "zem-serve: not found\n"), false);
      return;
    }
    bool origin = srv_.origin_ok(req, seen);
    if (!authorized || !origin) {
      refuse(authorized ? Refusal::Origin : Refusal::Token, http::status::forbidden, req.version(),
             "zem-serve: refused: wrong token or origin\n");
      return;
    }
    // A new session behind a proxy: a full instance lets the proxy try the
    // next. One asked for by its place is this instance's to tell.
    if (!srv_.options().instance.empty() && !r.pinned && srv_.full()) {
      refuse(Refusal::Busy, http::status::service_unavailable, req.version(), kBusyText);
      return;
    }
    // What the browser sent after its request is the session's first input.
    std::string early = beast::buffers_to_string(buf_.data());
    srv_.open_page(std::move(stream_), std::move(early), parser_->release());
    return;
  }
  std::optional<Refusal> refused;
  auto res = srv_.answer(req, seen, r, refused);
  if (refused) srv_.metrics().refuse(*refused);
  bool keep = !refused && state_ == Established && req.keep_alive() &&
              requests_ < kMaxRequestsPerConnection && !srv_.stopping();
  reply(std::move(res), keep);
}

void HttpConn::refuse(Refusal why, http::status st, unsigned version, std::string text) {
  srv_.metrics().refuse(why);
  auto res = text_response(st, version, std::move(text));
  if (st == http::status::service_unavailable) res.set(http::field::retry_after, "10");
  reply(std::move(res), false);
}

void HttpConn::reply(http::response<http::string_body>&& res, bool keep) {
  res.keep_alive(keep);
  if (head_) {
    // The length the same request with GET would get, and no body.
    std::size_t n = res.body().size();
    res.body().clear();
    res.content_length(n);
  }
  res_.emplace(std::move(res));
  stream_.expires_after(state_ == Established ? kHttpTimeout : kPendingTimeout);
  http::async_write(stream_, *res_,
                    [self = shared_from_this(), keep](beast::error_code ec, std::size_t) {
                      if (!ec && keep && !self->srv_.finishing()) {
                        self->read();
                        return;
                      }
                      self->stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
                    });
}

// ---- Page ------------------------------------------------------------------------------

void Page::start(bool resumable, bool glyphs) {
  resumable_ = resumable;
  glyphs_sent_ = !glyphs;
  beast::get_lowest_layer(ws_).expires_never();
  // Each message goes as it is written: the glyphs, the secret and the
  // screen follow one another without waiting for the page's answer.
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
  // Handshake and close time-outs, and pings to find a browser that went
  // away without a word.
  websocket::stream_base::timeout t =
      websocket::stream_base::timeout::suggested(beast::role_type::server);
  t.handshake_timeout = kCloseTimeout;
  ws_.set_option(t);
  // Compressed for a browser that offers it, unless switched off: by the
  // session's own packed stream or its own deflate stream when the page
  // asks for one (the packed first), else by permessage-deflate; the
  // message limit holds for the inflated size.
  const auto offered = req_[http::field::sec_websocket_protocol];
  const char* own = !srv_.options().deflate            ? nullptr
                    : lists(offered, kPackProtocol)    ? kPackProtocol
                    : lists(offered, kDeflateProtocol) ? kDeflateProtocol
                                                       : nullptr;
  if (own == kPackProtocol) {
    pack_ = std::make_unique<wire::Packer>(srv_.texts());
  } else if (own != nullptr) {
    deflate_.emplace();
    deflate_->reset(kDeflateLevel, kDeflateWindowBits, kDeflateMemLevel,
                    beast::zlib::Strategy::normal);
    take_in(wire::kStreamStart);
    take_in(srv_.texts());
  }
  ws_.set_option(websocket::stream_base::decorator([own](websocket::response_type& res) {
    res.set(http::field::server, kServerName);
    if (own != nullptr) res.set(http::field::sec_websocket_protocol, own);
  }));
  websocket::permessage_deflate pmd;
  pmd.server_enable = srv_.options().deflate && own == nullptr;
  pmd.server_max_window_bits = kDeflateWindowBits;
  pmd.memLevel = kDeflateMemLevel;
  ws_.set_option(pmd);
  ws_.read_message_max(wire::kMaxInputMessage);
  ws_.auto_fragment(false);
  ws_.binary(true);
  ws_.async_accept(req_, [self = shared_from_this()](beast::error_code ec) {
    if (ec) {
      self->done_ = true;
      self->maybe_finish();
      return;
    }
    self->accepted_ = true;
    if (self->srv_.stopping()) {
      self->end(wire::EndReason::Shutdown);
    } else if (self->resumable_) {
      // The first message says which session; a page that says nothing is let go.
      self->hello_ = true;
      self->hello_timer_.expires_after(kHelloTime);
      self->hello_timer_.async_wait([self](beast::error_code e) {
        if (!e && self->hello_) self->refuse();
      });
    } else {
      self->srv_.new_session(self);
    }
    self->read_browser();
    self->pump();
  });
}

void Page::read_browser() {
  ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) {
      if (ec.category() == websocket::make_error_code(websocket::error::closed).category() &&
          ec != websocket::error::closed) {
        // Broken framing: a protocol error, which ends the session too.
        self->srv_.metrics().refuse(Refusal::Protocol);
        if (self->session_) self->session_->end_now();
      }
      self->gone();
      return;
    }
    auto data = self->in_.cdata();
    const auto* bytes = static_cast<const std::uint8_t*>(data.data());
    self->srv_.metrics().bytes_in += data.size();
    static wire::InputBatch batch;  // checked only; the program decodes again
    if (self->ws_.got_binary() && self->hello_) {
      self->take_hello(bytes, data.size());
      self->in_.consume(self->in_.size());
      if (!self->refused_) self->read_browser();
      self->pump();
      return;
    }
    if (!self->ws_.got_binary() || !wire::decode_input(bytes, data.size(), batch)) {
      // Not a message of ours: this connection ends, and only this one,
      // with its session.
      self->srv_.metrics().refuse(Refusal::Protocol);
      self->in_.consume(self->in_.size());
      if (self->session_) self->session_->end_now();
      self->refuse();
      return;
    }
    self->input_.assign(reinterpret_cast<const char*>(bytes), data.size());
    self->in_.consume(self->in_.size());
    if (self->session_) self->session_->last_input_ = Clock::now();
    self->forward_input();
  });
}

// `N`: a new session; `J` and the secret: the session of that secret, or
// the ordinary refusal.
void Page::take_hello(const std::uint8_t* bytes, std::size_t n) {
  hello_ = false;
  hello_timer_.cancel();
  if (n == 1 && bytes[0] == wire::kHelloNew) {
    srv_.new_session(shared_from_this());
  } else if (n == 1 + wire::kSecretSize && bytes[0] == wire::kHelloResume) {
    std::string_view secret(reinterpret_cast<const char*>(bytes) + 1, wire::kSecretSize);
    if (std::shared_ptr<Session> s = srv_.find_session(secret)) {
      s->attach(shared_from_this());
    } else {
      srv_.metrics().refuse(Refusal::Protocol);
      refuse();
    }
  } else {
    srv_.metrics().refuse(Refusal::Protocol);
    refuse();
  }
}

// Hands a checked message to the program; when its socket is full, waits
// for room before reading more from the browser (so a flood of keys is
// held up in the browser's connection, not in memory here).
void Page::forward_input() {
  std::shared_ptr<Session> s = session_;
  if (!s || s->end_ || refused_ || s->prog_closed_) {
    read_browser();
    return;
  }
  // A "release every key" still owed goes first.
  const bool room = s->send_release();
  ssize_t n = room ? ::send(s->prog_.native_handle(), input_.data(), input_.size(),
                            MSG_DONTWAIT | MSG_NOSIGNAL)
                   : -1;
  if (!room ||
      (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ENOBUFS))) {
    ++srv_.metrics().input_waiting;
    s->prog_.async_wait(asio::posix::descriptor::wait_write,
                        [self = shared_from_this()](beast::error_code ec) {
                          --self->srv_.metrics().input_waiting;
                          if (!ec) {
                            self->forward_input();
                          } else if (!self->done_) {
                            self->read_browser();  // the program's socket closed meanwhile
                          }
                        });
    return;
  }
  if (n > 0 && !key_at_) key_at_ = Clock::now();
  read_browser();
}

void Page::pump() {
  if (!accepted_ || writing_ || done_ || closing_) return;
  out_.clear();
  if (refused_) {
    closing_ = writing_ = true;
    ws_.async_close(websocket::close_code::policy_error,
                    [self = shared_from_this()](beast::error_code) {
                      self->writing_ = false;
                      self->gone();
                    });
    return;
  }
  const Session* s = session_.get();
  // The page's own end, else its session's.
  const auto* ending = end_ ? &*end_ : s != nullptr && s->end_ ? &*s->end_ : nullptr;
  bool frame = false;
  if (!glyphs_sent_) {
    out_ = srv_.glyphs();
    glyphs_sent_ = true;
  } else if (!secret_.empty()) {
    // Its 128 bits as they are; the page writes them in hexadecimal.
    out_.push_back(static_cast<char>(wire::kSecret));
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < secret_.size(); i += 2)
      out_.push_back(static_cast<char>(digit(secret_[i]) << 4 | digit(secret_[i + 1])));
    secret_.clear();
  } else if (s != nullptr && s->have_frame_ &&
             (!view_valid_ || !wire::looks_alike(view_.screen, s->shadow_))) {
    // The first frame of a connection takes the page from the start screen.
    if (!view_valid_) view_ = wire::PageView();
    view_valid_ = true;
    wire::encode_page_frame(view_, s->shadow_, out_);
    frame = true;
  } else if (bells_ > 0) {
    out_.push_back(static_cast<char>(wire::kBell));
    --bells_;
  } else if (ending != nullptr && !end_sent_) {
    wire::encode_end(ending->first, ending->second, out_);
    end_sent_ = true;
  } else if (end_sent_) {
    closing_ = writing_ = true;
    ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {
      self->writing_ = false;
      self->gone();
    });
    return;
  } else {
    return;
  }
  if (frame && key_at_) {
    srv_.metrics().observe(std::chrono::duration<double>(Clock::now() - *key_at_).count());
    key_at_.reset();
  }
  // A message of one byte goes as it is (see protocol.md), and to the
  // deflate stream's page one of a few bytes whose first byte tells it
  // from a deflated one: packing or deflating would make it longer.
  if (pack_ && out_.size() > 1) {
    packed_.clear();
    pack_->pack(out_, packed_);
    out_.swap(packed_);
  } else if (pack_) {
    pack_->take_in(wire::typed_characters(out_));
  } else if (deflate_ && out_.size() > 1 && !(out_.size() <= kPlainMax && (out_[0] & 1))) {
    compress();
  } else if (deflate_) {
    // What was typed goes into the stream's window all the same, as the
    // page's does: a field shown again later finds it there.
    take_in(wire::typed_characters(out_));
  }
  writing_ = true;
  ws_.async_write(asio::buffer(out_),
                  [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                    self->writing_ = false;
                    if (ec) {
                      self->gone();
                      return;
                    }
                    self->srv_.metrics().bytes_out += n;
                    self->pump();
                  });
}

// Bytes into the session's deflate stream's window, as the page takes them
// in (a stored block it makes itself): what the stream gives for them is
// not sent.
void Page::take_in(std::string_view bytes) {
  if (bytes.empty()) return;
  packed_.resize(bytes.size() + 64);
  beast::zlib::z_params zs;
  zs.next_in = bytes.data();
  zs.avail_in = bytes.size();
  zs.next_out = packed_.data();
  zs.avail_out = packed_.size();
  beast::error_code ec;
  deflate_->write(zs, beast::zlib::Flush::sync, ec);
}

// The message in out_, its length before it, into the session's deflate
// stream; out_ becomes what the stream gave for it.
void Page::compress() {
  packed_.resize(out_.size() + out_.size() / 8 + 64);
  beast::zlib::z_params zs;
  zs.next_out = packed_.data();
  zs.avail_out = packed_.size();
  beast::error_code ec;
  const char size[2] = {static_cast<char>(out_.size() & 0xFF),
                        static_cast<char>(out_.size() >> 8 & 0xFF)};
  zs.next_in = size;
  zs.avail_in = 2;
  deflate_->write(zs, beast::zlib::Flush::none, ec);
  zs.next_in = out_.data();
  zs.avail_in = out_.size();
  deflate_->write(zs, beast::zlib::Flush::sync, ec);
  // A sync flush ends with an empty stored block, 00 00 FF FF: left off.
  packed_.resize(zs.total_out >= 4 ? zs.total_out - 4 : zs.total_out);
  out_.swap(packed_);
}

void Page::end(wire::EndReason why, std::uint8_t code) {
  if (!end_) end_ = std::make_pair(why, code);
  pump();
}

void Page::refuse() {
  hello_ = false;
  hello_timer_.cancel();
  refused_ = true;
  pump();
}

void Page::shut_down() {
  if (!accepted_) {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
    return;
  }
  if (!session_) end(wire::EndReason::Shutdown);
}

void Page::abandon() {
  hello_timer_.cancel();
  beast::get_lowest_layer(ws_).close_now();
}

void Page::gone() {
  done_ = true;
  hello_ = false;
  hello_timer_.cancel();
  beast::error_code ec;
  beast::get_lowest_layer(ws_).socket().close(ec);
  if (std::shared_ptr<Session> s = std::move(session_)) s->page_left(this);
  maybe_finish();
}

void Page::maybe_finish() {
  if (finished_ || !done_ || writing_) return;
  finished_ = true;
  srv_.page_finished(shared_from_this());
}

// ---- Session ---------------------------------------------------------------------------

void Session::start(const std::shared_ptr<Page>& page) {
  if (!spawn()) {
    counts_ = false;
    srv_.metrics().refuse(Refusal::NoStart);
    attach(page);
    end(wire::EndReason::NoStart);
    return;
  }
  srv_.metrics().started++;
  read_program();
  last_input_ = Clock::now();
  arm_idle();
  arm_start();
  attach(page);
}

void Session::attach(const std::shared_ptr<Page>& page) {
  if (page_ && page_ != page) {
    // One program is never driven by two pages: the one that had it is told.
    std::shared_ptr<Page> old = std::move(page_);
    old->session_.reset();
    old->end(wire::EndReason::TakenOver);
  }
  grace_.cancel();
  page_ = page;
  page->session_ = shared_from_this();
  page->view_valid_ = false;  // the whole screen first
  page->bells_ = 0;
  if (resumable_) {
    secret_ = random_hex(wire::kSecretSize / 2);
    page->secret_ = secret_;
  }
  release_keys();  // what the page before held is let go
  page->pump();
}

void Session::page_left(const Page* page) {
  if (page_.get() != page) return;
  page_.reset();
  auto grace = srv_.resume_grace();
  if (!resumable_ || end_ || grace.count() <= 0 || srv_.stopping()) {
    hang_up();
    maybe_finish();
    return;
  }
  // The program waits for its page to come back, with nothing held down.
  release_keys();
  grace_.expires_after(grace);
  grace_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->page_) return;
    self->secret_.clear();
    self->hang_up();
  });
}

void Session::end_now() {
  secret_.clear();
  resumable_ = false;
  hang_up();
}

// Owed until the program's socket takes it: a program behind with its
// input gets it after what it was sent before, and before anything after.
void Session::release_keys() {
  release_owed_ = true;
  if (send_release() || release_waiting_) return;
  release_waiting_ = true;
  prog_.async_wait(asio::posix::descriptor::wait_write,
                   [self = shared_from_this()](beast::error_code ec) {
                     self->release_waiting_ = false;
                     if (!ec && !self->send_release()) self->release_keys();
                   });
}

bool Session::send_release() {
  if (!release_owed_) return true;
  if (prog_closed_ || !prog_.is_open()) {
    release_owed_ = false;  // nothing is held by a program that has gone
    return true;
  }
  std::string all;
  wire::encode_release_all(all);
  ssize_t n = ::send(prog_.native_handle(), all.data(), all.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ENOBUFS))
    return false;
  release_owed_ = false;  // sent, or the socket is broken, which its reading finds
  return true;
}

bool Session::spawn() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
    std::fprintf(stderr, "zem-serve: cannot start %s: socketpair: %s\n", srv_.program().c_str(),
                 std::strerror(errno));
    return false;
  }
  pid_t pid = srv_.start_program(sv[1], status_fd_);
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
        if (page_) page_->bells_ = std::min(page_->bells_ + 1, kMaxBells);
        continue;
      }
      if (static_cast<std::size_t>(n) <= sizeof buf &&
          wire::apply_frame(buf, static_cast<std::size_t>(n), shadow_)) {
        have_frame_ = true;
        continue;
      }
      std::fprintf(stderr, "zem-serve: %s (process %d) sent a malformed message: hung up\n",
                   srv_.program().c_str(), static_cast<int>(pid_));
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
  if (page_) page_->pump();
  return more;
}

void Session::end(wire::EndReason why, std::uint8_t code) {
  if (!end_) end_ = std::make_pair(why, code);
  secret_.clear();
  if (why != wire::EndReason::Exited && why != wire::EndReason::Signal) hang_up();
  if (page_) page_->pump();
}

void Session::child_exited(int status) {
  reaped_ = true;
  kill_.cancel();
  start_.cancel();
  grace_.cancel();
  if (status_fd_ >= 0) {
    // The namespace's first process has left the program's own status.
    int st = 0;
    if (read(status_fd_, &st, sizeof st) == static_cast<ssize_t>(sizeof st)) status = st;
    close(status_fd_);
    status_fd_ = -1;
  }
  while (drain_program()) {
    // what it sent before it ended is still in the socket
  }
  prog_closed_ = true;
  beast::error_code ec;
  prog_.close(ec);
  counts_ = false;
  if (!srv_.namespaced()) {
    // As when a terminal's session leader goes: whatever it left running in
    // its process group is hung up too, and whatever is left of the
    // session when the grace is over is killed.
    ::kill(-pid_, SIGHUP);
    auto now = Clock::now();
    auto when = (hung_up_ ? hung_up_at_ : now) + kKillGrace;
    srv_.sweep_at(pid_, std::max(when, now + kSweepAgain));
  }
  // (In a PID namespace, the end of its first process has ended them all.)
  if (WIFSIGNALED(status))
    end(wire::EndReason::Signal, static_cast<std::uint8_t>(WTERMSIG(status)));
  else if (WEXITSTATUS(status) == 127 && !have_frame_)
    end(wire::EndReason::NoStart);  // exec failed, or the program is not a zem program
  else
    end(wire::EndReason::Exited, static_cast<std::uint8_t>(WEXITSTATUS(status)));
  maybe_finish();
}

void Session::shut_down() { end(wire::EndReason::Shutdown); }

void Session::abandon() {
  beast::error_code ec;
  prog_.close(ec);
  idle_.cancel();
  kill_.cancel();
  start_.cancel();
  grace_.cancel();
  if (pid_ > 0 && !reaped_) ::kill(-pid_, SIGKILL);
  if (status_fd_ >= 0) close(status_fd_);
  status_fd_ = -1;
  page_.reset();
}

// As a terminal's hang-up: SIGHUP (and SIGCONT, should it be stopped) to
// the program's process group, then SIGKILL to whatever of the session is
// still there later.
void Session::hang_up() {
  if (pid_ <= 0 || reaped_ || hung_up_) return;
  hung_up_ = true;
  hung_up_at_ = Clock::now();
  ::kill(-pid_, SIGHUP);
  ::kill(-pid_, SIGCONT);
  if (srv_.finishing()) {
    ::kill(-pid_, SIGKILL);
    return;
  }
  kill_.expires_after(kKillGrace);
  kill_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->reaped_) return;
    ::kill(-self->pid_, SIGKILL);
    if (!self->srv_.namespaced()) self->srv_.sweep_at(self->pid_, Clock::now());
  });
}

// A program waiting for its page counts as idle as well.
void Session::arm_idle() {
  auto limit = srv_.idle_limit();
  if (limit.count() <= 0) return;
  idle_.expires_at(last_input_ + limit);
  idle_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->end_ || self->reaped_) return;
    if (Clock::now() >= self->last_input_ + self->srv_.idle_limit()) {
      self->end(wire::EndReason::Idle);
      return;
    }
    self->arm_idle();
  });
}

// A program that shows no screen within the bound (one that is no zem
// program, or hangs before its console starts) ends its session.
void Session::arm_start() {
  start_.expires_after(srv_.start_limit());
  start_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->have_frame_ || self->end_ || self->reaped_) return;
    std::fprintf(stderr, "zem-serve: %s (process %d) showed no screen within %g s: ended\n",
                 self->srv_.program().c_str(), static_cast<int>(self->pid_),
                 self->srv_.options().start_seconds);
    self->srv_.metrics().refuse(Refusal::NoStart);
    self->end(wire::EndReason::NoStart);
  });
}

void Session::maybe_finish() {
  if (finished_ || page_ || (pid_ > 0 && !reaped_)) return;
  finished_ = true;
  idle_.cancel();
  kill_.cancel();
  start_.cancel();
  grace_.cancel();
  srv_.session_finished(shared_from_this());
}

}  // namespace

int run(const Options& opt) {
  ::signal(SIGPIPE, SIG_IGN);
  // The program is checked before anyone is told the address.
  std::string program = find_program(opt.program[0]);
  if (std::string why = cannot_run(program); !why.empty()) {
    std::fprintf(stderr, "zem-serve: cannot run %s: %s\n", program.c_str(), why.c_str());
    return 1;
  }
  std::string token, texts, error;
  if (!load_token(opt, token, error) || !load_texts(opt, texts, error)) {
    std::fprintf(stderr, "zem-serve: %s\n", error.c_str());
    return 1;
  }
  // What a session's processes leave behind when their parents go comes
  // to zem-serve, which reaps it (and, without PID namespaces, kills it
  // when its session has ended).
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  asio::io_context io(1);
  {
    Server srv(io, opt, std::move(token), std::move(texts));
    if (!srv.listen(error)) {
      std::fprintf(stderr, "zem-serve: %s\n", error.c_str());
      return 1;
    }
    srv.start();
    io.run();
    srv.finish();
  }
  return 0;
}

}  // namespace zem::serve
