#pragma once
// What a home page's response headers tell: the ones that reveal the
// technology behind the site, the cookies it sets, and its security headers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checker/records.h"

namespace bm::checker {

// Response headers in arrival order, names as received (any case).
using ResponseHeaders = std::vector<std::pair<std::string, std::string>>;

// The first value of the header `name` (compared without regard to ASCII
// case), without surrounding blanks; nullopt when there is none.
std::optional<std::string_view> firstHeader(const ResponseHeaders& headers, std::string_view name);

// Fills `headers` with the kept technology headers (each under its listed
// spelling, first value, at most 200 characters, left out when empty) and
// `cookies` with the sorted, distinct names of the cookies set.
void keepHeaders(SiteSource& record, const ResponseHeaders& headers);

// The max-age of a Strict-Transport-Security value in seconds; 0 when it has
// none or it is not a positive whole number.
int64_t hstsMaxAge(std::string_view value);

// The security headers. `httpRedirect` stays empty: it comes from a probe of
// the plain-http address, not from these headers.
SecurityFacts securityFacts(const ResponseHeaders& headers, bool https);

}  // namespace bm::checker
