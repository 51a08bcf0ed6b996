// Standard input through one composer fuzz entry: the target for afl-g++.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "mail/compose/fuzz_entries.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: mail_compose_fuzz base64|inline-images|compose < input\n", stderr);
    return 2;
  }
  // Reads all of standard input before the entry is chosen, so the whole input goes to a single
  // fuzzOne call.
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  for (const auto& e : bm::mail::compose_fuzz::entries()) {
    if (e.name == argv[1]) {
      e.fuzzOne(input);
      return 0;
    }
  }
  // An unknown entry name exits with 2, as a wrong argument count does.
  std::fprintf(stderr, "mail_compose_fuzz: no entry %s\n", argv[1]);
  return 2;
}
