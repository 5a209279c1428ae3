/**
 * @file keyboard_rules.h
 * @brief The PC keyboard's rules as one state machine: every state, every
 * transition and the reason for it, in the table below.
 *
 * The keyboard (keyboard.h) is a handful of small machines. Each holds one
 * state, the moment it entered it and the time the program has spent in
 * its calls since (a poll's time: see kPollNs). A transition is taken on an
 * event (a call of the program, something typed, the time passing) when
 * its condition holds; the first row that matches wins, and an event no row
 * of the machine's state names changes nothing. The keyboard acts on the
 * changes (keyboard.cpp: what each new state does to the flags and the
 * queue); it decides none of them itself.
 *
 * The machines:
 *   - Read: is the program done with the key it read last? A change of the
 *     held keys typed after a key takes effect only then, so a key typed
 *     before ALT is never read "with ALT held" (typed order).
 *   - Watch: does the program poll the flags between its key tests? One
 *     that does not is not watching them: the changes before a key take
 *     effect without waiting to be seen, so the keys behind them come.
 *   - Unread: does the program poll the flags past keys it leaves waiting
 *     in the buffer? Then it waits for a change of the flags: the changes
 *     typed behind the keys come through (the flags follow the input).
 *   - StandIn: the ALT a terminal cannot report, held down for the key at
 *     the head of the buffer that came as Alt+key.
 *   - Tap: the lone ALT press and release of a terminal's F10.
 *   - Alone: an exact keyboard's ALT pressed alone, held back until it is
 *     known to be no chord the desktop takes (Alt+Tab), and an ALT let go
 *     that waits to be sure the focus stays.
 *
 * Times are in ns. The holds of the user's keys (kAltHoldNs, kAltAloneNs,
 * kLetGoNs) are clock time. The thresholds that measure the program are in
 * the time it spends in its calls, each counted as at least kPollNs (what
 * one costs on the headless console, whose clock moves only when the
 * program waits): a loop of polls reaches them on any machine, and a shift
 * poll the PC puts to sleep with keys left waiting (it found nothing to do)
 * reaches kPassByNs at once. Key tests count kPollNs each whatever they
 * waited (see kBlindNs).
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "zem/console/keyboard.h"  // kAltHoldNs, kAltAloneNs, kLetGoNs, kb::Step

namespace zem::kb {

/// The least time one call of the program counts for (see above).
inline constexpr std::uint64_t kPollNs = 10'000;
/// Key tests in a row with no shift poll after which the program is not
/// watching the flags (a program's own key test may make a few in a row).
/// A count, each test as kPollNs whatever it waited: a program that polls
/// sleeps in its key tests as long as one that does not, so time cannot
/// tell them apart.
inline constexpr std::uint64_t kBlindNs = 8 * kPollNs;
/// Shift polls with keys waiting unread for this long: the program is not
/// reading them. Well above the polls a program makes between two reads
/// (the library makes three: the one that ends a read, and two before the
/// next key test).
inline constexpr std::uint64_t kPassByNs = 16 * kPollNs;

/// The machines.
enum class Machine : std::uint8_t { Read, Watch, Unread, StandIn, Tap, Alone, kCount };

/// Every machine's states (declared in keyboard.h).
enum class State : std::uint8_t {
  // Read
  Done,         ///< done with the key read last
  JustRead,     ///< a key just read: the next shift poll belongs to its read
  JustReadAlt,  ///< as JustRead, and the key held a stand-in ALT, still down
  Ending,       ///< one shift poll since the read
  // Watch
  Watching,  ///< a shift poll since the last key test
  Testing,   ///< key tests with no shift poll between them
  Blind,     ///< key tests with no shift poll for kBlindNs
  // Unread
  Taking,    ///< no shift poll has found keys left waiting since the last read
  Passing,   ///< shift polls find keys left waiting
  PassedBy,  ///< shift polls have passed keys by for kPassByNs
  // StandIn (the key at the head of the buffer)
  NoAlt,       ///< the key holds no stand-in ALT
  AltUnseen,   ///< its ALT is down, no shift poll has seen it: the key waits
  AltRefused,  ///< as AltUnseen, and a key test has found the key waiting for that
  AltSeen,     ///< a shift poll has seen its ALT: the key is available
  // Tap
  NoTap,
  TapUnseen,  ///< the lone ALT is down, no shift poll has seen it
  TapSeen,    ///< a shift poll has seen it
  // Alone
  NoAlone,
  HeldBack,  ///< an ALT pressed alone is not yet down
  LetGo,     ///< a lone ALT, or ALT and keypad digits, let go: it counts once the focus stays
};

/// What happens.
enum class Event : std::uint8_t {
  KeyTest,     ///< the program tests for a key
  Poll,        ///< the program polls the shift flags (before it looks at them)
  Polled,      ///< the poll has looked at the flags
  Read,        ///< the program has read a key (the new head of the buffer follows)
  ReadWait,    ///< a blocking read waits (or begins): done with the key before
  Head,        ///< a key comes to the head of the buffer
  TapTyped,    ///< a terminal's lone ALT takes effect
  Pressed,     ///< a key is pressed or typed (any key)
  Chord,       ///< a key that makes ALT a chord (not a lock key, not keypad digits)
  AltPressed,  ///< an exact keyboard's ALT pressed with no ALT held
  AltLetGo,    ///< the ALT held back let go, or the last ALT held (see When::Digits)
  Told,        ///< the held keys told outright, the held-back ALT's side among them
  FocusLost,   ///< every key came up, none let go by the user
  Time,        ///< the clock moved (settle)
  Discard,     ///< start-up: everything typed is forgotten
};

/// When a transition is taken (besides its event).
enum class When : std::uint8_t {
  Always,
  KeysWaiting,    ///< keys are in the buffer
  HeadAlt,        ///< the key that came to the head holds a stand-in ALT
  ReadAlt,        ///< the key read held a stand-in ALT still down
  DoneReading,    ///< the program is done with the key it read last (Read is Done)
  Behind,         ///< more was typed behind the key at the head: its ALT was let go
  AfterTap,       ///< the key read was typed after the lone ALT
  Spent,          ///< the program has spent `ns` in its calls in this state (with this one)
  Since,          ///< `ns` have passed since the state was entered
  SinceOrBehind,  ///< Since, or Behind
  SinceNoDigits,  ///< Since, and no keypad digits are being typed with ALT
  Digits,         ///< keypad digits typed with ALT made a character (its code is not 0)
};

/// One transition, with the reason for it.
struct Rule {
  Machine machine;
  State from;
  Event on;
  When when;
  std::uint64_t ns;
  State to;
  const char* why;
};

// clang-format off
/// The table. A row whose `to` is its `from` keeps the state (and, with
/// Spent, counts the call's time).
inline constexpr Rule kRules[] = {
  // ---- Read: typed order ----------------------------------------------------------------------
  {Machine::Read, State::Done, Event::Read, When::ReadAlt, 0, State::JustReadAlt,
   "its stand-in ALT goes up as a real ALT let go after the key would: once the poll that ends "
   "the read has seen it, so the key counts as read with ALT held"},
  {Machine::Read, State::Done, Event::Read, When::Always, 0, State::JustRead,
   "a key read: the program is to be done with it before the changes typed after it come"},
  {Machine::Read, State::JustRead, Event::Polled, When::Always, 0, State::Ending,
   "the poll right after a read belongs to the read: the program takes the flags the key came "
   "with"},
  {Machine::Read, State::JustReadAlt, Event::Polled, When::Always, 0, State::Ending,
   "that poll has seen the key's ALT: it goes up"},
  {Machine::Read, State::Ending, Event::Poll, When::Always, 0, State::Done,
   "a second poll: the program has moved on"},
  {Machine::Read, State::JustRead, Event::KeyTest, When::Always, 0, State::Done,
   "a test for the next key: done with the last"},
  {Machine::Read, State::JustReadAlt, Event::KeyTest, When::Always, 0, State::Done,
   "a test for the next key: done with the last, its ALT goes up unseen"},
  {Machine::Read, State::Ending, Event::KeyTest, When::Always, 0, State::Done,
   "a test for the next key: done with the last"},
  {Machine::Read, State::JustRead, Event::ReadWait, When::Always, 0, State::Done,
   "waiting for the next key: done with the last"},
  {Machine::Read, State::JustReadAlt, Event::ReadWait, When::Always, 0, State::Done,
   "waiting for the next key: done with the last, its ALT goes up unseen"},
  {Machine::Read, State::Ending, Event::ReadWait, When::Always, 0, State::Done,
   "waiting for the next key: done with the last"},
  {Machine::Read, State::JustRead, Event::Discard, When::Always, 0, State::Done, "start-up: what was typed before is forgotten"},
  {Machine::Read, State::JustReadAlt, Event::Discard, When::Always, 0, State::Done, "start-up: what was typed before is forgotten"},
  {Machine::Read, State::Ending, Event::Discard, When::Always, 0, State::Done, "start-up: what was typed before is forgotten"},

  // ---- Watch: polls that watch the flags, tests that do not ----------------------------------
  {Machine::Watch, State::Testing, Event::Poll, When::Always, 0, State::Watching,
   "a shift poll: the program watches the flags"},
  {Machine::Watch, State::Blind, Event::Poll, When::Always, 0, State::Watching,
   "a shift poll: the program watches the flags again"},
  {Machine::Watch, State::Watching, Event::KeyTest, When::Always, 0, State::Testing,
   "a key test after a poll: the program's own key wait may make a few"},
  {Machine::Watch, State::Testing, Event::KeyTest, When::Spent, kBlindNs, State::Blind,
   "key tests went on with no poll: the program is not watching the flags, so a change waits for "
   "no poll to see it and the keys behind it come"},
  {Machine::Watch, State::Testing, Event::KeyTest, When::Always, 0, State::Testing,
   "more key tests, counted"},
  {Machine::Watch, State::Testing, Event::Discard, When::Always, 0, State::Watching, "start-up: what was typed before is forgotten"},
  {Machine::Watch, State::Blind, Event::Discard, When::Always, 0, State::Watching, "start-up: what was typed before is forgotten"},

  // ---- Unread: polls past keys left waiting -------------------------------------------------
  {Machine::Unread, State::Taking, Event::Poll, When::KeysWaiting, 0, State::Passing,
   "a poll with keys waiting: the program may be about to read them"},
  {Machine::Unread, State::Passing, Event::Poll, When::Spent, kPassByNs, State::PassedBy,
   "polls went on past the keys: the program waits for a change of the flags, not for keys, so "
   "the changes typed behind the keys come through, one per poll, the keys keep their order"},
  {Machine::Unread, State::Passing, Event::Poll, When::KeysWaiting, 0, State::Passing,
   "more polls past the keys, counted"},
  {Machine::Unread, State::Passing, Event::Read, When::Always, 0, State::Taking,
   "a key read: the program reads the keys"},
  {Machine::Unread, State::PassedBy, Event::Read, When::Always, 0, State::Taking,
   "a key read: the program reads the keys"},
  {Machine::Unread, State::Passing, Event::Discard, When::Always, 0, State::Taking, "start-up: what was typed before is forgotten"},
  {Machine::Unread, State::PassedBy, Event::Discard, When::Always, 0, State::Taking, "start-up: what was typed before is forgotten"},

  // ---- StandIn: a terminal's Alt+key ----------------------------------------------------------
  {Machine::StandIn, State::NoAlt, Event::Head, When::HeadAlt, 0, State::AltUnseen,
   "an Alt+key from a terminal that cannot report ALT: ALT goes down before the key, so the "
   "key waits for a shift poll to see ALT (an option bar opens on ALT alone)"},
  {Machine::StandIn, State::AltUnseen, Event::Head, When::HeadAlt, 0, State::AltUnseen,
   "the next key holds ALT too"},
  {Machine::StandIn, State::AltUnseen, Event::Head, When::Always, 0, State::NoAlt,
   "the next key holds no ALT"},
  {Machine::StandIn, State::AltRefused, Event::Head, When::HeadAlt, 0, State::AltUnseen,
   "the next key holds ALT too"},
  {Machine::StandIn, State::AltRefused, Event::Head, When::Always, 0, State::NoAlt,
   "the next key holds no ALT"},
  {Machine::StandIn, State::AltSeen, Event::Head, When::HeadAlt, 0, State::AltUnseen,
   "the next key holds ALT too"},
  {Machine::StandIn, State::AltSeen, Event::Head, When::Always, 0, State::NoAlt,
   "the next key holds no ALT"},
  {Machine::StandIn, State::AltUnseen, Event::Polled, When::DoneReading, 0, State::AltSeen,
   "a shift poll saw ALT held: the key is available (a poll that still belongs to the key read "
   "before shows no ALT: that key was typed before ALT went down)"},
  {Machine::StandIn, State::AltRefused, Event::Polled, When::DoneReading, 0, State::AltSeen,
   "a shift poll saw ALT held: the key is available"},
  {Machine::StandIn, State::AltUnseen, Event::KeyTest, When::Always, 0, State::AltRefused,
   "a key test found the key waiting for a poll to see its ALT"},
  {Machine::StandIn, State::AltRefused, Event::Time, When::SinceOrBehind, kAltHoldNs, State::NoAlt,
   "key tests went on for the hold time with no poll: the program is not watching ALT, the key "
   "comes on its own; at once when more was typed behind it (its ALT was let go then)"},
  {Machine::StandIn, State::AltSeen, Event::Time, When::SinceOrBehind, kAltHoldNs, State::NoAlt,
   "ALT was seen held for the hold time, or let go when the keys behind came: it goes up, the "
   "key stays in the buffer"},
  {Machine::StandIn, State::AltUnseen, Event::Discard, When::Always, 0, State::NoAlt, "start-up: what was typed before is forgotten"},
  {Machine::StandIn, State::AltRefused, Event::Discard, When::Always, 0, State::NoAlt, "start-up: what was typed before is forgotten"},
  {Machine::StandIn, State::AltSeen, Event::Discard, When::Always, 0, State::NoAlt, "start-up: what was typed before is forgotten"},

  // ---- Tap: a terminal's lone ALT (F10) ---------------------------------------------------------
  {Machine::Tap, State::NoTap, Event::TapTyped, When::Always, 0, State::TapUnseen,
   "F10 where it stands for ALT: a lone ALT press and release, down until a poll has seen it"},
  {Machine::Tap, State::TapUnseen, Event::TapTyped, When::Always, 0, State::TapUnseen,
   "another: the same lone ALT"},
  {Machine::Tap, State::TapSeen, Event::TapTyped, When::Always, 0, State::TapUnseen,
   "another: down until a poll has seen it"},
  {Machine::Tap, State::TapUnseen, Event::Polled, When::Always, 0, State::TapSeen,
   "a poll saw it: the option bar opens"},
  {Machine::Tap, State::TapSeen, Event::Time, When::Since, kAltHoldNs, State::NoTap,
   "seen and held for the hold time: let go"},
  {Machine::Tap, State::TapSeen, Event::Read, When::Always, 0, State::NoTap,
   "a key read once the lone ALT was seen: the user moved on"},
  {Machine::Tap, State::TapUnseen, Event::Read, When::AfterTap, 0, State::NoTap,
   "a key typed after it read: the lone ALT is past (no poll saw it)"},
  {Machine::Tap, State::TapUnseen, Event::Discard, When::Always, 0, State::NoTap, "start-up: what was typed before is forgotten"},
  {Machine::Tap, State::TapSeen, Event::Discard, When::Always, 0, State::NoTap, "start-up: what was typed before is forgotten"},

  // ---- Alone: an exact keyboard's lone ALT ------------------------------------------------------
  {Machine::Alone, State::NoAlone, Event::AltPressed, When::Always, 0, State::HeldBack,
   "ALT pressed alone is held back: it may start a chord the desktop takes (Alt+Tab), or ALT "
   "and keypad digits"},
  {Machine::Alone, State::HeldBack, Event::Chord, When::Always, 0, State::NoAlone,
   "ALT with another key: it went down before that key"},
  {Machine::Alone, State::HeldBack, Event::Time, When::SinceNoDigits, kAltAloneNs, State::NoAlone,
   "held alone that long: ALT is held, as on the PC (unless keypad digits are typed with it)"},
  {Machine::Alone, State::HeldBack, Event::AltLetGo, When::Always, 0, State::LetGo,
   "a lone ALT pressed and released (or ALT and keypad digits): it counts once kLetGoNs pass "
   "with no focus loss"},
  {Machine::Alone, State::NoAlone, Event::AltLetGo, When::Digits, 0, State::LetGo,
   "ALT held and keypad digits, let go: their character, once kLetGoNs pass with no focus loss"},
  {Machine::Alone, State::LetGo, Event::Time, When::Since, kLetGoNs, State::NoAlone,
   "no focus loss followed: the user let ALT go, it counts now"},
  {Machine::Alone, State::LetGo, Event::Pressed, When::Always, 0, State::NoAlone,
   "a key after it: the user let ALT go, it counts before that key"},
  {Machine::Alone, State::HeldBack, Event::Told, When::Always, 0, State::NoAlone,
   "the held keys told outright: ALT is down or up as told"},
  {Machine::Alone, State::HeldBack, Event::FocusLost, When::Always, 0, State::NoAlone,
   "the focus went first: the ALT never was (Alt+Tab leaves the program as it was; digits typed "
   "with it type nothing)"},
  {Machine::Alone, State::LetGo, Event::FocusLost, When::Always, 0, State::NoAlone,
   "the window system let ALT go as it took the focus: none of the user's"},
};
// clang-format on

/// What the conditions of the rows look at.
struct Facts {
  bool keys_waiting = false;
  bool head_alt = false;
  bool read_alt = false;
  bool done_reading = false;
  bool behind = false;
  bool after_tap = false;
  bool digits = false;       ///< keypad digits are being typed with ALT
  bool digits_code = false;  ///< and their code is not 0
};

/// The row that `on` takes from `s` (nullptr: none). `cost`: the call's
/// time (at least kPollNs for the program's calls).
const Rule* rule_for(Machine m, const Step& s, Event on, std::uint64_t now_ns, std::uint64_t cost,
                     const Facts& f);

/// Takes the transition that `on` calls for: true when the state changed.
bool step(Machine m, Step& s, Event on, std::uint64_t now_ns, std::uint64_t cost, const Facts& f);

/// The next moment a Time event may change `s` (UINT64_MAX: none).
std::uint64_t next_time(Machine m, const Step& s, const Facts& f);

}  // namespace zem::kb
