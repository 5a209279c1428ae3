// The page zem-serve serves, built into the program (serve/embed.cmake).
#pragma once

#include <cstddef>

namespace zem::serve {

// page.html with page.js inside; "@PROGRAM@" stands for the program's name.
extern const unsigned char kPage[];
extern const std::size_t kPageSize;
// Its Content-Security-Policy: its inline script and style allowed by their hashes.
extern const char kPagePolicy[];

}  // namespace zem::serve
