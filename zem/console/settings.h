// The environment settings of the console layer, checked when they are
// read: a value that is not one the setting takes ends the program with a
// one-line message on the standard error and status 1, so that a mistyped
// setting is seen at once instead of quietly meaning something else. An
// unset or empty setting means its default.
#pragma once

#include <cstdint>

namespace zem {

// Ends the program: "zem: NAME=VALUE: WHY" on the standard error, status 1.
[[noreturn]] void setting_refused(const char* name, const char* value, const char* why);

// A setting that is a whole decimal number from lo to hi; `def` when unset
// or empty. A sign, a fraction, trailing characters or a value out of the
// range are refused.
std::uint64_t setting_number(const char* name, std::uint64_t def, std::uint64_t lo,
                             std::uint64_t hi);

// An on/off setting: unset, empty or "0" is off, "1" is on; anything else
// is refused.
bool setting_switch(const char* name);

// A setting that takes one of `values` (a list ending with nullptr); the
// index of the one given, or -1 when unset or empty. Anything else is
// refused.
int setting_choice(const char* name, const char* const* values);

// Checks every setting of every back end, whatever back end runs: called
// once, when the program's console is chosen.
void settings_check();

}  // namespace zem
