#pragma once
// Our own boundary splitter over byte ranges: the parts of a multipart body
// point into the raw message, so nothing is copied, and the walk decides
// itself where to stop (GMime would guess its way through broken mail).

#include <string_view>
#include <vector>

namespace bm::mail {

// The parts between delimiter lines ("--boundary" at the start of a line,
// then only white space; "--boundary--" closes), each without the line
// break before the next delimiter. The preamble and the epilogue are not
// parts. A body that ends before its closing delimiter keeps its last part:
// truncated mail still shows what arrived.
std::vector<std::string_view> splitMultipart(std::string_view body, std::string_view boundary);

}  // namespace bm::mail
