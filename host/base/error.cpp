/*
 * Builds the text and diagnostic forms of an Error and turns OS errnos into Errors with code os.
 */
#include "base/error.h"

#include <cerrno>
#include <cstring>

namespace bm {

std::string Error::text() const {
  std::string out = code;
  // With code "locked" and args {"a b"}, the text is "locked|a+b: " followed by the message.
  for (const auto& a : args) out += "|" + queryEscape(a);
  return out + ": " + message;
}

std::string queryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // '|' and ':' fall outside this set and become %XX, so an argument cannot break the text's
    // layout.
    if (alnum || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Error::chain() const {
  std::string out = message;
  for (const Error* e = cause.get(); e; e = e->cause.get()) {
    out += " (" + e->message + ")";
  }
  // The errno text is added only when there is no cause; when there is one, the causes' messages
  // are shown instead.
  if (sysErrno && !cause) out += " (" + errnoText(sysErrno) + ")";
  return out;
}

Error& Error::wrap(Error inner) {
  // An errno that is already set stays; otherwise the inner error's errno is taken.
  if (!sysErrno) sysErrno = inner.sysErrno;
  cause = std::make_shared<const Error>(std::move(inner));
  return *this;
}

Error& Error::withErrno(int e) {
  sysErrno = e;
  return *this;
}

std::string errnoText(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  return strerror_r(err, buf, sizeof buf);
}

Error sysError(int err) {
  Error e(code::os, errnoText(err));
  e.sysErrno = err;
  return e;
}

bool isDiskFullErrno(int err) { return err == ENOSPC || err == EDQUOT; }

}  // namespace bm
