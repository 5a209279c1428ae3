// zem-serve driven by WebSocket clients, with a stand-in program
// (echo_program) that shows its process id and what it is typed: sessions
// each get their own process and screen, and no bad client, vanished
// client or limit disturbs another session or the server.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "serve/ws_client.h"

namespace zem {
namespace {

using namespace serve_test;

// The process id a stand-in program shows on its first row.
int shown_pid(const Client& c) {
  std::string r = c.row(0);
  EXPECT_EQ(c.bad_frames, 0);
  return r.rfind("echo ", 0) == 0 ? std::stoi(r.substr(5)) : -1;
}

bool process_gone(int pid) {
  for (auto end = std::chrono::steady_clock::now() + kWait;
       std::chrono::steady_clock::now() < end;) {
    if (kill(pid, 0) != 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::vector<std::string> serve_args(int max_sessions, const char* idle = "5",
                                    const char* program_arg = nullptr) {
  std::vector<std::string> a = {
      "--listen", "127.0.0.1:0", "--max-sessions", std::to_string(max_sessions), "--idle-minutes",
      idle,       "--",          ZEM_SERVE_ECHO};
  if (program_arg != nullptr) a.push_back(program_arg);
  return a;
}

// ==== Tests ========================================================================

TEST(ServeServer, EverySessionHasItsOwnProgramAndScreen) {
  ServeProcess srv(ZEM_SERVE_EXE, serve_args(8));
  ASSERT_NE(srv.port, 0) << "no address on zem-serve's standard error";
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<Client>(srv));
    ASSERT_TRUE(clients.back()->ok);
  }
  std::vector<int> pids;
  for (auto& c : clients) {
    auto glyphs = c->read();
    ASSERT_TRUE(glyphs);
    EXPECT_EQ((*glyphs)[0], 'G');
    EXPECT_EQ(glyphs->size(), 3u + 256 * 16 + 48);
    auto first = c->read();
    ASSERT_TRUE(first);
    EXPECT_EQ(c->take(*first), 'E') << "the screen first, as edits of the start screen";
    ASSERT_TRUE(c->wait_for(0, "echo "));
    pids.push_back(shown_pid(*c));
  }
  for (std::size_t i = 0; i < pids.size(); ++i)
    for (std::size_t j = i + 1; j < pids.size(); ++j) EXPECT_NE(pids[i], pids[j]);
  for (std::size_t i = 0; i < clients.size(); ++i)
    ASSERT_TRUE(clients[i]->type("session" + std::to_string(i)));
  for (std::size_t i = 0; i < clients.size(); ++i) {
    ASSERT_TRUE(clients[i]->wait_for(160, "session" + std::to_string(i)));
    EXPECT_EQ(clients[i]->row(2), "session" + std::to_string(i));
  }
  // The program ends by itself (Esc): the last screen, then the end with its status.
  std::string esc;
  wire::encode_press(0x01, false, 27, esc);
  ASSERT_TRUE(clients[0]->send(esc));
  EXPECT_EQ(clients[0]->wait_end(), static_cast<int>(wire::EndReason::Exited));
  EXPECT_TRUE(process_gone(pids[0]));
  // Stopping the server ends every session, with a word to each page.
  srv.signal(SIGTERM);
  for (std::size_t i = 1; i < clients.size(); ++i) {
    EXPECT_EQ(clients[i]->wait_end(), static_cast<int>(wire::EndReason::Shutdown));
    EXPECT_TRUE(process_gone(pids[i]));
  }
  EXPECT_EQ(srv.wait_exit(), 0);
}

TEST(ServeServer, TheBellReachesThePage) {
  ServeProcess srv(ZEM_SERVE_EXE, serve_args(2));
  Client c(srv);
  ASSERT_TRUE(c.wait_for(0, "echo "));
  ASSERT_TRUE(c.type("!"));
  for (;;) {
    auto m = c.read();
    ASSERT_TRUE(m) << "no bell";
    if (c.take(*m) == 'B') break;
  }
}

TEST(ServeServer, RefusesWithoutTheTokenOrFromAnotherOrigin) {
  ServeProcess srv(ZEM_SERVE_EXE, serve_args(4));
  EXPECT_FALSE(Client(srv, "0123").ok);
  EXPECT_FALSE(Client(srv, srv.token + "0").ok);
  EXPECT_FALSE(Client(srv, {}, "http://evil.example").ok);
  EXPECT_FALSE(Client(srv, {}, "http://127.0.0.1:1").ok);
  Client good(srv);
  EXPECT_TRUE(good.ok);
  EXPECT_TRUE(good.wait_for(0, "echo "));
}

TEST(ServeServer, BadMessagesCloseOnlyTheirConnection) {
  ServeProcess srv(ZEM_SERVE_EXE, serve_args(16));
  Client witness(srv);
  ASSERT_TRUE(witness.wait_for(0, "echo "));
  struct Case {
    const char* what;
    std::string bytes;
    bool text;
  };
  const std::vector<Case> cases = {
      {"a text message",
       "P\x1e\x02"
       "a",
       true},
      {"an unknown type", "Q", false},
      {"a press cut short", std::string("P\x1e", 2), false},
      {"a scan code out of range", std::string("R\xff\x00", 3), false},
      {"a message over the limit", std::string(wire::kMaxInputMessage + 1, 'A'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client bad(srv);
    ASSERT_TRUE(bad.wait_for(0, "echo "));
    int pid = shown_pid(bad);
    bad.send(c.bytes, c.text);
    EXPECT_EQ(bad.wait_end(), -1) << "closed without an end message";
    EXPECT_TRUE(process_gone(pid));
  }
  // Broken framing: a client frame without a mask, then a frame with
  // reserved bits set, straight onto the socket by a client that then
  // neither reads nor closes: its program is hung up at once all the same.
  for (std::string raw : {std::string("\x82\x01"
                                      "A",
                                      3),
                          std::string("\xf2\x81"
                                      "abcdA",
                                      7)}) {
    Client bad(srv);
    ASSERT_TRUE(bad.wait_for(0, "echo "));
    int pid = shown_pid(bad);
    asio::write(bad.socket(), asio::buffer(raw));
    EXPECT_TRUE(process_gone(pid));
    EXPECT_EQ(bad.wait_end(), -1);
  }
  ASSERT_TRUE(witness.type("still here"));
  EXPECT_TRUE(witness.wait_for(160, "still here"));
  EXPECT_TRUE(srv.alive());
}

TEST(ServeServer, AClientThatVanishesMidFrameEndsOnlyItsSession) {
  ServeProcess srv(ZEM_SERVE_EXE, serve_args(4, "5", "--flood"));
  Client witness(srv);
  ASSERT_TRUE(witness.wait_for(0, "echo "));
  for (int i = 0; i < 3; ++i) {
    Client gone(srv);
    ASSERT_TRUE(gone.wait_for(0, "echo "));
    int pid = shown_pid(gone);
    // Half a frame (a masked header announcing 4 bytes, then 2 of them),
    // then the connection is torn down without a close.
    asio::write(gone.socket(), asio::buffer(std::string("\x82\x84"
                                                        "abcd"
                                                        "xy",
                                                        8)));
    linger l{1, 0};
    setsockopt(gone.socket().native_handle(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    gone.socket().close();
    EXPECT_TRUE(process_gone(pid));
  }
  ASSERT_TRUE(witness.type("ok"));
  EXPECT_TRUE(witness.wait_for(160, "ok"));
  // A client that stops reading while its program keeps drawing costs the
  // server no more than its screens: the witness is served meanwhile.
  Client sleeper(srv);
  ASSERT_TRUE(sleeper.wait_for(0, "echo "));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(witness.type("!"));
  EXPECT_TRUE(witness.wait_for(160, "ok!"));
  EXPECT_TRUE(srv.alive());
}

TEST(ServeServer, TheSessionLimitHoldsAndFreesItsPlaces) {
  ServeProcess srv(ZEM_SERVE_EXE, serve_args(2));
  Client a(srv), b(srv);
  ASSERT_TRUE(a.wait_for(0, "echo "));
  ASSERT_TRUE(b.wait_for(0, "echo "));
  Client third(srv);
  ASSERT_TRUE(third.ok);
  EXPECT_EQ(third.wait_end(), static_cast<int>(wire::EndReason::Busy));
  int pid = shown_pid(a);
  a.socket().close();
  ASSERT_TRUE(process_gone(pid));
  // The place is free once the process has gone.
  bool served = false;
  for (int i = 0; i < 50 && !served; ++i) {
    Client again(srv);
    for (;;) {
      auto m = again.read();
      if (!m) break;
      if (again.take(*m) == 'X') break;
      if (again.shows(0, "echo ")) {
        served = true;
        break;
      }
    }
    if (!served) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(served);
}

TEST(ServeServer, AnIdleSessionEnds) {
  ServeProcess srv(ZEM_SERVE_EXE, serve_args(4, "0.02"));  // 1.2 s
  Client idle(srv), busy(srv);
  ASSERT_TRUE(idle.wait_for(0, "echo "));
  ASSERT_TRUE(busy.wait_for(0, "echo "));
  int pid = shown_pid(idle);
  // The busy one types every 300 ms and stays.
  std::thread typist([&] {
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(300ms);
      busy.type("k");
    }
  });
  EXPECT_EQ(idle.wait_end(), static_cast<int>(wire::EndReason::Idle));
  EXPECT_TRUE(process_gone(pid));
  typist.join();
  EXPECT_TRUE(busy.wait_for(160, "kkkkkkkk"));
}

// One HTTP request on a connection of its own.
http::response<http::string_body> request(
    unsigned short port, const std::string& target, const std::string& host = "127.0.0.1",
    http::verb verb = http::verb::get,
    const std::vector<std::pair<std::string, std::string>>& fields = {}) {
  asio::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  http::request<http::empty_body> req{verb, target, 11};
  req.set(http::field::host, host);
  for (const auto& [k, v] : fields) req.set(k, v);
  http::write(s, req);
  beast::flat_buffer buf;
  http::response_parser<http::string_body> p;
  p.skip(verb == http::verb::head);
  beast::error_code ec;
  http::read(s, buf, p, ec);
  return p.release();
}

TEST(ServeServer, ThePageNeedsItsTokenAndIsAllThereIs) {
  ServeProcess srv(ZEM_SERVE_EXE, serve_args(2));
  auto page = request(srv.port, "/?token=" + srv.token);
  EXPECT_EQ(page.result(), http::status::ok);
  EXPECT_NE(page.body().find("<canvas"), std::string::npos);
  EXPECT_NE(page[http::field::content_type].find("text/html"), std::string::npos);
  // HEAD: the length GET gives, and no body.
  auto head = request(srv.port, "/?token=" + srv.token, "127.0.0.1", http::verb::head);
  EXPECT_EQ(head.result(), http::status::ok);
  EXPECT_EQ(head[http::field::content_length], std::to_string(page.body().size()));
  auto head404 = request(srv.port, "/nothing", "127.0.0.1", http::verb::head);
  EXPECT_EQ(head404.result(), http::status::not_found);
  EXPECT_NE(head404[http::field::content_length], "0");
  EXPECT_EQ(request(srv.port, "/").result(), http::status::forbidden);
  EXPECT_EQ(request(srv.port, "/?token=" + srv.token.substr(1)).result(), http::status::forbidden);
  // Nothing but the page: no file of the machine.
  EXPECT_EQ(request(srv.port, "/etc/passwd?token=" + srv.token).result(), http::status::not_found);
  EXPECT_EQ(request(srv.port, "/../serve/page.js?token=" + srv.token).result(),
            http::status::not_found);
}

// A page of someone else's name that DNS points at this machine (a
// rebinding) is not answered, whatever it carries.
TEST(ServeServer, OnlyItsOwnHostNamesAreAnswered) {
  ServeProcess srv(ZEM_SERVE_EXE, {"--listen", "127.0.0.1:0", "--origin", "https://Proxy.Example",
                                   "--", ZEM_SERVE_ECHO});
  std::string port = std::to_string(srv.port), t = "/?token=" + srv.token;
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  for (std::string host : std::vector<std::string>{"127.0.0.1:" + port, "localhost:" + port,
                                                   "LocalHost", "[::1]:" + port, std::string(name),
                                                   "proxy.example", "PROXY.example:443"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(request(srv.port, t, host).result(), http::status::ok);
  }
  for (std::string host : std::vector<std::string>{"evil.example:" + port, "proxy.example.evil", "",
                                                   "127.0.0.1.evil"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(request(srv.port, t, host).result(), http::status::misdirected_request);
  }
  // The --origin host is matched whatever its case, and so is the Origin.
  Client proxied(srv, {}, "https://proxy.EXAMPLE", "proxy.example");
  EXPECT_TRUE(proxied.ok);
  EXPECT_TRUE(proxied.wait_for(0, "echo "));
  EXPECT_FALSE(Client(srv, {}, "http://evil.example:" + port, "evil.example:" + port).ok);
}

TEST(ServeServer, AProgramThatCannotRunIsRefusedAtStart) {
  std::string dir = std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp/";
  std::string plain = dir + "serve_not_executable_" + std::to_string(getpid());
  FILE* f = std::fopen(plain.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  struct Case {
    std::string program, reason;
  };
  for (const Case& c : std::vector<Case>{{"/nonexistent/program", "No such file or directory"},
                                         {"no-such-program-on-path", "No such file or directory"},
                                         {"/tmp", "Is a directory"},
                                         {plain, "Permission denied"}}) {
    SCOPED_TRACE(c.program);
    ServeProcess srv(ZEM_SERVE_EXE, {"--listen", "127.0.0.1:0", "--", c.program});
    EXPECT_EQ(srv.port, 0);
    EXPECT_EQ(srv.url, "zem-serve: cannot run " + c.program + ": " + c.reason);
    EXPECT_EQ(srv.wait_exit(), 1);
  }
  std::remove(plain.c_str());
}

TEST(ServeServer, AProgramThatFailsOrNeverDrawsEndsItsSessionSayingWhy) {
  std::string dir = std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp/";
  std::string script = dir + "serve_bad_interpreter_" + std::to_string(getpid());
  FILE* f = std::fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("#!/nonexistent/interpreter\n", f);
  std::fclose(f);
  chmod(script.c_str(), 0755);
  {
    ServeProcess srv(ZEM_SERVE_EXE, {"--listen", "127.0.0.1:0", "--", script});
    for (int i = 0; i < 2; ++i) {
      Client c(srv);
      ASSERT_TRUE(c.ok);
      EXPECT_EQ(c.wait_end(), static_cast<int>(wire::EndReason::NoStart));
    }
    EXPECT_TRUE(srv.log_has("zem-serve: cannot run " + script + ": No such file or directory"));
    EXPECT_TRUE(srv.alive());
  }
  std::remove(script.c_str());
  ServeProcess srv(ZEM_SERVE_EXE,
                   {"--listen", "127.0.0.1:0", "--start-seconds", "0.3", "--", "sleep", "1000"});
  Client c(srv);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.wait_end(), static_cast<int>(wire::EndReason::NoStart));
  EXPECT_TRUE(srv.log_has("showed no screen within 0.3 s"));
}

TEST(ServeServer, WrongOptionsAreNamed) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  for (const Case& c : std::vector<Case>{
           {{"--origin", "--", ZEM_SERVE_ECHO}, "--origin needs a URL"},
           {{"--origin", "proxy.example", "--", ZEM_SERVE_ECHO}, "--origin needs a URL"},
           {{"--instance", "A/B", "--", ZEM_SERVE_ECHO}, "--instance needs"},
           {{"--token-file", "/nonexistent/token", "--", ZEM_SERVE_ECHO}, "--token-file"},
           {{"--texts", "/nonexistent/texts", "--", ZEM_SERVE_ECHO}, "cannot read --texts"},
           {{"--texts", ZEM_SERVE_ECHO, "--", ZEM_SERVE_ECHO}, "more than 4096 bytes"},
           {{"--trust-proxy", "proxy.example", "--", ZEM_SERVE_ECHO}, "--trust-proxy"},
       }) {
    SCOPED_TRACE(c.said);
    ServeProcess srv(ZEM_SERVE_EXE, c.args);
    EXPECT_EQ(srv.port, 0);
    EXPECT_NE(srv.url.find(c.said), std::string::npos) << srv.url;
    EXPECT_NE(srv.wait_exit(), 0);
  }
}

// Connections that never show the token (here: never send a byte) cannot
// keep a token holder out: the oldest of them go to make room.
TEST(ServeServer, IdleConnectionsWithoutTheTokenLockNobodyOut) {
  ServeProcess srv(ZEM_SERVE_EXE, serve_args(2));
  asio::io_context io;
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 100; ++i) {
    idle.emplace_back(io);
    idle.back().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), srv.port));
  }
  Client c(srv);
  ASSERT_TRUE(c.ok);
  EXPECT_TRUE(c.wait_for(0, "echo "));
  EXPECT_EQ(request(srv.port, "/?token=" + srv.token).result(), http::status::ok);
  // The first of them were dropped.
  char byte;
  beast::error_code ec;
  idle.front().read_some(asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
}

// Bytes that follow the upgrade request in the same packet (a client that
// does not wait for the answer) are the session's first input.
TEST(ServeServer, InputSentWithTheUpgradeIsKept) {
  ServeProcess srv(ZEM_SERVE_EXE, serve_args(2));
  asio::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), srv.port));
  std::string press;
  wire::encode_press(0x1E, false, 'q', press);
  std::string frame = {'\x82', static_cast<char>(0x80 | press.size()), 1, 2, 3, 4};
  for (std::size_t i = 0; i < press.size(); ++i) frame += static_cast<char>(press[i] ^ (1 + i % 4));
  std::string port = std::to_string(srv.port);
  std::string upgrade = "GET /ws?token=" + srv.token + " HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                        "\r\nOrigin: http://127.0.0.1:" + port +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\n\r\n";
  asio::write(s, asio::buffer(upgrade + frame));
  // The answer, then the server's frames (unmasked) until the key shows.
  asio::streambuf in;
  asio::read_until(s, in, "\r\n\r\n");
  std::string head(asio::buffers_begin(in.data()), asio::buffers_end(in.data()));
  in.consume(head.find("\r\n\r\n") + 4);
  ASSERT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << head;
  Client view(srv);  // (only its screen and frame decoding)
  auto need = [&](std::size_t n) {
    if (in.size() < n) asio::read(s, in, asio::transfer_at_least(n - in.size()));
  };
  s.non_blocking(false);
  timeval tv{10, 0};
  setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  bool seen = false;
  for (int frames = 0; frames < 50 && !seen; ++frames) {
    need(2);
    auto* b = static_cast<const unsigned char*>(in.data().data());
    std::size_t len = b[1] & 0x7F, at = 2;
    if (len == 126) {
      need(4);
      b = static_cast<const unsigned char*>(in.data().data());
      len = static_cast<std::size_t>(b[2] << 8 | b[3]);
      at = 4;
    }
    need(at + len);
    std::string m(static_cast<const char*>(in.data().data()) + at, len);
    in.consume(at + len);
    view.take(m);
    seen = view.shows(160, "q");
  }
  EXPECT_TRUE(seen);
}

// Stopping with connections of every kind open: nothing is used after the
// server has gone (the sanitizers' build would say so).
TEST(ServeServer, StoppingWithConnectionsOpenEndsCleanly) {
  ServeProcess srv(ZEM_SERVE_EXE, serve_args(4));
  asio::io_context io;
  tcp::socket idle(io), kept(io);
  idle.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), srv.port));
  kept.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), srv.port));
  http::request<http::empty_body> req{http::verb::get, "/?token=" + srv.token, 11};
  req.set(http::field::host, "127.0.0.1");
  http::write(kept, req);
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(kept, buf, res);
  ASSERT_EQ(res.result(), http::status::ok);
  Client a(srv), b(srv);
  ASSERT_TRUE(a.wait_for(0, "echo "));
  ASSERT_TRUE(b.ok);
  srv.signal(SIGTERM);
  EXPECT_EQ(a.wait_end(), static_cast<int>(wire::EndReason::Shutdown));
  EXPECT_EQ(b.wait_end(), static_cast<int>(wire::EndReason::Shutdown));
  EXPECT_EQ(srv.wait_exit(), 0);
  EXPECT_EQ(srv.log().find("ERROR"), std::string::npos) << srv.log();
}

