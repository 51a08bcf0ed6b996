#pragma once
// The user's own Overpass servers: a small file in the data folder, read once
// at start-up, whose list replaces the public Overpass endpoints.
//
// Threat model. The file is outside input: the user writes it by hand (often
// by copying an example), and anything that can write the data folder can
// plant or replace it. Whatever it holds, it must not
//   - crash start-up or hang it (a link to a device, a FIFO, a huge file);
//   - send the user's scan areas in clear over a network they don't own
//     (plain http only to a literal loopback or private address; a host
//     name could resolve anywhere, so http to a name is refused);
//   - carry credentials that would be sent with every query and end up in
//     the error texts (no user name or password in a URL);
//   - turn the gateway into a fetcher of other paths: the interface picks
//     only an index, the query travels in the POST body, and the status
//     page is found beside "/interpreter", so no query, no fragment, and the
//     path must end in "/interpreter";
//   - be half used: a bad entry, or more entries than the interface has
//     slots, rejects the whole file rather than silently dropping some.
// A rejected file leaves the default servers in place and its reason is
// said once; reasons name an entry's position, never its text, so a
// password pasted into a URL is not echoed anywhere.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "osm/gateway.h"

namespace bm::osm {

inline constexpr char kOwnServersFile[] = "overpass.json";
inline constexpr size_t kMaxOwnServersFile = 64 * 1024;
inline constexpr size_t kMaxServerURL = 2048;
// The interface always tries these many Overpass endpoints, by index.
inline constexpr size_t kOverpassSlots = 3;

// The URL as the gateway will use it (curl's normalised form, so what was
// checked is what is fetched), or code invalid with the reason as a phrase
// that follows "entry 2 ", such as "must not have a query or fragment".
Result<std::string> checkOwnServer(std::string_view url);

// The file's text to its list of 1 to kOverpassSlots servers, normalised;
// code invalid with the reason otherwise. Pure.
Result<std::vector<std::string>> parseOwnServers(std::string_view text);

// The interface's slots filled by repeating the list in order, so a failed
// query is retried on the user's servers rather than on a public one:
// [a] -> [a,a,a], [a,b] -> [a,b,a]. An empty list gives no slots.
std::vector<std::string> fillSlots(std::span<const std::string> servers);

// Reads and checks the file at path without following a link. No value
// (and no error) when the file does not exist.
Result<std::optional<std::vector<std::string>>> readOwnServers(const std::string& path);

struct EndpointChoice {
  Endpoints endpoints;
  std::string ignored;  // why a file that exists was not used; empty otherwise
};

// `base` with its Overpass list replaced by the file's servers when the file
// at path is present and valid; `base` unchanged otherwise.
EndpointChoice withOwnServers(Endpoints base, const std::string& path);

}  // namespace bm::osm
