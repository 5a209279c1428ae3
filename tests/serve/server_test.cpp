// zem-serve driven by WebSocket clients, with a stand-in program
// (echo_program) that shows its process id and what it is typed: sessions
// each get their own process and screen, and no bad client, vanished
// client or limit disturbs another session or the server.
#include <gtest/gtest.h>

#include <memory>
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
    EXPECT_EQ((*first)[0], 'S') << "a full screen first";
    c->take(*first);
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
  // reserved bits set, straight onto the socket.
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
    EXPECT_EQ(bad.wait_end(), -1);
    EXPECT_TRUE(process_gone(pid));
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

TEST(ServeServer, AProgramThatCannotStartEndsItsSessionOnly) {
  ServeProcess srv(ZEM_SERVE_EXE, {"--listen", "127.0.0.1:0", "--", "/nonexistent/program"});
  for (int i = 0; i < 3; ++i) {
    Client c(srv);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.wait_end(), static_cast<int>(wire::EndReason::NoStart));
  }
  EXPECT_TRUE(srv.alive());
}

TEST(ServeServer, APageWithoutItsTokenIsRefused) {
  ServeProcess srv(ZEM_SERVE_EXE, serve_args(2));
  asio::io_context io;
  auto get = [&](const std::string& target) {
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), srv.port));
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1");
    http::write(s, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(s, buf, res);
    return res;
  };
  auto page = get("/?token=" + srv.token);
  EXPECT_EQ(page.result(), http::status::ok);
  EXPECT_NE(page.body().find("<canvas"), std::string::npos);
  EXPECT_NE(page[http::field::content_type].find("text/html"), std::string::npos);
  EXPECT_EQ(get("/").result(), http::status::forbidden);
  EXPECT_EQ(get("/?token=" + srv.token.substr(1)).result(), http::status::forbidden);
  // Nothing but the page: no file of the machine.
  EXPECT_EQ(get("/etc/passwd?token=" + srv.token).result(), http::status::not_found);
  EXPECT_EQ(get("/../serve/page.js?token=" + srv.token).result(), http::status::not_found);
}

}  // namespace
}  // namespace zem
