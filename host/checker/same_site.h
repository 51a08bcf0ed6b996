#pragma once

#include <string_view>

namespace bm::checker {

// Whether two host names belong to one site. Case, one trailing dot and a
// leading "www." are forgiven; any other sub-domain is a different site, so a
// shop on a sub-domain never counts as the main domain. An empty `a` is no
// site at all.
bool SameSite(std::string_view a, std::string_view b);

}  // namespace bm::checker
