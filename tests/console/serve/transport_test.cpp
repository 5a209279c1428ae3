// The served console's transport as zem-serve drives it: a long paste
// waiting in the socket at once reaches a program that reads a key at a
// time whole, and an ALT X typed behind it acts before the paste is read.
#include "zem/console/transport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "zem/console/keyboard.h"
#include "zem/console/serve/serve_transport.h"
#include "zem/console/serve/wire.h"
#include "zem/keys.h"

namespace zem {
namespace {

constexpr int kPasted = 10000;
constexpr std::uint8_t kScanAlt = 0x38, kScanX = 0x2D;

char pasted(int i) { return "bcdfghijklmnopqrstuvwxyz0123456789"[i % 34]; }
std::uint8_t scan_of(char c) {
  // The US keys: their scan codes do not matter to the BIOS word's low byte.
  return c >= '0' && c <= '9' ? static_cast<std::uint8_t>(c == '0' ? 0x0B : 0x02 + (c - '1'))
                              : 0x1E;
}

class ServeTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv_), 0);
    setenv("ZEM_SERVE_FD", std::to_string(sv_[1]).c_str(), 1);
    char error[200] = {};
    t_.reset(serve_transport_create(error, sizeof error));
    ASSERT_TRUE(t_) << error;
  }
  void TearDown() override { ::close(sv_[0]); }

  // What zem-serve sends: messages of whole events, at most the largest
  // a page sends; queued until they all go (see send_some).
  void queue(const std::string& events) { out_ += events; }
  void send_some() {
    while (!out_.empty()) {
      std::size_t n = std::min(out_.size(), wire::kMaxInputMessage / 7 * 7);
      if (::send(sv_[0], out_.data(), n, MSG_DONTWAIT) < 0) {
        ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
        return;
      }
      out_.erase(0, n);
    }
  }
  // A key pressed and let go, 7 bytes.
  static std::string key(std::uint8_t scan, char c) {
    std::string s;
    wire::encode_press(scan, false, static_cast<unsigned char>(c), s);
    wire::encode_release(scan, false, s);
    return s;
  }

  // The program: a key read at each wait, as one that does some work for
  // every key; the words read, until `until` of them or ALT X.
  std::u16string run(std::size_t until) {
    std::u16string words;
    for (int spins = 0; words.size() < until && spins < 1'000'000; ++spins) {
      send_some();
      const std::uint64_t now = t_->now_ns();
      t_->wait(kb_, now);
      kb_.settle(now);
      kb_.shift_flags(now);
      if (!kb_.key_available(now)) continue;
      const std::uint16_t w = kb_.read_key(now);
      words += static_cast<char16_t>(w);
      if (w == ZEM_KEY_ALT_X) break;
    }
    return words;
  }

  int sv_[2] = {-1, -1};
  std::unique_ptr<Transport> t_;
  PcKeyboard kb_;
  std::string out_;
};

TEST_F(ServeTransportTest, APasteWaitingAtOnceIsReadWhole) {
  for (int i = 0; i < kPasted; ++i) queue(key(scan_of(pasted(i)), pasted(i)));
  const std::u16string words = run(kPasted);
  ASSERT_EQ(words.size(), static_cast<std::size_t>(kPasted));
  for (int i = 0; i < kPasted; ++i) {
    ASSERT_EQ(words[i] & 0xFF, static_cast<unsigned char>(pasted(i))) << "key " << i;
  }
  EXPECT_FALSE(kb_.take_lost());
}

TEST_F(ServeTransportTest, AltXBehindAPasteActsAtOnceAndTheRestStays) {
  for (int i = 0; i < kPasted; ++i) queue(key(scan_of(pasted(i)), pasted(i)));
  std::string alt_x;
  wire::encode_press(kScanAlt, false, -1, alt_x);
  wire::encode_press(kScanX, false, 'x', alt_x);
  wire::encode_release(kScanX, false, alt_x);
  wire::encode_release(kScanAlt, false, alt_x);
  queue(alt_x);
  queue(key(scan_of('b'), 'b'));
  std::u16string words = run(kPasted + 2);
  ASSERT_FALSE(words.empty());
  ASSERT_EQ(words.back(), ZEM_KEY_ALT_X);
  // It came behind what the keyboard held, long before the paste's end.
  EXPECT_LT(words.size(), static_cast<std::size_t>(kPasted / 2));
  // The rest of the paste, and the key after ALT X, still come, with no
  // ALT and nothing lost.
  words.pop_back();
  words += run(kPasted + 1 - words.size());
  ASSERT_EQ(words.size(), static_cast<std::size_t>(kPasted + 1));
  for (int i = 0; i <= kPasted; ++i) {
    const char want = i < kPasted ? pasted(i) : 'b';
    ASSERT_EQ(words[i] & 0xFF, static_cast<unsigned char>(want)) << "key " << i;
  }
  EXPECT_FALSE(kb_.take_lost());
  EXPECT_EQ(kb_.shift_flags(t_->now_ns()) & ZEM_ALT, 0);
}

// What the transport types, as text, in order.
class RecordingKeyboard final : public Keyboard {
 public:
  void press(std::uint8_t scan, bool, int, std::uint64_t) override { add("P%02X ", scan); }
  void release(std::uint8_t scan, bool, std::uint64_t) override { add("R%02X ", scan); }
  void set_locks(std::uint8_t, std::uint64_t) override { log += 'L'; }
  void release_all(std::uint64_t) override { log += 'A'; }
  void pointer(int row, int col, std::uint8_t buttons, int wheel, std::uint64_t) override {
    add("M%d,%d,%d,%d ", row, col, buttons, wheel);
  }
  void hang_up() override { log += 'H'; }
  bool has_room() const override { return true; }
  std::string log;

 private:
  template <typename... Args>
  void add(const char* format, Args... args) {
    char s[64];
    std::snprintf(s, sizeof s, format, args...);
    log.append(s);
  }
};

TEST_F(ServeTransportTest, ThePointerComesInOrderWithTheKeysAndALostPageLetsItGo) {
  std::string m;
  wire::encode_press(0x2A, false, -1, m);  // Shift down
  wire::encode_pointer(0, 5, 1, 0, m);     // press on the option bar
  wire::encode_pointer(3, 7, 1, 0, m);     // drag
  wire::encode_release(0x2A, false, m);
  wire::encode_pointer(-1, -1, 1, -2, m);  // off the screen, wheel towards the user
  wire::encode_release_all(m);             // the page lost the keyboard with the button held
  wire::encode_release_all(m);             // nothing more to let go
  ASSERT_EQ(::send(sv_[0], m.data(), m.size(), 0), static_cast<ssize_t>(m.size()));
  RecordingKeyboard kb;
  const std::string want = "P2A M0,5,1,0 M3,7,1,0 R2A M-1,-1,1,-2 AM-1,-1,0,0 A";
  for (int i = 0; i < 1000 && kb.log.size() < want.size(); ++i) {
    t_->wait(kb, t_->now_ns() + 1'000'000);
  }
  EXPECT_EQ(kb.log, want);
}

}  // namespace
}  // namespace zem