// A token of the operator's, shared by instances: from a file or the
// environment, never written to the log, and checked for strength.
TEST(ServeServer, ATokenFromTheEnvironmentOrAFile) {
  std::string token = "operators-token-0123456789";
  setenv("ZEM_SERVE_TOKEN", token.c_str(), 1);
  {
    ServeProcess srv(ZEM_SERVE_EXE, serve_args(2));
    EXPECT_EQ(srv.url.find(token), std::string::npos) << srv.url;
    EXPECT_TRUE(srv.token.empty());
    EXPECT_EQ(request(srv.port, "/?token=" + token).result(), http::status::ok);
    Client c(srv, token);
    EXPECT_TRUE(c.wait_for(0, "echo "));
  }
  setenv("ZEM_SERVE_TOKEN", "short", 1);
  {
    ServeProcess srv(ZEM_SERVE_EXE, serve_args(2));
    EXPECT_NE(srv.url.find("ZEM_SERVE_TOKEN: the token must be"), std::string::npos) << srv.url;
    EXPECT_EQ(srv.wait_exit(), 1);
  }
  unsetenv("ZEM_SERVE_TOKEN");
  std::string dir = std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp/";
  std::string file = dir + "serve_token_" + std::to_string(getpid());
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "%s\n", token.c_str());
  std::fclose(f);
  ServeProcess srv(ZEM_SERVE_EXE,
                   {"--listen", "127.0.0.1:0", "--token-file", file, "--", ZEM_SERVE_ECHO});
  EXPECT_EQ(request(srv.port, "/?token=" + token).result(), http::status::ok);
  EXPECT_EQ(request(srv.port, "/?token=" + token.substr(1)).result(), http::status::forbidden);
  std::remove(file.c_str());
}

