// Standard input through one fuzz entry: the target for afl-g++ runs.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "mail/fuzz_entries.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: mail_fuzz reader|address|words|html < input\n", stderr);
    return 2;
  }
  // Reads all of standard input, including NUL bytes, into one string before dispatching.
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  for (const auto& e : bm::mail::fuzz::entries()) {
    if (e.name == argv[1]) {
      e.fuzzOne(input);
      return 0;
    }
  }
  // Exit code 2 covers both a wrong argument count and an unknown entry name. 0 is returned only
  // after an entry returns.
  std::fprintf(stderr, "mail_fuzz: no entry %s\n", argv[1]);
  return 2;
}
