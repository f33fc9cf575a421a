// Started by the updater tests: writes the arguments that own_arguments()
// reads, one UTF-8 line each, to the file named by VIDLOOM_PROBE_OUTPUT, or
// the error's text on the first line after "error: ".
#include <cstdio>
#include <cstdlib>

#include "updater/own_arguments.hpp"

int wmain() {
  const wchar_t* output = _wgetenv(L"VIDLOOM_PROBE_OUTPUT");
  if (output == nullptr) return 255;
  FILE* out = _wfopen(output, L"wb");
  if (out == nullptr) return 254;
  const auto arguments = vidloom::own_arguments();
  if (!arguments) {
    std::fprintf(out, "error: %s\n", arguments.error().message().c_str());
  } else {
    for (const auto& argument : *arguments) std::fprintf(out, "%s\n", argument.c_str());
  }
  std::fclose(out);
  return 0;
}
