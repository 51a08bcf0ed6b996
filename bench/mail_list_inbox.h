#pragma once
// The inbox of the mail list figures: newsletter-like messages of about
// 2.4 KB (a text part and its HTML alternative, every link tracked, the
// legal footer), written straight into a Maildir as a delivery agent
// leaves them, so filling 10,000 takes seconds rather than minutes of
// APPENDs.

#include <cstdint>
#include <string>

#include "base/error.h"

namespace bm::bench {

// Message number i (from 0), LF line ends as Maildir files have them; its
// Date is i * 47 minutes after the start of 2025.
std::string inboxMessage(uint64_t seed, int i);
int64_t inboxMessageTime(int i);  // seconds since 1970, the Date above

struct FilledInbox {
  int messages = 0;
  uint64_t bytes = 0;  // as the server counts them (CRLF)
  double seconds = 0;
};

// Writes n messages into maildir/cur, owned like the folder and dated by
// their Date (which the server reports as the arrival time). The folder
// must exist and be empty.
Result<FilledInbox> fillMaildir(const std::string& maildir, int n, uint64_t seed);

}  // namespace bm::bench
