#include "checker/same_site.h"

#include <string>

#include "checker/text_rules.h"

namespace bm::checker {
namespace {

std::string siteKey(std::string_view host) {
  std::string h = text::asciiLower(text::trim(host));
  if (!h.empty() && h.back() == '.') h.pop_back();
  if (h.starts_with("www.")) h.erase(0, 4);
  return h;
}

}  // namespace

bool SameSite(std::string_view a, std::string_view b) {
  if (a.empty()) return false;
  return siteKey(a) == siteKey(b);
}

}  // namespace bm::checker