// X-Forwarded-Host and -Proto count only from the trusted proxy, whose
// requests need no token when the operator gave none (it authenticates).
TEST(ServeServer, OnlyTheTrustedProxySpeaksForTheBrowser) {
  std::vector<std::pair<std::string, std::string>> forwarded = {
      {"X-Forwarded-Host", "evil.example"}, {"X-Forwarded-Proto", "https"}};
  {
    ServeProcess srv(ZEM_SERVE_EXE, {"--listen", "127.0.0.1:0", "--trust-proxy", "10.9.9.9", "--",
                                     ZEM_SERVE_ECHO});
    EXPECT_EQ(request(srv.port, "/").result(), http::status::forbidden);
    EXPECT_EQ(
        request(srv.port, "/?token=" + srv.token, "127.0.0.1", http::verb::get, forwarded).result(),
        http::status::ok);
  }
  ServeProcess srv(ZEM_SERVE_EXE, {"--listen", "127.0.0.1:0", "--trust-proxy", "127.0.0.1",
                                   "--origin", "https://site.example", "--", ZEM_SERVE_ECHO});
  EXPECT_EQ(request(srv.port, "/").result(), http::status::ok);
  EXPECT_EQ(request(srv.port, "/", "127.0.0.1", http::verb::get, forwarded).result(),
            http::status::misdirected_request);
  // The browser's Origin is the proxy's, as the proxy says.
  Client proxied(srv, "-", "https://site.example", "127.0.0.1:" + std::to_string(srv.port));
  EXPECT_TRUE(proxied.ok);
  EXPECT_TRUE(proxied.wait_for(0, "echo "));
}

