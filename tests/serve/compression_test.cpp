// What zem-serve compresses: the page, gzip-compressed for a browser that
// accepts it (HEAD answering the same headers), and the session's messages,
// with permessage-deflate for a WebSocket client that offers it, or in one
// deflate stream for the session for a client that asks for "zem-deflate",
// or packed in zem's own stream for one that asks for "zem-pack" (none of
// them with --no-deflate), while a client that offers nothing gets them as
// they are.
#include <gtest/gtest.h>

#include <boost/beast/zlib.hpp>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "serve/ws_client.h"

namespace zem {
namespace {

using namespace serve_test;

std::vector<std::string> args(bool deflate = true, const std::string& texts = {}) {
  std::vector<std::string> a = {"--listen", "127.0.0.1:0"};
  if (!deflate) a.push_back("--no-deflate");
  if (!texts.empty()) a.insert(a.end(), {"--texts", texts});
  a.push_back("--");
  a.push_back(ZEM_SERVE_ECHO);
  return a;
}

http::response<http::string_body> request(const ServeProcess& srv, http::verb verb,
                                          const std::string& accept) {
  asio::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), srv.port));
  http::request<http::empty_body> req{verb, "/?token=" + srv.token, 11};
  req.set(http::field::host, "127.0.0.1");
  if (!accept.empty()) req.set(http::field::accept_encoding, accept);
  http::write(s, req);
  beast::flat_buffer buf;
  http::response_parser<http::string_body> p;
  p.skip(verb == http::verb::head);
  http::read(s, buf, p);
  return p.release();
}

// The content of a gzip member (RFC 1952) as `gzip -n` writes it: a bare
// ten-byte header, raw deflate, then the CRC and the size; empty when it is
// not one.
std::string gunzip(const std::string& z) {
  if (z.size() < 18 || static_cast<unsigned char>(z[0]) != 0x1f ||
      static_cast<unsigned char>(z[1]) != 0x8b || z[2] != 8 || z[3] != 0)
    return {};
  beast::zlib::inflate_stream inf;
  inf.reset(15);
  std::string out(1 << 20, '\0');
  beast::zlib::z_params zs;
  zs.next_in = z.data() + 10;
  zs.avail_in = z.size() - 18;
  zs.next_out = out.data();
  zs.avail_out = out.size();
  beast::error_code ec;
  inf.write(zs, beast::zlib::Flush::finish, ec);
  if (ec && ec != beast::zlib::error::end_of_stream) return {};
  out.resize(zs.total_out);
  std::uint32_t isize = 0;
  for (int i = 0; i < 4; ++i)
    isize |= static_cast<std::uint32_t>(static_cast<unsigned char>(z[z.size() - 4 + i])) << 8 * i;
  return isize == out.size() ? out : std::string();
}

TEST(ServeCompression, ThePageIsGzippedForABrowserThatAcceptsIt) {
  ServeProcess srv(ZEM_SERVE_EXE, args());
  auto plain = request(srv, http::verb::get, "");
  ASSERT_EQ(plain.result(), http::status::ok);
  ASSERT_NE(plain.body().find("<canvas"), std::string::npos);
  // The page's deflate stream starts as zem-serve's does.
  EXPECT_NE(plain.body().find("'" + std::string(wire::kStreamStart) + "'"), std::string::npos);
  EXPECT_EQ(plain[http::field::vary], "Accept-Encoding");
  struct Case {
    const char* accept;
    bool gzip;
  };
  for (Case c : {Case{"gzip, deflate, br, zstd", true}, Case{"GZip", true}, Case{"*", true},
                 Case{"br;q=1.0, gzip;q=0.5", true}, Case{"identity", false},
                 Case{"gzip;q=0", false}, Case{"gzip; q=0.000, *", false},
                 Case{"*, gzip;q=0", false}, Case{"identity, *;q=0", false}}) {
    SCOPED_TRACE(c.accept);
    auto get = request(srv, http::verb::get, c.accept);
    auto head = request(srv, http::verb::head, c.accept);
    ASSERT_EQ(get.result(), http::status::ok);
    EXPECT_EQ(get[http::field::content_encoding], c.gzip ? "gzip" : "");
    EXPECT_EQ(get.body(), c.gzip ? get.body() : plain.body());
    if (c.gzip) {
      EXPECT_EQ(gunzip(get.body()), plain.body());
      EXPECT_LT(get.body().size() * 2, plain.body().size());
    }
    // HEAD: the headers of GET, its length too, and no body.
    EXPECT_EQ(head.body(), "");
    for (const char* f :
         {"Content-Encoding", "Content-Length", "Content-Type", "Content-Security-Policy", "Vary"})
      EXPECT_EQ(head[f], get[f]) << f;
  }
}

