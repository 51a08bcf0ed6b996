#pragma once
// Hands a written page to the user's default browser. The writer has already
// proved the path is one of its own pages; an Opener only launches.

#include <string>

#include "base/error.h"

namespace bm::htmlfile {

class Opener {
 public:
  virtual ~Opener() = default;
  virtual Status open(const std::string& path) = 0;
};

// The desktop's default handler for the page's file:// URI, found and started
// by GIO. The path travels as one argv entry of the handler's command; no
// shell ever sees it.
class GioOpener final : public Opener {
 public:
  Status open(const std::string& path) override;
  static GioOpener& instance();
};

}  // namespace bm::htmlfile
