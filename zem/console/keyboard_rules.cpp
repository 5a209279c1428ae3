// The keyboard's state machine: taking the rows of the table.
#include "zem/console/keyboard_rules.h"

#include <algorithm>

namespace zem::kb {
namespace {

constexpr std::uint64_t kNever = UINT64_MAX;

// The first test keeps the unsigned subtraction from wrapping when now_ns is earlier than the
// moment of entry; such a clock counts as no time passed.
bool since(const Step& s, std::uint64_t ns, std::uint64_t now_ns) {
  return now_ns >= s.since && now_ns - s.since >= ns;
}

bool holds(const Rule& r, const Step& s, std::uint64_t now_ns, std::uint64_t cost, const Facts& f) {
  switch (r.when) {
    case When::Always:
      return true;
    case When::KeysWaiting:
      return f.keys_waiting;
    case When::HeadAlt:
      return f.head_alt;
    case When::ReadAlt:
      return f.read_alt;
    case When::DoneReading:
      return f.done_reading;
    case When::Behind:
      return f.behind;
    case When::AfterTap:
      return f.after_tap;
    case When::Spent:
      // The current call counts before step adds it. With kBlindNs at 80,000 and tests of 10,000
      // each, the first test enters Testing with 10,000 spent and the eighth finds 70,000 +
      // 10,000, so it goes Blind.
      return s.spent + cost >= r.ns;
    case When::Since:
      return since(s, r.ns, now_ns);
    case When::SinceOrBehind:
      return f.behind || since(s, r.ns, now_ns);
    case When::SinceNoDigits:
      return !f.digits && since(s, r.ns, now_ns);
    case When::Digits:
      return f.digits_code;
  }
  return false;
}

}  // namespace

// Scans in table order, so a conditional row must stand before the Always row for the same state
// and event.
const Rule* rule_for(Machine m, const Step& s, Event on, std::uint64_t now_ns, std::uint64_t cost,
                     const Facts& f) {
  for (const Rule& r : kRules) {
    if (r.machine == m && r.from == s.state && r.on == on && holds(r, s, now_ns, cost, f))
      return &r;
  }
  return nullptr;
}

bool step(Machine m, Step& s, Event on, std::uint64_t now_ns, std::uint64_t cost, const Facts& f) {
  const Rule* r = rule_for(m, s, on, now_ns, cost, f);
  if (r == nullptr) return false;
  // A row back to its own state leaves `since` alone, so repeats don't restart a hold, and reports
  // no change.
  if (r->to == s.state) {
    s.spent += cost;
    return false;
  }
  s = Step{r->to, now_ns, cost};
  return true;
}

std::uint64_t next_time(Machine m, const Step& s, const Facts& f) {
  std::uint64_t t = kNever;
  for (const Rule& r : kRules) {
    if (r.machine != m || r.from != s.state || r.on != Event::Time) continue;
    // While digits are typed, a held-back ALT sets no deadline.
    if (r.when == When::Since || r.when == When::SinceOrBehind ||
        (r.when == When::SinceNoDigits && !f.digits))
      t = std::min(t, s.since + r.ns);
  }
  return t;
}

}  // namespace zem::kb
