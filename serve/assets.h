// The page zem-serve serves, built into the program (serve/embed.cmake).
#pragma once

#include <cstddef>

namespace zem::serve {

// page.html with page.js inside; "@NONCE@" stands for the nonce of each answer.
extern const unsigned char kPage[];
extern const std::size_t kPageSize;

}  // namespace zem::serve
