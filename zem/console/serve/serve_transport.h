// The served console's program side: the transport of ZEM_CONSOLE=serve.
//
// zem-serve starts each program with one end of a socketpair as the file
// descriptor named by ZEM_SERVE_FD. Over it the program sends its frames
// (a full screen, then the cells that changed) and receives the browser's
// key events; when it closes, the user has gone. See protocol.md.
#pragma once

#include <cstddef>

namespace zem {

class Transport;

// The transport of ZEM_SERVE_FD, or nullptr with a one-line reason in
// `error` when the variable is missing or names no socket.
Transport* serve_transport_create(char* error, std::size_t error_size);

}  // namespace zem
