// Library core, internal: direct slot access and formatted output.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace zem {

// The control table. Library code may reach a slot directly by number
// (valid numbers only); applications go through get/set/getb/setb.
struct ControlTable {
  std::int16_t words[80];  // word slots 0..79
  std::int8_t bytes[10];   // byte slots 80..89
};
ControlTable& core_table();

inline std::int16_t& core_w(int n) { return core_table().words[n]; }
inline std::int8_t& core_b(int n) { return core_table().bytes[n - 80]; }

// 16-bit and 8-bit conversions shared by the writer and the key reader.
inline std::int16_t core_word(int v) { return static_cast<std::int16_t>(v); }
inline int core_sext8(int byte) { return static_cast<std::int8_t>(byte); }
inline unsigned core_u16(int v) { return static_cast<std::uint16_t>(v); }

// printf-style output to the standard output through the console.
void core_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void core_vprintf(const char* fmt, std::va_list ap);
// The bell: character 7 to the standard output.
void core_bell();

// Waits for one key with the unechoed DOS read and returns its character.
// A key without a character is taken whole (its 0 and its scan code), so
// no half of it is left for the next read or key-available test: 0.
int core_dos_key();

// Ends the program through the console with the status.
[[noreturn]] void core_exit(int status);

// What the layers above the core set up in zem_initalize, which runs the
// start-up in its order. Each layer sets its entry from its own source file
// (when that file is linked at all, its state is there to set up), so that
// the core reaches up to none of them.
struct StartHooks {
  void (*keys)() = nullptr;                         // the reader started, no playback, bar shut
  void (*screen)(std::uint16_t segment) = nullptr;  // writing into `segment`, from its first cell
  void (*options)() = nullptr;                      // no option declared, none running
};
StartHooks& core_start_hooks();

}  // namespace zem
