/*
 * Splits a multipart body into views of its parts without copying. Scanner finds each "--boundary"
 * at the start of a line and decides whether it is a closing or an ordinary delimiter.
 * splitMultipart starts at the first delimiter and takes the bytes from the end of one delimiter
 * line to the start of the next delimiter.
 */
#include "mail/multipart.h"

#include <string>

namespace bm::mail {
namespace {

struct Delimiter {
  size_t begin;    // start of "--boundary"
  size_t lineEnd;  // after its line break (or the end of the body)
  bool close;
};

class Scanner {
 public:
  Scanner(std::string_view body, std::string_view boundary)
      : body_(body), dash_("--" + std::string(boundary)) {}

  // The next delimiter line starting at or after from.
  bool next(size_t from, Delimiter& d) const {
    size_t p = from;
    while ((p = body_.find(dash_, p)) != std::string_view::npos) {
      // A match counts only at the start of the body or right after '\n'; an occurrence in the
      // middle of a line is content.
      if (p == 0 || body_[p - 1] == '\n') {
        if (check(p, d)) return true;
      }
      // The search resumes one byte further on, so a rejected match cannot stop a later line from
      // being found.
      ++p;
    }
    return false;
  }

 private:
  bool check(size_t p, Delimiter& d) const {
    size_t q = p + dash_.size();
    size_t nl = body_.find('\n', q);
    size_t lineEnd = nl == std::string_view::npos ? body_.size() : nl + 1;
    // Two dashes right after the boundary close the multipart, whatever else is on that line.
    d = {p, lineEnd, body_.substr(q, 2) == "--"};
    if (d.close) return true;
    // Otherwise only white space may follow, so "--bogus" is not a delimiter for boundary "b".
    for (size_t i = q; i < lineEnd; ++i) {
      char c = body_[i];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    }
    return true;
  }

  std::string_view body_;
  std::string dash_;
};

}  // namespace

std::vector<std::string_view> splitMultipart(std::string_view body, std::string_view boundary) {
  std::vector<std::string_view> parts;
  if (boundary.empty()) return parts;
  Scanner scan(body, boundary);
  Delimiter d;
  // Without an opening delimiter, or when the first one already closes, there are no parts. Bytes
  // before the first delimiter are preamble and are skipped.
  if (!scan.next(0, d) || d.close) return parts;
  while (true) {
    size_t start = d.lineEnd;
    Delimiter n;
    if (!scan.next(start, n)) {
      // With no later delimiter, the rest of the body is the last part, which is how unclosed mail
      // keeps what arrived.
      parts.push_back(body.substr(start));
      return parts;
    }
    size_t end = n.begin;
    // One LF and then one CR are removed, so both CRLF and bare LF before a delimiter belong to
    // the delimiter. Example: "--b\r\nA\r\n--b--" gives the part "A".
    if (end > start && body[end - 1] == '\n') --end;
    if (end > start && body[end - 1] == '\r') --end;
    parts.push_back(body.substr(start, end - start));
    // Nothing after the closing delimiter is read, so the epilogue is never split.
    if (n.close) return parts;
    d = n;
  }
}

}  // namespace bm::mail
