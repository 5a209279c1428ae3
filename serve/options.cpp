// zem-serve's command line.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "serve/server.h"

namespace zem::serve {

const char* const kUsage =
    "usage: zem-serve [--listen ADDR:PORT] [--max-sessions N] [--idle-minutes M]\n"
    "                 [--start-seconds S] [--resume-minutes M] [--origin URL]...\n"
    "                 [--token-file FILE] [--trust-proxy ADDR] [--instance ID]\n"
    "                 [--texts FILE] [--no-pid-namespace] [--no-deflate]\n"
    "                 [--] PROGRAM [ARGS...]\n"
    "Serves PROGRAM (a zem program) to web browsers, one process of it per\n"
    "browser session. The address to open is the first line on the standard error.\n"
    "  --listen ADDR:PORT   where to listen (default 127.0.0.1:8437; [::1]:PORT for\n"
    "                       IPv6; port 0 picks a free one). Not encrypted: put a TLS\n"
    "                       reverse proxy in front for anything but this machine.\n"
    "  --max-sessions N     sessions at once (default 32)\n"
    "  --idle-minutes M     end a session after M minutes without a key (default 30;\n"
    "                       0: never; fractions allowed)\n"
    "  --start-seconds S    end a session whose program shows no screen within S\n"
    "                       seconds (default 10)\n"
    "  --resume-minutes M   keep a session's program M minutes for its page to come\n"
    "                       back after a reload or a lost connection (default 5;\n"
    "                       0: end it at once; fractions allowed)\n"
    "  --origin URL         also accept WebSockets from this origin (a reverse\n"
    "                       proxy's https://host), besides the address itself\n"
    "  --token-file FILE    the token, from the first line of FILE (else from\n"
    "                       ZEM_SERVE_TOKEN, else a random one): instances behind\n"
    "                       one proxy share it\n"
    "  --trust-proxy ADDR   the reverse proxy's address: X-Forwarded-Host and -Proto\n"
    "                       are taken from it alone; with no token given, its\n"
    "                       requests need none (the proxy authenticates)\n"
    "  --instance ID        this instance's id behind a proxy (a-z, 0-9, -): a new\n"
    "                       page is sent on to /i/ID/, a full instance answers 503\n"
    "  --texts FILE         the program's own texts (its menus, labels, help: the\n"
    "                       same for every user; at most 4096 bytes), which every\n"
    "                       page gets with its load and its stream starts with;\n"
    "                       public: anyone who may load the page can read them\n"
    "  --no-pid-namespace   run each session's program without a PID namespace\n"
    "  --no-deflate         send the screen uncompressed, saving the processor and\n"
    "                       memory compression takes per session\n";

namespace {

bool take_value(int argc, char** argv, int& i, const char* name, std::string& value) {
  std::size_t n = std::strlen(name);
  const char* a = argv[i];
  if (std::strncmp(a, name, n) != 0) return false;
  if (a[n] == '=') {
    value = a + n + 1;
    return true;
  }
  if (a[n] != 0) return false;
  if (i + 1 >= argc || std::strcmp(argv[i + 1], "--") == 0) {
    value.clear();
    value.push_back('\0');  // marks "missing"
    return true;
  }
  value = argv[++i];
  return true;
}

// An origin as a browser sends it: scheme://host[:port], in lower case.
bool origin_url(std::string& v) {
  while (!v.empty() && v.back() == '/') v.pop_back();
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t sep = v.find("://");
  if (sep == std::string::npos || sep == 0 || sep + 3 >= v.size()) return false;
  std::string scheme = v.substr(0, sep), rest = v.substr(sep + 3);
  if (scheme != "http" && scheme != "https") return false;
  return rest.find_first_of("/?#@ ") == std::string::npos;
}

bool instance_id(const std::string& v) {
  if (v.empty() || v.size() > 32) return false;
  for (char c : v)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

bool number(const std::string& s, double lo, double hi, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || end == s.c_str() || *end != 0 || !std::isfinite(v) || v < lo || v > hi)
    return false;
  out = v;
  return true;
}

}  // namespace

bool parse_options(int argc, char** argv, Options& opt, std::string& error, bool& help) {
  help = false;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i], v;
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "-h" || a == "--help") {
      help = true;
      return true;
    }
    if (a.empty() || a[0] != '-') break;
    auto missing = [&] { return v.size() == 1 && v[0] == '\0'; };
    if (take_value(argc, argv, i, "--listen", v)) {
      if (missing() || v.empty()) return error = "--listen needs ADDR:PORT", false;
      opt.listen = v;
    } else if (take_value(argc, argv, i, "--max-sessions", v)) {
      double n = 0;
      if (missing() || !number(v, 1, 100000, n) || n != std::floor(n))
        return error = "--max-sessions needs a whole number from 1 to 100000", false;
      opt.max_sessions = static_cast<int>(n);
    } else if (take_value(argc, argv, i, "--idle-minutes", v)) {
      double m = 0;
      if (missing() || !number(v, 0, 1e6, m))
        return error = "--idle-minutes needs a number of minutes (0: no limit)", false;
      opt.idle_minutes = m;
    } else if (a == "--no-deflate") {
      opt.deflate = false;
    } else if (take_value(argc, argv, i, "--start-seconds", v)) {
      double s = 0;
      if (missing() || !number(v, 0.1, 3600, s))
        return error = "--start-seconds needs a number of seconds from 0.1 to 3600", false;
      opt.start_seconds = s;
    } else if (take_value(argc, argv, i, "--resume-minutes", v)) {
      double m = 0;
      if (missing() || !number(v, 0, 1e6, m))
        return error = "--resume-minutes needs a number of minutes (0: end at once)", false;
      opt.resume_minutes = m;
    } else if (take_value(argc, argv, i, "--origin", v)) {
      if (missing() || !origin_url(v))
        return error = "--origin needs a URL such as https://host or http://host:port", false;
      opt.origins.push_back(v);
    } else if (take_value(argc, argv, i, "--token-file", v)) {
      if (missing() || v.empty()) return error = "--token-file needs a FILE", false;
      opt.token_file = v;
    } else if (take_value(argc, argv, i, "--trust-proxy", v)) {
      if (missing() || v.empty()) return error = "--trust-proxy needs the proxy's address", false;
      opt.trust_proxy = v;
    } else if (take_value(argc, argv, i, "--instance", v)) {
      if (missing() || !instance_id(v))
        return error = "--instance needs an ID of 1 to 32 of a-z, 0-9 and -", false;
      opt.instance = v;
    } else if (take_value(argc, argv, i, "--texts", v)) {
      if (missing() || v.empty()) return error = "--texts needs a FILE", false;
      opt.texts_file = v;
    } else if (a == "--no-pid-namespace") {
      opt.pid_namespace = false;
    } else {
      return error = "unknown option " + a, false;
    }
  }
  for (; i < argc; ++i) opt.program.push_back(argv[i]);
  if (opt.program.empty()) return error = "no PROGRAM given", false;
  return true;
}

}  // namespace zem::serve
