// The PC: cells, cursor, keyboard and pacing over a transport.
#include "zem/console/pc.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "zem/console/keyboard_rules.h"

namespace zem {
namespace {

// Polls in a row that find nothing after which a poll sleeps (up to
// PcOptions::idle_ns, woken by input or a deadline). Counted, not timed: the
// time between two polls is the program's, and one that reads keys typed
// ahead polls a couple of times between two reads, however slowly it runs
// (each poll counts kb::kPollNs here, as a key test does in the keyboard's
// table).
constexpr std::uint64_t kIdleNs = 4 * kb::kPollNs;

// What a key test or a shift poll finds once it has taken what arrived.
struct PollFacts {
  bool moved;             // the keyboard changed since the last poll ended
  bool dirty;             // the screen changed since the last frame
  const PcKeyboard& kb;   // the keyboard
  std::uint64_t idle_ns;  // the time polls have found nothing, with this one
};

// How such a poll waits before it looks: the first row that holds.
enum class PollWait : std::uint8_t { None, Frame, Idle };
struct PollRule {
  bool (*holds)(const PollFacts&);
  PollWait wait;
  const char* why;
};
constexpr PollRule kPollRules[] = {
    {[](const PollFacts& p) { return p.moved; }, PollWait::None,
     "the keyboard changed (a key just read): the program has yet to act on it, and the frame had "
     "better show what it does"},
    {[](const PollFacts& p) { return p.dirty && p.kb.keys_waiting(); }, PollWait::None,
     "keys typed ahead are taken as fast as the program reads them; the screen follows at the "
     "frames"},
    {[](const PollFacts& p) { return p.dirty; }, PollWait::Frame,
     "animation steps separated by polls move at the display rate"},
    {[](const PollFacts& p) { return p.kb.poll_due(); }, PollWait::None,
     "a key waits for a poll to see its ALT, or changes wait with no key before them: the next "
     "poll must come at once"},
    {[](const PollFacts& p) { return p.idle_ns > kIdleNs; }, PollWait::Idle,
     "polls keep finding nothing (keys left unread change nothing): they sleep until input or a "
     "deadline, not spin"},
    {[](const PollFacts&) { return true; }, PollWait::None,
     "the first polls that find nothing: a program's key wait polls a few times around one key"},
};

}  // namespace

Pc::Pc(Transport* transport, PcOptions opt, PcWatcher* watcher)
    : opt_(opt), t_(transport), w_(watcher) {
  Cell blank = static_cast<Cell>(opt_.screen_attr << 8 | ' ');
  for (int i = 0; i < kScreenCells; ++i) {
    colour_[i] = opt_.video_mode == 7 ? 0 : blank;
    mono_[i] = opt_.video_mode == 7 ? blank : 0;
    shown_[i] = 0;
  }
  if (opt_.shift_flags != 0) {
    // The shift state at start: held keys (Ctrl and ALT the left-hand
    // ones) and locks already in effect.
    kb_.type_held(0xFF, static_cast<std::uint8_t>(opt_.shift_flags & ZEM_HELD_KEYS), 0);
    kb_.type_locks(ZEM_LOCK_STATES, opt_.shift_flags & ZEM_LOCK_STATES, 0);
    kb_.discard(0);
  }
}

Pc::~Pc() = default;

Frame Pc::frame() const {
  Frame f;
  f.cells = opt_.video_mode == 7 ? mono_ : colour_;
  f.cursor_row = row_;
  f.cursor_col = col_;
  f.video_mode = opt_.video_mode;
  return f;
}

Cell* Pc::video_segment(std::uint16_t segment) {
  if (segment == kColourSegment) return colour_;
  if (segment == kMonoSegment) return mono_;
  return nullptr;
}

void Pc::set_cursor(std::uint8_t row, std::uint8_t col) {
  row_ = row;
  col_ = col;
}

void Pc::get_cursor(std::uint8_t& row, std::uint8_t& col) {
  row = row_;
  col = col_;
}

// ==== Showing ==================================================================

bool Pc::dirty() const {
  if (hold_frames_) return false;  // nothing may be shown yet, so nothing waits to be
  if (!shown_valid_) return true;
  const Frame f = frame();
  bool vis = f.cursor_visible();
  bool was = shown_row_ >= 0;
  if (vis != was || (vis && (shown_row_ != f.cursor_row || shown_col_ != f.cursor_col)))
    return true;
  return std::memcmp(shown_, f.cells, sizeof shown_) != 0;
}

// The one place where what changed is found: the back ends are told it.
Frame Pc::next_frame() {
  Frame f = frame();
  if (shown_valid_) {
    int n = 0;
    for (int r = 0; r < 25; ++r) {
      const Cell* now = f.cells + r * 80;
      Cell* was = shown_ + r * 80;
      if (std::memcmp(now, was, 80 * sizeof(Cell)) == 0) continue;
      for (int c = 0; c < 80;) {
        if (now[c] == was[c]) {
          ++c;
          continue;
        }
        const int first = c;
        while (c < 80 && now[c] != was[c]) ++c;
        runs_[n++] = FrameRun{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(first),
                              static_cast<std::uint8_t>(c - first)};
      }
      std::memcpy(was, now, 80 * sizeof(Cell));
    }
    f.runs = runs_;
    f.run_count = n;
  } else {
    std::memcpy(shown_, f.cells, sizeof shown_);
  }
  shown_row_ = f.cursor_visible() ? f.cursor_row : -1;
  shown_col_ = f.cursor_visible() ? f.cursor_col : -1;
  shown_valid_ = true;
  return f;
}

void Pc::show(std::uint64_t now) {
  t_->show(next_frame());
  last_show_ = now;
  shown_once_ = true;
  idle_ns_ = 0;
  progress();
}

// ==== Waiting ====================================================================

void Pc::hung_up() {
  t_->leave(1, next_frame());
  std::raise(SIGHUP);
  std::_Exit(1);
}

// Takes input, shows a changed screen when a frame is due, and waits until
// `until` (or, with `wake`, until the keyboard changes).
void Pc::service(std::uint64_t until, bool wake) {
  std::uint64_t gen = kb_.generation();
  std::uint64_t frame_ns = t_->frame_ns();
  t_->wait(kb_, 0);  // what has arrived
  for (;;) {
    std::uint64_t now = t_->now_ns();
    kb_.settle(now);
    if (kb_.hung_up()) hung_up();
    if (kb_.take_lost()) bell();
    bool frame_due = !shown_once_ || now >= last_show_ + frame_ns;
    if (frame_due && dirty()) show(now);
    if (wake && kb_.generation() != gen) return;
    if (now >= until) return;
    std::uint64_t t = until;
    if (!frame_due && dirty()) t = std::min(t, last_show_ + frame_ns);
    std::uint64_t kd = kb_.deadline();
    if (kd > now) t = std::min(t, kd);
    t_->wait(kb_, t);
  }
}

// A key test or a shift poll: shows a changed screen at the next frame,
// sleeps when polls keep finding nothing (see kPollRules). Returns how long
// it slept with keys left in the buffer (a wait that began with none waited
// for something else: the keys came meanwhile).
std::uint64_t Pc::poll_wait() {
  const std::uint64_t start = t_->now_ns();
  const std::uint64_t gen = kb_.generation();
  service(start, false);
  const bool moved = kb_.generation() != gen || kb_.generation() != polled_gen_;
  polled_gen_ = kb_.generation();
  const PollFacts facts{moved, dirty(), kb_, idle_ns_ + kb::kPollNs};
  const bool keys_before = kb_.keys_waiting();
  const std::uint64_t wait_start = t_->now_ns();
  const PollRule* rule = kPollRules;
  while (!rule->holds(facts)) ++rule;
  const std::size_t row = static_cast<std::size_t>(rule - kPollRules);
  // Only the last two rows are polls that found nothing.
  idle_ns_ = row + 2 >= std::size(kPollRules) ? facts.idle_ns : 0;
  switch (rule->wait) {
    case PollWait::None:
      break;
    case PollWait::Frame:
      service(last_show_ + t_->frame_ns(), true);
      break;
    case PollWait::Idle:
      idle(false);
      service(t_->now_ns() + opt_.idle_ns, true);
      break;
  }
  delay_deadline_ = t_->now_ns();
  return keys_before && kb_.keys_waiting() ? t_->now_ns() - wait_start : 0;
}

bool Pc::bios_key_available() {
  service(t_->now_ns(), false);
  if (kb_.key_available(t_->now_ns())) return true;
  poll_wait();
  return kb_.key_available(t_->now_ns());
}

std::uint8_t Pc::bios_shift_flags() {
  const std::uint64_t waited = poll_wait();
  return kb_.shift_flags(t_->now_ns(), waited);
}

std::uint16_t Pc::bios_read_key() {
  for (;;) {
    service(t_->now_ns(), false);
    std::uint64_t now = t_->now_ns();
    if (kb_.key_available(now)) {
      idle_ns_ = 0;
      delay_deadline_ = now;
      progress();
      return kb_.read_key(now);
    }
    kb_.reading(now);
    if (kb_.key_available(now)) continue;
    if (kb_.drained() && kb_.deadline() == UINT64_MAX) idle(true);
    service(now + 1'000'000'000, true);
  }
}

bool Pc::take_pointer(PointerInput& p, bool in_order) {
  PcKeyboard::PointerReport r;
  if (!kb_.take_pointer(r, in_order)) return false;
  p = PointerInput{r.at.row, r.at.col, r.at.buttons, static_cast<int>(r.at.wheel), r.stale};
  return true;
}

bool Pc::pointer_now(PointerInput& p) {
  const PcKeyboard::Pointer& s = kb_.pointer_state();
  p = PointerInput{s.row, s.col, s.buttons, static_cast<int>(s.wheel), false};
  return true;
}

// Keys that came before this are thrown away. No frame is shown until they
// are (none since the PC began, the library's own key tests before this
// included): a peer that waits for the program's first screen to send the
// keys it held (the browser page while the program starts) must not see it
// before.
void Pc::discard_typeahead() {
  Console::discard_typeahead();
  hold_frames_ = true;
  service(t_->now_ns(), false);
  kb_.discard(t_->now_ns());
  hold_frames_ = false;
}

void Pc::delay_steps(std::uint32_t steps) {
  std::uint64_t now = t_->now_ns();
  std::uint64_t frame_ns = t_->frame_ns();
  // Delays follow one another on a common clock, so the time spent drawing
  // between them is not added to them; but no more than a frame is made up.
  std::uint64_t floor = now > frame_ns ? now - frame_ns : 0;
  delay_deadline_ =
      std::max(delay_deadline_, floor) + static_cast<std::uint64_t>(steps) * opt_.step_ns;
  idle_ns_ = 0;
  progress();
  service(delay_deadline_, false);
}

// ==== DOS ====================================================================

void Pc::write_stdout(const char* bytes, std::size_t n) {
  if (!opt_.stdout_redirected) {
    tty_write(bytes, n);
    return;
  }
  while (n > 0) {
    ssize_t w = ::write(STDOUT_FILENO, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
}

void Pc::exit(int status) {
  t_->leave(status, next_frame());
  std::exit(status);
}

}  // namespace zem
