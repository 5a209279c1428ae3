// The window module's entry: the factory the library looks up after dlopen.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zem/console/window/window_transport.h"

// Refuses a caller built for another interface number before touching anything else, then opens a
// window transport with the scale taken from the environment and releases it to the caller; each
// failure returns null with its reason.
extern "C" __attribute__((visibility("default"))) zem::Transport* zem_transport_create(
    int abi, char* error, std::size_t error_size) {
  auto fail = [&](const std::string& why) -> zem::Transport* {
    // The reason is cut to fit the caller's buffer, terminator included.
    if (error && error_size) std::snprintf(error, error_size, "%s", why.c_str());
    return nullptr;
  };
  if (abi != zem::kTransportAbi) return fail("the window module belongs to another version of zem");
  zem::window::WindowOptions opt;
  if (const char* s = std::getenv("ZEM_WINDOW_SCALE"); s && *s) opt.scale = std::atoi(s);
  std::string why;
  auto t = zem::window::WindowTransport::open(opt, &why);
  if (!t) return fail(why);
  return t.release();
}