// Health and metrics for the proxy and for Prometheus: only with the
// token (or from the trusted proxy).
TEST(ServeServer, HealthAndMetricsTellSessionsRefusalsBytesAndLatency) {
  ServeProcess srv(ZEM_SERVE_EXE, serve_args(1));
  EXPECT_EQ(request(srv.port, "/metrics").result(), http::status::forbidden);
  EXPECT_EQ(request(srv.port, "/health").result(), http::status::forbidden);
  std::vector<std::pair<std::string, std::string>> bearer = {
      {"Authorization", "Bearer " + srv.token}};
  EXPECT_EQ(request(srv.port, "/health", "127.0.0.1", http::verb::get, bearer).result(),
            http::status::ok);
  Client c(srv), busy(srv);
  ASSERT_TRUE(c.wait_for(0, "echo "));
  EXPECT_EQ(busy.wait_end(), static_cast<int>(wire::EndReason::Busy));
  EXPECT_FALSE(Client(srv, "wrong-token").ok);
  ASSERT_TRUE(c.type("abc"));
  ASSERT_TRUE(c.wait_for(160, "abc"));
  auto health = request(srv.port, "/health?token=" + srv.token);
  EXPECT_EQ(health.result(), http::status::service_unavailable);
  EXPECT_EQ(health.body(), "full: 1 of 1 sessions\n");
  std::string m = request(srv.port, "/metrics", "127.0.0.1", http::verb::get, bearer).body();
  for (std::string line :
       {"\nzem_serve_sessions 1\n", "\nzem_serve_sessions_max 1\n",
        "\nzem_serve_sessions_started_total 1\n", "\nzem_serve_refusals_total{reason=\"busy\"} 1\n",
        "\nzem_serve_refusals_total{reason=\"token\"} 3\n"})
    EXPECT_NE(m.find(line), std::string::npos) << line << m;
  std::smatch count, out;
  ASSERT_TRUE(
      std::regex_search(m, count, std::regex("\nzem_serve_key_to_screen_seconds_count (\\d+)\n")))
      << m;
  EXPECT_GE(std::stoi(count[1]), 1);
  ASSERT_TRUE(std::regex_search(m, out, std::regex("bytes_total\\{direction=\"out\"\\} (\\d+)\n")));
  EXPECT_GT(std::stoll(out[1]), 4147);  // the glyphs and more
}

