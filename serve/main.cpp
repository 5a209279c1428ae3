// zem-serve: serves a zem program to web browsers.
#include <cstdio>
#include <string>

#include "serve/server.h"

// Parses the command line into options for run, whose result becomes the exit status.
int main(int argc, char** argv) {
  zem::serve::Options opt;
  std::string error;
  bool help = false;
  if (!zem::serve::parse_options(argc, argv, opt, error, help)) {
    std::fprintf(stderr, "zem-serve: %s\n%s", error.c_str(), zem::serve::kUsage);
    return 2;
  }
  // Requested usage counts as success, so it goes to stdout with status 0.
  if (help) {
    std::fputs(zem::serve::kUsage, stdout);
    return 0;
  }
  return zem::serve::run(opt);
}
