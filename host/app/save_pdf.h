#pragma once
// Saving a page the interface made as a PDF in the user's download folder.
//
// The page passes the page writer's checks before anything is printed. It is
// printed to a hidden file beside where it will land, then moved to its
// readable name without ever replacing a file; whatever fails, the hidden
// file goes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "htmlfile/writer.h"
#include "shell/downloads.h"

namespace bm::app {

// Prints html as a PDF to the given path, waiting under the context.
using PrintToFile = std::function<Status(const ContextPtr&, std::string_view html, const std::string& path)>;

struct PdfSaverOptions {
  PrintToFile print;
  shell::DownloadSeams seams = shell::systemDownloadSeams();
  // Calls end with it (shutdown); a background context when null.
  ContextPtr parent;
  std::chrono::milliseconds timeout{60'000};
  int64_t max = htmlfile::kDefaultMaxBytes;
};

// The file name of the PDF for a page name: the name kept readable (".html"
// dropped), "report" when nothing is left, then ".pdf".
shell::FileName pdfName(std::string_view name);

class PdfSaver {
 public:
  explicit PdfSaver(PdfSaverOptions opts);

  // Returns the full path of the saved PDF. Safe from several threads.
  Result<std::string> Save(std::string_view name, std::string_view html) const;

 private:
  PdfSaverOptions opts_;
};

}  // namespace bm::app