// ---- A session's processes ----------------------------------------------------------

// The sleep processes whose command line holds `marker`.
std::vector<int> processes_with(const std::string& marker) {
  std::vector<int> found;
  DIR* d = opendir("/proc");
  while (dirent* e = d != nullptr ? readdir(d) : nullptr) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    // A process may end while it is read: its command line then reads as
    // an error (ESRCH), which is no process of ours.
    std::string cmd;
    int fd = open((std::string("/proc/") + e->d_name + "/cmdline").c_str(), O_RDONLY);
    if (fd < 0) continue;
    char buf[512];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) cmd.append(buf, static_cast<std::size_t>(n));
    close(fd);
    if (cmd.rfind("sleep", 0) == 0 && cmd.find(marker) != std::string::npos)
      found.push_back(std::atoi(e->d_name));
  }
  if (d != nullptr) closedir(d);
  return found;
}

bool all_gone(const std::vector<int>& pids) {
  for (int p : pids)
    if (!process_gone(p)) return false;
  return true;
}

// Waits until `n` processes carry the marker (the program has started them).
std::vector<int> wait_processes(const std::string& marker, std::size_t n) {
  for (auto end = std::chrono::steady_clock::now() + kWait; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(10ms)) {
    auto p = processes_with(marker);
    if (p.size() >= n) return p;
  }
  return {};
}

