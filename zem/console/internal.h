// Console layer, internal: what the library above the console may ask of it
// beyond the public interface.
#pragma once

#include <cstdint>

namespace zem {

// Counts the changes of the active console (set_console). Whatever the
// library keeps of the active console's memory (the screen writer's video
// buffer) holds while the count stays the same: a console made where a
// replaced one lived has the same address, not the same memory.
std::uint32_t console_changes();

}  // namespace zem