// A WebSocket client that may offer permessage-deflate and ask for
// subprotocols, and keeps the server's answer to the upgrade.
struct DeflateClient {
  DeflateClient(const ServeProcess& srv, bool offer, const char* own = nullptr,
                std::string_view texts = {})
      : ws(io) {
    beast::get_lowest_layer(ws).connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), srv.port));
    websocket::permessage_deflate pmd;
    pmd.client_enable = offer;
    ws.set_option(pmd);
    std::string origin = "http://127.0.0.1:" + std::to_string(srv.port);
    ws.set_option(websocket::stream_base::decorator([origin, own](websocket::request_type& req) {
      req.set(http::field::origin, origin);
      if (own != nullptr) req.set(http::field::sec_websocket_protocol, own);
    }));
    bool done = false;
    beast::error_code ec;
    ws.async_handshake(answer, "127.0.0.1:" + std::to_string(srv.port), "/ws?token=" + srv.token,
                       [&](beast::error_code e) {
                         ec = e;
                         done = true;
                       });
    ok = run(done) && !ec;
    ws.binary(true);
    stream = answer[http::field::sec_websocket_protocol] == "zem-deflate";
    if (answer[http::field::sec_websocket_protocol] == "zem-pack")
      unpacker = std::make_unique<wire::Unpacker>(texts);
    inflate.reset(15);
    std::string out;
    if (stream && (!take_in(wire::kStreamStart, out) || out != wire::kStreamStart)) ok = false;
    if (stream && !texts.empty() && (!take_in(texts, out) || out != texts)) ok = false;
  }
  // The next message: as it came, or out of the session's deflate stream.
  bool next(std::string& m) {
    while (stream && held.size() >= 2) {
      std::size_t n = static_cast<unsigned char>(held[0]) |
                      static_cast<std::size_t>(static_cast<unsigned char>(held[1])) << 8;
      if (held.size() < 2 + n) break;
      m = held.substr(2, n);
      held.erase(0, 2 + n);
      return true;
    }
    bool done = false;
    beast::error_code ec;
    buf.clear();
    ws.async_read(buf, [&](beast::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    if (!run(done) || ec) return false;
    std::string got = beast::buffers_to_string(buf.data());
    if (unpacker != nullptr && got.size() == 1) {  // as it came, what was typed in the window
      unpacker->take_in(wire::typed_characters(got));
      m = got;
      return true;
    }
    if (unpacker != nullptr) {
      auto* d = reinterpret_cast<const std::uint8_t*>(got.data());
      return unpacker->unpack(d, got.size(), m);
    }
    if (!stream || got.size() == 1 || (!got.empty() && (got[0] & 1))) {  // as it came
      // What was typed goes into the stream as a stored block, whose
      // output is left out.
      std::string_view typed = wire::typed_characters(got);
      std::string out;
      if (stream && !typed.empty() && (!take_in(typed, out) || out != typed)) return false;
      m = got;
      return true;
    }
    std::string out;
    if (!inflate_bytes(got += std::string("\0\0\xff\xff", 4), out)) return false;
    held += out;
    return next(m);
  }
  // Bytes into the inflater's window as the page puts them: a stored block.
  bool take_in(std::string_view bytes, std::string& out) {
    std::string block = {0, static_cast<char>(bytes.size()), 0, static_cast<char>(~bytes.size()),
                         '\xff'};
    return inflate_bytes(block += bytes, out);
  }
  bool inflate_bytes(const std::string& in, std::string& inflated) {
    std::string out(1 << 16, '\0');
    beast::zlib::z_params zs;
    zs.next_in = in.data();
    zs.avail_in = in.size();
    zs.next_out = out.data();
    zs.avail_out = out.size();
    beast::error_code ec;
    inflate.write(zs, beast::zlib::Flush::sync, ec);
    if (ec || zs.avail_in != 0) return false;
    inflated.assign(out, 0, zs.total_out);
    return true;
  }
  bool run(bool& done) {
    io.restart();
    auto end = std::chrono::steady_clock::now() + kWait;
    while (!done && std::chrono::steady_clock::now() < end) io.run_one_for(50ms);
    return done;
  }
  // Reads messages into `screen` until it shows `text` at cell `index`.
  bool wait_for(int index, const std::string& text) {
    for (;;) {
      std::string r;
      for (std::size_t i = 0; i < text.size(); ++i)
        r += static_cast<char>(screen.cells[index + i] & 0xFF);
      if (r == text) return true;
      std::string m;
      if (!next(m) || m.empty()) return false;
      const auto* d = reinterpret_cast<const std::uint8_t*>(m.data());
      if (wire::is_page_frame(d, m.size()) && !wire::take_page_frame(d, m.size(), view))
        return false;
    }
  }
  bool type(const std::string& s) {
    std::string msg;
    for (char c : s) wire::encode_press(0x1E, false, static_cast<unsigned char>(c), msg);
    bool done = false;
    beast::error_code ec;
    ws.async_write(asio::buffer(msg), [&](beast::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    return run(done) && !ec;
  }

  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws;
  websocket::response_type answer;
  beast::flat_buffer buf;
  wire::PageView view;
  wire::Screen& screen = view.screen;
  bool ok = false, stream = false;
  beast::zlib::inflate_stream inflate;
  std::unique_ptr<wire::Unpacker> unpacker;  // the packed stream's page end
  std::string held;                          // inflated, not yet taken
};

TEST(ServeCompression, DeflateIsNegotiatedWithAClientThatOffersIt) {
  struct Case {
    const char* what;
    bool server_deflate, client_offers;
    const char* own;
    bool negotiated;
    const char* protocol;  // the one given
    bool texts = false;
  };
  // The program's texts, which both streams start with.
  const std::string texts = "the screen's own words: echo ";
  const std::string texts_file = testing::TempDir() + "serve-texts";
  std::ofstream(texts_file) << texts;
  for (Case c :
       {Case{"offered", true, true, nullptr, true, ""},
        Case{"not offered", true, false, nullptr, false, ""},
        Case{"--no-deflate", false, true, nullptr, false, ""},
        Case{"zem-deflate asked", true, true, "zem-deflate", false, "zem-deflate"},
        Case{"zem-deflate asked, --texts", true, true, "zem-deflate", false, "zem-deflate", true},
        Case{"zem-deflate asked, --no-deflate", false, true, "zem-deflate", false, ""},
        Case{"zem-pack asked first", true, true, "zem-pack, zem-deflate", false, "zem-pack"},
        Case{"zem-pack asked, --texts", true, true, "zem-pack", false, "zem-pack", true},
        Case{"zem-pack asked, --no-deflate", false, true, "zem-pack", false, ""}}) {
    SCOPED_TRACE(c.what);
    ServeProcess srv(ZEM_SERVE_EXE, args(c.server_deflate, c.texts ? texts_file : ""));
    DeflateClient cl(srv, c.client_offers, c.own, c.texts ? texts : "");
    ASSERT_TRUE(cl.ok);
    std::string ext(cl.answer[http::field::sec_websocket_extensions]);
    EXPECT_EQ(ext.find("permessage-deflate") != std::string::npos, c.negotiated) << ext;
    EXPECT_EQ(cl.answer[http::field::sec_websocket_protocol], c.protocol);
    if (c.negotiated) {
      EXPECT_NE(ext.find("server_max_window_bits="), std::string::npos) << ext;
    }
    // The messages decode either way, both ways: the screen, and the keys
    // typed (compressed too when negotiated) come back on it.
    ASSERT_TRUE(cl.wait_for(0, "echo "));
    ASSERT_TRUE(cl.type("abc"));
    EXPECT_TRUE(cl.wait_for(160, "abc"));
  }
}

}  // namespace
}  // namespace zem
