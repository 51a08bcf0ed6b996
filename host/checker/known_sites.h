#pragma once
// The outside services a home page is recognised by: the booking providers
// whose widgets and links small businesses embed, and the social networks
// they link to. Both are tables, not rules, so a new provider is one row.

#include <string_view>
#include <vector>

namespace bm::checker {

// The booking providers named anywhere in the page (markup and scripts
// included, ASCII case ignored), by label: sorted, each once.
std::vector<std::string_view> bookingServices(std::string_view page);

// The social network a link points to ("facebook", "x", ...), or empty for
// any other link, including share buttons and plug-ins.
std::string_view socialNetwork(std::string_view href);

}  // namespace bm::checker
