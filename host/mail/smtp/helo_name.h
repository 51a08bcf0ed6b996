#pragma once
// The name we give in EHLO. Servers may check it; a host name that is not
// a valid DNS name (spaces, underscores, a Windows machine name) would get
// us refused, so it falls back to "localhost".

#include <string>
#include <string_view>

namespace bm::mail::smtp {

// Labels of 1 to 63 letters, digits and hyphens, not beginning or ending
// with a hyphen, joined by dots.
bool isDnsName(std::string_view name);

// `hostName` when it is a valid DNS name, else "localhost".
std::string heloNameFor(std::string_view hostName);

// heloNameFor the machine's host name.
std::string heloName();

}  // namespace bm::mail::smtp
