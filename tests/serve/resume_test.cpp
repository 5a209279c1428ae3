// Sessions that outlive their page: a page that goes away leaves its
// program running for the grace period, and the page that presents the
// session's secret gets it back, with its whole screen; a secret is good
// once, a second page takes a session over from the first, and a
// protocol error, the grace period, the idle limit or the program's end
// leave nothing to come back to.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serve/ws_client.h"

namespace zem {
namespace {

using namespace serve_test;

bool process_gone(int pid) {
  for (auto end = std::chrono::steady_clock::now() + kWait;
       std::chrono::steady_clock::now() < end;) {
    if (kill(pid, 0) != 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::vector<std::string> args(const char* resume, int max_sessions = 4, const char* idle = "5") {
  return {"--listen",
          "127.0.0.1:0",
          "--max-sessions",
          std::to_string(max_sessions),
          "--idle-minutes",
          idle,
          "--resume-minutes",
          resume,
          "--",
          ZEM_SERVE_ECHO};
}

// A page that can resume: its first message asks for a new session (no
// secret) or for the session of `secret`.
struct Page {
  Page(const ServeProcess& srv, const std::string& secret = {})
      : c(std::make_unique<Client>(srv, srv.token + "&resume=1")) {
    if (!c->ok) return;
    c->send(secret.empty() ? std::string("N") : "J" + secret);
  }
  // Reads up to the first screen, keeping the secret it is told; false
  // when the connection ends first.
  bool first_screen() {
    for (;;) {
      auto m = c->read();
      if (!m) return false;
      char t = c->take(*m);
      if (t == 'K') secret = secret_of(*m);
      if (wire::is_frame(static_cast<std::uint8_t>(t))) return true;  // the whole screen
      if (t == 'X') return false;
    }
  }
  int pid() const {
    std::string r = c->row(0);
    return r.rfind("echo ", 0) == 0 ? std::stoi(r.substr(5)) : -1;
  }
  // Reads until the connection ends: the end message's reason, or -1.
  int end() { return c->wait_end(); }

  std::unique_ptr<Client> c;
  std::string secret;
};

// The echo program's count of "release every key" events (row 6).
int released(const Client& c) {
  std::string r = c.row(5);
  return r.rfind("released ", 0) == 0 ? std::stoi(r.substr(9)) : -1;
}

TEST(ServeResume, AReloadedPageGetsTheSameProgramAndScreenOnce) {
  ServeProcess srv(ZEM_SERVE_EXE, args("5"));
  Page a(srv);
  ASSERT_TRUE(a.first_screen());
  EXPECT_EQ(a.secret.size(), 32u) << "a resumable page is told its session's secret";
  int pid = a.pid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(a.c->type("typed"));
  ASSERT_TRUE(a.c->wait_for(160, "typed"));
  int released_before = released(*a.c);
  a.c->socket().close();  // the tab reloads

  Page b(srv, a.secret);
  ASSERT_TRUE(b.first_screen()) << "the session waited for its page";
  EXPECT_EQ(b.pid(), pid) << "the same program";
  EXPECT_EQ(b.c->row(2), "typed") << "with its whole screen";
  EXPECT_EQ(b.secret.size(), 32u);
  EXPECT_NE(b.secret, a.secret) << "a new secret at every resume";
  // Whatever the page that went held is let go.
  ASSERT_TRUE(b.c->type("!"));
  ASSERT_TRUE(b.c->wait_for(160, "typed!"));
  EXPECT_GT(released(*b.c), released_before);

  // The secret presented once, an unknown one, and a malformed hello all
  // get the ordinary refusal, and nothing of the session.
  for (std::string secret : {a.secret, std::string(32, '0'), std::string("short")}) {
    Page c(srv, secret);
    EXPECT_FALSE(c.first_screen()) << secret;
    EXPECT_TRUE(c.secret.empty());
  }
  // The session went on meanwhile.
  ASSERT_TRUE(b.c->type("x"));
  EXPECT_TRUE(b.c->wait_for(160, "typed!x"));
}

TEST(ServeResume, ASecondPageTakesTheSessionAndTheFirstIsTold) {
  ServeProcess srv(ZEM_SERVE_EXE, args("5"));
  Page a(srv);
  ASSERT_TRUE(a.first_screen());
  ASSERT_TRUE(a.c->type("mine"));
  ASSERT_TRUE(a.c->wait_for(160, "mine"));
  Page b(srv, a.secret);  // a copy of the tab, with its storage
  ASSERT_TRUE(b.first_screen());
  EXPECT_EQ(b.c->row(2), "mine");
  EXPECT_EQ(b.pid(), a.pid());
  EXPECT_EQ(a.end(), static_cast<int>(wire::EndReason::TakenOver));
  // The program goes on with the second page only.
  ASSERT_TRUE(b.c->type("!"));
  EXPECT_TRUE(b.c->wait_for(160, "mine!"));
  EXPECT_EQ(kill(b.pid(), 0), 0) << "the program is still there";
}

TEST(ServeResume, NothingIsLeftToComeBackTo) {
  // A grace period of 0.6 s: the program is hung up once it is over, and
  // its secret refused.
  {
    ServeProcess srv(ZEM_SERVE_EXE, args("0.01"));
    Page a(srv);
    ASSERT_TRUE(a.first_screen());
    int pid = a.pid();
    a.c->socket().close();
    EXPECT_TRUE(process_gone(pid));
    Page b(srv, a.secret);
    EXPECT_FALSE(b.first_screen());
  }
  // No grace period: ended at once, as a page without resume is.
  {
    ServeProcess srv(ZEM_SERVE_EXE, args("0"));
    Page a(srv);
    ASSERT_TRUE(a.first_screen());
    int pid = a.pid();
    a.c->socket().close();
    EXPECT_TRUE(process_gone(pid));
  }
  ServeProcess srv(ZEM_SERVE_EXE, args("5"));
  // A protocol error ends the session at once.
  {
    Page a(srv);
    ASSERT_TRUE(a.first_screen());
    int pid = a.pid();
    ASSERT_TRUE(a.c->send("Z"));
    EXPECT_EQ(a.end(), -1);
    EXPECT_TRUE(process_gone(pid));
    Page b(srv, a.secret);
    EXPECT_FALSE(b.first_screen());
  }
  // The program that ends by itself (Esc) while its page is away.
  {
    Page a(srv);
    ASSERT_TRUE(a.first_screen());
    int pid = a.pid();
    std::string esc;
    wire::encode_press(0x01, false, 27, esc);
    ASSERT_TRUE(a.c->send(esc));
    EXPECT_EQ(a.end(), static_cast<int>(wire::EndReason::Exited));
    EXPECT_TRUE(process_gone(pid));
    Page b(srv, a.secret);
    EXPECT_FALSE(b.first_screen());
  }
}

// zem-serve's metrics, asked with the token.
std::string metrics(const ServeProcess& srv) {
  asio::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), srv.port));
  http::request<http::empty_body> req{http::verb::get, "/metrics?token=" + srv.token, 11};
  req.set(http::field::host, "127.0.0.1");
  http::write(s, req);
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  beast::error_code ec;
  http::read(s, buf, res, ec);
  return res.body();
}

// Sends key presses (without a character) on the page's connection, past
// the WebSocket client, until the connection takes no more: the program
// has stopped reading, its socket is full and zem-serve reads no further.
bool fill(Client& c) {
  std::string press, frames;
  wire::encode_press(0x2A, false, -1, press);
  for (int i = 0; i < 512; ++i) {
    frames += "\x82";
    frames += static_cast<char>(0x80 | press.size());  // masked, by a key of zeros
    frames += std::string(4, '\0') + press;
  }
  int fd = c.socket().native_handle();
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::size_t at = 0;
  for (;;) {
    ssize_t n = ::send(fd, frames.data() + at, frames.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    at = (at + static_cast<std::size_t>(n)) % frames.size();
  }
}

TEST(ServeResume, KeysAreLetGoWhenTheProgramIsBehindWithItsInput) {
  auto a = args("5");
  a.push_back("--stall");
  ServeProcess srv(ZEM_SERVE_EXE, a);
  Page first(srv);
  ASSERT_TRUE(first.first_screen());
  ASSERT_TRUE(first.c->type("~"));
  ASSERT_TRUE(first.c->wait_for(560, "stalled"));
  int released_before = released(*first.c);  // (what came before the '~' has been read)
  ASSERT_TRUE(fill(*first.c));
  for (auto end = std::chrono::steady_clock::now() + kWait;
       metrics(srv).find("\nzem_serve_input_waiting 1\n") == std::string::npos;
       std::this_thread::sleep_for(10ms))
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "zem-serve never waited for the program";

  // Another page takes the session over, and the program's socket has no
  // room for the "release every key" owed for the first page.
  Page second(srv, first.secret);
  ASSERT_TRUE(second.first_screen());
  ASSERT_TRUE(second.c->type("b"));
  ASSERT_EQ(kill(second.pid(), SIGUSR1), 0);  // it reads again
  ASSERT_TRUE(second.c->wait_for(160, "~b"));
  EXPECT_EQ(released(*second.c), released_before + 1) << "the release was kept, not dropped";
  EXPECT_EQ(second.c->row(7), "released at 1")
      << "after the first page's keys, before the second's";
}

TEST(ServeResume, AWaitingProgramCountsAsASession) {
  // Against the session limit.
  {
    ServeProcess srv(ZEM_SERVE_EXE, args("5", 1));
    Page a(srv);
    ASSERT_TRUE(a.first_screen());
    a.c->socket().close();
    Page b(srv);
    EXPECT_EQ(b.end(), static_cast<int>(wire::EndReason::Busy));
    Page c(srv, a.secret);
    EXPECT_TRUE(c.first_screen()) << "its own page still gets it back";
  }
  // Against the idle limit (0.6 s), which ends it before its grace period.
  ServeProcess srv(ZEM_SERVE_EXE, args("5", 4, "0.01"));
  Page a(srv);
  ASSERT_TRUE(a.first_screen());
  int pid = a.pid();
  a.c->socket().close();
  EXPECT_TRUE(process_gone(pid));
  Page b(srv, a.secret);
  EXPECT_FALSE(b.first_screen());
}

}  // namespace
}  // namespace zem
