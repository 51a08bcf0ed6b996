#pragma once
// IMAP's date-time ("17-Jul-1996 02:44:25 -0700"), the server's arrival
// date of a message and the date we give a message we file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bm::mail::imap {

// Milliseconds since 1970-01-01 UTC; nullopt for anything not of that
// shape or out of range. A space-padded day (" 7-Jul-...") is accepted.
std::optional<int64_t> parseInternalDate(std::string_view text);

// The instant in the zone `offsetMinutes` east of UTC, as IMAP writes it.
std::string formatInternalDate(int64_t msSinceEpoch, int offsetMinutes);

}  // namespace bm::mail::imap
