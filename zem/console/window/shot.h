// Print Screen in the window: the screen saved as a picture (the pixel
// renderer's at scale 1) and as text (UTF-8, one line a row), in files
// named by the local time, zem-YYYYMMDD-HHMMSS, then -2, -3 ... for more
// in the same second. No SDL call, so it is tested without a display.
#pragma once

#include <ctime>
#include <string>

#include "zem/console/pixels/pixels.h"

namespace zem::window {

// The folder shots go to: ZEM_SHOT_DIR when set and not empty, else the
// current folder.
std::string shot_dir();

// Saves `s` drawn in phase `p` as DIR/NAME.png and DIR/NAME.txt, NAME from
// `when` (local time) and the first suffix whose files do not exist yet.
// Returns the path without its extension, or "" with the reason in `error`.
std::string save_shot(const Screen& s, Phase p, const std::string& dir, std::time_t when,
                      std::string* error);

// The screen as text: 25 lines of 80 glyphs, each ended by a line feed.
std::string screen_text(const Screen& s);

}  // namespace zem::window
