/*
 * Saves a page as a PDF in the download folder. The page is checked first, then a private
 * temporary file is claimed in that folder, the print callback writes into it under a deadline,
 * and the result is moved to a readable name derived from the page name. Every failure after the
 * temporary file exists removes it. Errors come back either as write failures, with a disk-full
 * message when the cause says so, or as print failures wrapping the cause.
 */
#include "app/save_pdf.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "base/fs.h"

namespace bm::app {
namespace {

std::unexpected<Error> writeFailed(Error cause) {
  Error e(code::writeFailed, isDiskFullErrno(cause.sysErrno)
                                           ? "the disk is full"
                                           : "couldn't save the PDF in the download folder");
  e.wrap(std::move(cause));
  return std::unexpected(std::move(e));
}

std::unexpected<Error> printFailed(Error cause) {
  Error e(code::printFailed, "the page couldn't be turned into a PDF");
  e.wrap(std::move(cause));
  return std::unexpected(std::move(e));
}

bool endsWithHtml(std::string_view s) {
  constexpr std::string_view ext = ".html";
  if (s.size() < ext.size()) return false;
  auto tail = s.substr(s.size() - ext.size());
  for (size_t i = 0; i < ext.size(); ++i) {
    // Only the tail is lowered, since the extension constant is already lower case, so ".HTML" and
    // ".Html" both match.
    if (std::tolower(static_cast<unsigned char>(tail[i])) != ext[i]) return false;
  }
  return true;
}

}  // namespace

shell::FileName pdfName(std::string_view name) {
  auto first = name.find_first_not_of(" \t\r\n\f\v");
  name = first == std::string_view::npos ? std::string_view() : name.substr(first);
  // When the name is all blank, the earlier step leaves it empty. find_last_not_of then gives
  // npos, and npos + 1 wraps to 0, so the name stays empty.
  name = name.substr(0, name.find_last_not_of(" \t\r\n\f\v") + 1);
  if (endsWithHtml(name)) name.remove_suffix(5);
  // A name of just ".html" leaves nothing, which becomes report.pdf.
  return {shell::readableName(name, "report"), ".pdf"};
}

PdfSaver::PdfSaver(PdfSaverOptions opts) : opts_(std::move(opts)) {
  if (!opts_.parent) opts_.parent = Context::background();
}

Result<std::string> PdfSaver::Save(std::string_view name, std::string_view html) const {
  if (auto checked = htmlfile::checkPage(name, html, opts_.max); !checked) return fail(checked.error());

  auto folder = shell::downloadFolder(opts_.seams);
  if (!folder) return writeFailed(folder.error());
  // Later steps address the temporary file relative to this descriptor, so they all act on the
  // folder opened here.
  Fd dir(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return writeFailed(sysError(errno));
  auto temp = shell::temporaryName(".pdf.part");
  if (!temp) return writeFailed(temp.error());
  // Made here, owner-only, so the name is ours before the printer writes it.
  Fd file(::openat(dir.get(), temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return writeFailed(sysError(errno));
  // The file is closed at once: the print callback writes by path, so only the claimed name is
  // needed.
  file = Fd();
  auto removeTemp = [&] { ::unlinkat(dir.get(), temp->c_str(), 0); };

  // The deadline counts from this point, so the checks and folder work above don't eat into it.
  // The context is a child of the parent, and the deadline test shows that cancelling the parent
  // makes the print fail.
  auto ctx = opts_.parent->child(std::chrono::steady_clock::now() + opts_.timeout);
  Status printed = opts_.print ? opts_.print(ctx, html, joinPath(*folder, *temp))
                               : Status(fail(code::printFailed, "there is no printer"));
  if (!printed) {
    removeTemp();
    return printFailed(printed.error());
  }
  auto info = statAt(dir.get(), *temp);
  // A print that reports success but leaves an empty or non-regular file still counts as a print
  // failure.
  if (!info || !info->isRegular() || info->size == 0) {
    removeTemp();
    return printFailed(Error(code::io, "the printer wrote nothing"));
  }
  auto placed = shell::placeFile(*folder, *temp, pdfName(name), opts_.seams);
  if (!placed) {
    removeTemp();
    return writeFailed(placed.error());
  }
  return placed;
}

}  // namespace bm::app
