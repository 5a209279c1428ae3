// zem-serve instances behind nginx, as scripts/serve-many runs them on
// this machine's loopback: one address for every session, sessions spread
// over the instances by their room, a full site said to be busy, an
// instance that dies costs only its own sessions, and a session's own
// place reaches its instance again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "serve/ws_client.h"

namespace zem {
namespace {

using namespace serve_test;

http::response<http::string_body> get(unsigned short port, const std::string& target,
                                      const std::string& bearer = {}) {
  asio::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  if (!bearer.empty()) req.set(http::field::authorization, "Bearer " + bearer);
  http::write(s, req);
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  beast::error_code ec;
  http::read(s, buf, res, ec);
  return res;
}

struct Instance {
  unsigned short port = 0;
  pid_t pid = -1;
};

// The site's instances, from the lines scripts/serve-many writes.
std::map<std::string, Instance> instances(ServeProcess& site) {
  std::map<std::string, Instance> found;
  if (!site.log_has("serve-many: nginx")) return found;
  std::regex line(R"(instance (z\d+) at http://127\.0\.0\.1:(\d+)/ \(process (\d+)\))");
  std::string log = site.log();
  for (std::sregex_iterator m(log.begin(), log.end(), line), end; m != end; ++m)
    found[(*m)[1]] = {static_cast<unsigned short>(std::stoi((*m)[2])), std::stoi((*m)[3])};
  return found;
}

// A new session as a browser starts it: the page at the site's address,
// which sends it on to its instance's place, then the WebSocket beside it.
// The instance's id, or empty when the site answered otherwise.
std::string new_session(ServeProcess& site, std::unique_ptr<Client>& c) {
  auto page = get(site.port, "/?token=" + site.token);
  std::string where(page[http::field::location]);
  std::smatch m;
  if (page.result() != http::status::found ||
      !std::regex_match(where, m, std::regex(R"(/i/(z\d+)/\?token=.*)")))
    return {};
  c = std::make_unique<Client>(site, std::string(), std::string(), std::string(),
                               "/i/" + m[1].str() + "/ws");
  return c->ok && c->wait_for(0, "echo ") ? m[1].str() : std::string();
}

int sessions_of(const ServeProcess& site, const Instance& in) {
  auto res = get(in.port, "/metrics", site.token);
  std::smatch m;
  std::string body = res.body();
  if (!std::regex_search(body, m, std::regex(R"(\nzem_serve_sessions (\d+)\n)"))) return -1;
  return std::stoi(m[1]);
}

TEST(ServeNginx, ThreeInstancesServeOneSiteAndOutliveOneOfThem) {
  if (std::system("command -v nginx >/dev/null 2>&1 || test -x /usr/sbin/nginx") != 0)
    GTEST_SKIP() << "nginx not installed (Debian: nginx): test skipped";
  setenv("ZEM_SERVE", ZEM_SERVE_EXE, 1);
  ServeProcess site(ZEM_SERVE_MANY,
                    {"--instances", "3", "--max-sessions", "10", "--", ZEM_SERVE_ECHO});
  ASSERT_NE(site.port, 0) << "no address from scripts/serve-many: " << site.url;
  auto in = instances(site);
  ASSERT_EQ(in.size(), 3u) << site.log();

  // Thirty sessions through the one address, all served, ten on each.
  std::vector<std::unique_ptr<Client>> sessions(30);
  std::vector<std::string> where;
  for (auto& c : sessions) {
    where.push_back(new_session(site, c));
    ASSERT_FALSE(where.back().empty()) << "session " << where.size() << " not served";
  }
  for (const auto& [id, instance] : in) {
    EXPECT_EQ(std::count(where.begin(), where.end(), id), 10) << id;
    EXPECT_EQ(sessions_of(site, instance), 10) << id;
  }

  // The thirty-first is told the site is busy: the page, a WebSocket of
  // its own, and one asked of an instance by its place.
  auto busy = get(site.port, "/?token=" + site.token);
  EXPECT_EQ(busy.result(), http::status::service_unavailable);
  EXPECT_NE(busy.body().find("busy"), std::string::npos) << busy.body();
  EXPECT_FALSE(Client(site).ok);
  Client pinned(site, {}, {}, {}, "/i/z1/ws");
  ASSERT_TRUE(pinned.ok);
  EXPECT_EQ(pinned.wait_end(), static_cast<int>(wire::EndReason::Busy));

  // One instance dies: its sessions' pages lose their connection, the
  // other twenty go on.
  kill(in["z2"].pid, SIGKILL);
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    if (where[i] != "z2") continue;
    EXPECT_EQ(sessions[i]->wait_end(), -1);
    EXPECT_TRUE(sessions[i]->closed);
  }
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    if (where[i] == "z2") continue;
    SCOPED_TRACE(i);
    ASSERT_TRUE(sessions[i]->type("on" + std::to_string(i)));
    EXPECT_TRUE(sessions[i]->wait_for(160, "on" + std::to_string(i)));
  }

  // With a place freed on each of the two left, new sessions go to them.
  for (const char* id : {"z1", "z3"}) {
    auto at = std::find(where.begin(), where.end(), id) - where.begin();
    sessions[at].reset();
    where[at].clear();
  }
  for (int n = 0; n < 2; ++n) {
    std::unique_ptr<Client> c;
    std::string id;
    for (auto end = std::chrono::steady_clock::now() + kWait;
         id.empty() && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms))
      id = new_session(site, c);  // (until the freed place is free)
    EXPECT_TRUE(id == "z1" || id == "z3") << "new session on '" << id << "'";
    sessions.push_back(std::move(c));
  }

  // A reload finds the page at its place, from its own instance.
  auto reload = get(site.port, "/i/z3/?token=" + site.token);
  EXPECT_EQ(reload.result(), http::status::ok);
  EXPECT_NE(reload.body().find("<canvas"), std::string::npos);
  // The place of the instance that died is taken by the others, which
  // know none of its sessions; full now, with the one that died tried
  // too, they make the site busy.
  for (const char* target : {"/?token=", "/i/z2/?token="}) {
    auto res = get(site.port, target + site.token);
    EXPECT_EQ(res.result(), http::status::service_unavailable) << target;
    EXPECT_NE(res.body().find("busy"), std::string::npos) << target << res.body();
  }
  EXPECT_EQ(get(site.port, "/metrics").result(), http::status::not_found);
}

}  // namespace
}  // namespace zem