struct Isolation {
  bool namespaced;
  const char* name;
};
void PrintTo(const Isolation& i, std::ostream* os) { *os << i.name; }

class ServeProcesses : public ::testing::TestWithParam<Isolation> {};

// Whatever a session's program started, however it tried to escape (a
// child that ignores SIGHUP, one in a session of its own, one left when
// zem-serve itself is killed), is gone once the session ends.
TEST_P(ServeProcesses, NothingASessionStartedOutlivesIt) {
  bool namespaced = GetParam().namespaced;
  // The sleeps' fractions tell this run's processes from any other's.
  std::string marker = "." + std::to_string(getpid()) + (namespaced ? "1" : "2");
  std::string script = "(trap '' HUP; exec sleep 397" + marker + ") & setsid sleep 398" + marker +
                       " & sleep 399" + marker + " & exec " + ZEM_SERVE_ECHO;
  auto args = std::vector<std::string>{"--listen", "127.0.0.1:0"};
  if (!namespaced) args.push_back("--no-pid-namespace");
  for (std::string a : {"--", "/bin/sh", "-c"}) args.push_back(a);
  args.push_back(script);
  {
    ServeProcess srv(ZEM_SERVE_EXE, args);
    Client c(srv);
    ASSERT_TRUE(c.wait_for(0, "echo "));
    auto pids = wait_processes(marker, 3);
    ASSERT_EQ(pids.size(), 3u);
    c.socket().close();  // the page closes
    EXPECT_TRUE(all_gone(pids));
    EXPECT_TRUE(srv.alive());
    if (namespaced && srv.log().find("no PID namespace") != std::string::npos)
      GTEST_SKIP() << "no PID namespace on this machine: zem-serve killed is not covered";
  }
  if (!namespaced) return;  // (without one, the children of a killed zem-serve stay)
  ServeProcess srv(ZEM_SERVE_EXE, args);
  Client c(srv);
  ASSERT_TRUE(c.wait_for(0, "echo "));
  int echo = shown_pid(c);
  auto pids = wait_processes(marker, 3);
  ASSERT_EQ(pids.size(), 3u);
  srv.signal(SIGKILL);
  pids.push_back(echo);
  EXPECT_TRUE(all_gone(pids));
}

INSTANTIATE_TEST_SUITE_P(ServeServer, ServeProcesses,
                         ::testing::Values(Isolation{true, "InAPidNamespace"},
                                           Isolation{false, "WithoutAPidNamespace"}));

}  // namespace
}  // namespace zem
