// GNU-style long options for every ipdtool command: "--name VALUE" and "--name=VALUE" alike,
// "--" to end the options.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/tools/ipdtool.h"

namespace ipdtool {

// Searching from the back makes the last of repeated options win: "--dpi 72 --dpi 150" yields 150.
const Option* CommandLine::last(const char* name) const {
  for (auto it = options.rbegin(); it != options.rend(); ++it)
    if (strcmp(it->name, name) == 0) return &*it;
  return nullptr;
}

const char* CommandLine::value(const char* name, const char* fallback) const {
  const Option* o = last(name);
  return o && !o->values.empty() ? o->values[0] : fallback;
}

bool parseCommandLine(int argc, char** argv, int first, std::initializer_list<OptionSpec> specs, CommandLine* out) {
  out->options.clear();
  out->operands.clear();
  bool optionsEnded = false;
  for (int i = first; i < argc; i++) {
    const char* a = argv[i];
    // Only a leading "--" marks an option, so "-" and "-5" are operands.
    if (optionsEnded || strncmp(a, "--", 2) != 0) {
      out->operands.push_back(a);
      continue;
    }
    if (a[2] == 0) {
      optionsEnded = true;
      continue;
    }
    // Only the first "=" splits: "--password=a=b" gives the value "a=b".
    const char* eq = strchr(a + 2, '=');
    std::string name = eq ? std::string(a + 2, eq) : std::string(a + 2);
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : specs)
      if (name == s.name) spec = &s;
    if (!spec) {
      fprintf(stderr, "ipdtool: unknown option --%s\n", name.c_str());
      return false;
    }
    // The name comes from the spec because the local string dies with this pass of the loop.
    Option o{spec->name, {}};
    if (eq) {
      if (spec->values == 0) {
        fprintf(stderr, "ipdtool: option --%s takes no value\n", spec->name);
        return false;
      }
      o.values.push_back(eq + 1);
    }
    // An "=" value counts as the first, so "--centre=1 2 3 4" takes three more arguments. They are
    // taken unseen, even when they begin with "--", and point into argv, which must outlive the
    // result.
    while (static_cast<int>(o.values.size()) < spec->values) {
      if (i + 1 >= argc) {
        fprintf(stderr, "ipdtool: option --%s wants %d value%s\n", spec->name, spec->values,
                spec->values == 1 ? "" : "s");
        return false;
      }
      o.values.push_back(argv[++i]);
    }
    out->options.push_back(std::move(o));
  }
  return true;
}

}  // namespace ipdtool
