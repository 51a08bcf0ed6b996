#pragma once
// Turns an HTML page into a PDF file with a hidden web view of its own.
//
// The view never shares anything with the window's: its own ephemeral web
// context and content manager (so no bridge script and no app:// pages),
// JavaScript off, a content filter that lets nothing load but data: and
// about: addresses, and no navigation after the page itself. What the PDF
// shows is the page as given, and printing it reaches nothing outside.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace bm::shell {

struct PdfPrinterOptions {
  // Where the compiled content filter is kept; made owner-only by
  // makeFolder before the first page is printed.
  std::string filterDir;
  // Creates filterDir for the owner only; makeDirs(…, 0700) when empty.
  std::function<Status(const std::string&)> makeFolder;
  // Test seam: runs on the main thread as each page starts printing.
  std::function<void()> onPrintStart;
};

struct PrintQueue;

class PdfPrinter {
 public:
  explicit PdfPrinter(PdfPrinterOptions opts);
  ~PdfPrinter();
  PdfPrinter(const PdfPrinter&) = delete;
  PdfPrinter& operator=(const PdfPrinter&) = delete;

  // Prints the page to a PDF at outPath (a path in an existing folder).
  // The work is done on the GTK main thread, one page at a time; this call
  // waits for it under ctx, so it must not be made on that thread. A call
  // that ends because ctx expired leaves nothing at outPath once the page
  // under way has settled.
  Status print(const ContextPtr& ctx, std::string_view html, const std::string& outPath);

 private:
  std::shared_ptr<PrintQueue> queue_;
};

}  // namespace bm::shell
