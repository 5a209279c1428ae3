// The choice of back end: ZEM_CONSOLE names it (terminal, headless, window,
// serve); ZEM_HEADLESS=1 is the same as ZEM_CONSOLE=headless (0 or empty:
// off); without either, the terminal. A name that is not a back end, a back
// end that cannot run here, or any setting that is not one its back end
// takes, ends the program with a one-line error and status 1.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zem/console/console.h"
#include "zem/console/headless/env.h"
#include "zem/console/pc.h"
#include "zem/console/settings.h"
#include "zem/console/terminal/terminal.h"

namespace zem {

// The serve back end's transport, when it is built into the library (it
// defines this function); nullptr with a reason when it cannot run.
#if ZEM_HAVE_SERVE
Transport* serve_transport_create(char* error, std::size_t error_size);
#endif

namespace {

Console* g_default = nullptr;

[[noreturn]] void refuse(const char* what) {
  std::fprintf(stderr, "zem: %s\n", what);
  std::exit(1);
}

// A back end built as a module: lib<name>.so from ZEM_MODULE_DIR, beside
// the program, from zem's own directory of the install, or on the library
// path.
Transport* module_transport(const char* name) {
  std::string file = std::string("lib") + name + ".so";
  std::string tried;
  void* handle = nullptr;
  auto attempt = [&](const std::string& path) {
    if (handle != nullptr) return;
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      if (!tried.empty()) tried += "; ";
      tried += dlerror();
    }
  };
  if (const char* dir = std::getenv("ZEM_MODULE_DIR"); dir != nullptr && *dir != 0)
    attempt(std::string(dir) + "/" + file);
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = 0;
    if (char* slash = std::strrchr(exe, '/')) {
      *slash = 0;
      attempt(std::string(exe) + "/" + file);
    }
  }
#ifdef ZEM_MODULE_INSTALL_DIR
  attempt(std::string(ZEM_MODULE_INSTALL_DIR) + "/" + file);
#endif
  attempt(file);
  if (handle == nullptr) refuse(("cannot load " + file + ": " + tried).c_str());
  auto factory = reinterpret_cast<TransportFactory>(dlsym(handle, kTransportFactoryName));
  if (factory == nullptr) refuse((file + " is not a zem back end").c_str());
  char error[256] = "";
  Transport* t = factory(kTransportAbi, error, sizeof error);
  if (t == nullptr)
    refuse((std::string(name) + ": " + (*error ? error : "cannot run here")).c_str());
  return t;
}

Console* headless_console() {
  // The files of the run must be writable before the program runs: a dump
  // that cannot be written at the end is found out now, not after the run.
  // They are emptied at once, so that no earlier run's dump is taken for
  // this one's.
  for (const char* name : {"ZEM_SCREEN_OUT", "ZEM_STDOUT_OUT"}) {
    const char* out = std::getenv(name);
    if (out == nullptr || *out == 0) continue;
    int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) setting_refused(name, out, std::strerror(errno));
    close(fd);
  }
  auto* con = new EnvHeadlessConsole(HeadlessOptions{});
  const char* keys = std::getenv("ZEM_KEYS");
  std::string error;
  if (keys != nullptr && !con->script_from_setting(keys, &error))
    setting_refused("ZEM_KEYS", keys, error.c_str());
  // A program that returns from main, or calls the C library's exit, ends
  // past the console: its files are written on the way out too.
  static EnvHeadlessConsole* g_env = nullptr;
  g_env = con;
  std::atexit([] { g_env->ended_past_console(); });
  return con;
}

// A PC over a transport of a back end outside the core (window, serve):
// formatted output lands on its screen.
Console* transport_console(Transport* t) { return new Pc(t, PcOptions{}); }

Console* terminal_console() {
  Console* c = terminal_console_create();
  if (c == nullptr) refuse("no terminal: run the program in a terminal, or set ZEM_HEADLESS=1");
  return c;
}

Console* window_console() { return transport_console(module_transport("zem_window")); }

Console* serve_console() {
#if ZEM_HAVE_SERVE
  char error[256] = "";
  Transport* t = serve_transport_create(error, sizeof error);
  if (t == nullptr) refuse((std::string("serve: ") + (*error ? error : "cannot run here")).c_str());
  return transport_console(t);
#else
  refuse("ZEM_CONSOLE=serve: not built into this zem");
#endif
}

// The back ends by the name ZEM_CONSOLE gives them. Each makes its console
// or ends the program with a one-line reason.
struct BackEnd {
  const char* name;
  Console* (*create)();
};
constexpr BackEnd kBackEnds[] = {
    {"terminal", terminal_console},
    {"headless", headless_console},
    {"window", window_console},
    {"serve", serve_console},
};

}  // namespace

Console& default_console() {
  if (g_default != nullptr) return *g_default;
  settings_check();
  const char* name = std::getenv("ZEM_CONSOLE");
  if ((name == nullptr || *name == 0) && setting_switch("ZEM_HEADLESS")) name = "headless";
  if (name == nullptr || *name == 0) name = "terminal";
  for (const BackEnd& b : kBackEnds) {
    if (std::strcmp(name, b.name) != 0) continue;
    g_default = b.create();
    return *g_default;
  }
  std::string names;
  constexpr std::size_t kCount = sizeof kBackEnds / sizeof kBackEnds[0];
  for (std::size_t i = 0; i < kCount; ++i)
    names += std::string(i == 0 ? "" : i + 1 == kCount ? " or " : ", ") + kBackEnds[i].name;
  refuse((std::string("ZEM_CONSOLE=") + name + ": no such console (" + names + ")").c_str());
}

}  // namespace zem
