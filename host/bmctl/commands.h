#pragma once
// bmctl: the engines from the command line, for scripts, diagnosis, crash
// tests and benchmarks. Every command prints JSON on stdout; failures print
// {"error": "<code>: <message>"} and exit 1. Usage errors exit 2.

#include <string>
#include <vector>

namespace bm::bmctl {

using Args = std::vector<std::string>;

int storeCommand(const Args& args);
int sealCommand(const Args& args, bool open);
int pageCommand(const Args& args);
int osmCommand(const Args& args);
int siteCommand(const Args& args);
int mailCommand(const Args& args);
int mailAccountCommand(const Args& args);
// "methods" or "errors".
int hostListCommand(const std::string& which, const Args& args);

// Shared output helpers.
int printError(const std::string& text);
int usage(const std::string& text);

}  // namespace bm::bmctl
