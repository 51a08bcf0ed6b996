#pragma once
// Images pasted into outreach HTML arrive as data URLs; mail programs show
// them reliably only as related MIME parts, so they move there.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/random.h"
#include "mail/compose/outgoing.h"

namespace bm::mail {

struct ExtractedImages {
  std::string html;
  std::vector<InlineImage> images;
};

// Each src="data:image/(png|jpg|jpeg|gif|webp);base64,…" (either quote,
// any letter case) whose payload decodes to 1 to 5,242,880 bytes becomes
// src="cid:…"; the same payload written twice shares one part. Anything
// else stays as written. Fails only when the random source does.
Result<ExtractedImages> extractInlineImages(std::string_view html, RandomSource& random);

}  // namespace bm::mail
