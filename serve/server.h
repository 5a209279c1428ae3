// zem-serve: a zem program in the browser, one process per browser session.
//
// The server answers HTTP on one address: the page (with the right token)
// and the WebSocket of a session (with the token and a matching Origin).
// Each session runs its own process of the program, in a PID namespace of
// its own where the machine allows it (else in a session and process group
// of its own), connected by a socketpair over which the program's console
// sends its frames and gets the browser's key events (see
// zem/console/serve/protocol.md). The server keeps a copy of each
// program's screen and of what its page has been sent, so it sends the page
// only what changed, however slowly the page reads, with bounded memory.
//
// Behind a reverse proxy (nginx in front of several instances): a full
// instance answers 503 to a new page or WebSocket, so the proxy tries the
// next; an instance with an id (--instance) sends a new page on to
// /i/ID/, so that the page's WebSocket, and its reload, reach it again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zem::serve {

struct Options {
  std::string listen = "127.0.0.1:8437";  // HOST:PORT or [V6]:PORT; port 0 picks one
  int max_sessions = 32;
  double idle_minutes = 30;          // no input for so long ends the session
  double resume_minutes = 5;         // a program waits so long for its page to come back
  double start_seconds = 10;         // no first screen within so long ends it
  std::vector<std::string> origins;  // further Origins allowed for the WebSocket (lower case)
  std::string token_file;            // the token, shared by instances (else ZEM_SERVE_TOKEN)
  std::string trust_proxy;           // the proxy's address: X-Forwarded-* taken from it alone
  std::string instance;              // a non-secret id that routes a page to this instance
  std::string texts_file;            // the program's texts, for the pages' streams to start with
  bool deflate = true;               // permessage-deflate with browsers that offer it
  bool pid_namespace = true;         // a PID namespace per session where the machine allows
  std::vector<std::string> program;  // PROGRAM ARGS...
};

// Parses the command line; false with a message in `error` when it is
// wrong. `help` set when --help was asked.
bool parse_options(int argc, char** argv, Options& opt, std::string& error, bool& help);
extern const char* const kUsage;

// Serves until SIGINT or SIGTERM, then ends every session. The address to
// open is the first line written to the standard error. Returns the exit
// status (0, or 1 when the program, the token or the address is not usable).
int run(const Options& opt);

}  // namespace zem::serve
