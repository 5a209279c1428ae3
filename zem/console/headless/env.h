// The headless console of ZEM_HEADLESS (chosen in zem/console/select.cpp):
// a HeadlessConsole that writes its files and ends the process.
#pragma once

#include <string>

#include "zem/console/headless/headless.h"

namespace zem {

/// The headless console of ZEM_HEADLESS: on exit and at the end of its
/// script it writes the screen dump to ZEM_SCREEN_OUT (when set) and ends
/// the process (status 0 at the end of the script).
class EnvHeadlessConsole : public HeadlessConsole {
 public:
  /// The largest key-script file taken, in bytes (1 MiB).
  static constexpr long kMaxScriptBytes = 1L << 20;

  using HeadlessConsole::HeadlessConsole;
  /// Writes the dump (when ZEM_SCREEN_OUT is set) and ends the process.
  [[noreturn]] void exit(int status) override;
  /// A ZEM_KEYS value: the notation itself, or `@path` for a file holding it
  /// (a regular file of at most kMaxScriptBytes). False, with the reason in
  /// `error`, for a malformed script or a file that is none of these.
  bool script_from_setting(const char* setting, std::string* error);
  /// The program ended past the console (a return from main, the C
  /// library's exit): writes the dump, its end `end return`, and the
  /// output file, when they are asked for.
  void ended_past_console();

 protected:
  /// Writes the dump (when ZEM_SCREEN_OUT is set) and ends the process
  /// with status 0.
  [[noreturn]] void end_of_script() override;

 private:
  void write_dump(const char* end) const;
  void write_files(const char* end) const;  // the dump and ZEM_STDOUT_OUT
};

}  // namespace zem
