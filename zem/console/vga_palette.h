// The 16 colours of the PC text attribute as the VGA draws them, in PC
// colour order (bit 0 blue, 1 green, 2 red, 3 intensity), as 0xRRGGBB.
// Colour 6 is brown, not dark yellow.
#pragma once

#include <cstdint>

namespace zem {

inline constexpr std::uint32_t kVgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

}  // namespace zem
