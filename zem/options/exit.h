// The options' part of the ALT X exit path: the one place where the key
// reader (zem/keys/), below the options, reaches back up to them.
#pragma once

namespace zem {

// Leaves the running option and its group (their leave functions), clears
// the screen to C_DOS, calls the exit function and ends the program with
// status 0.
[[noreturn]] void opt_exit_program();

}  // namespace zem
