/*
 * Drives PdfSaver end to end through the SavePdf method, with a real printer, a home folder inside
 * a temporary directory and the output read back by pdftotext. The cases cover pages that try to
 * load from a local canary server, the checks that must stop a page before printing, file naming,
 * placement beside existing files and a racing writer, full-disk errors, concurrent saves and
 * deadlines hit at three stages. After each failure, the download folder's listing shows that
 * nothing was left behind.
 */
#include "app/save_pdf.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/methods.h"
#include "shell/pdf_printer.h"
#include "testing/fixture_site.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace bm::app {
namespace {

using bm::testing::readFile;
using bm::testing::TempDir;
using bm::testing::writeFile;
using namespace std::chrono_literals;

// The text poppler reads out of a PDF, or "" when it can't.
std::string pdfText(const std::string& pdf, const std::string& out) {
  // -q keeps pdftotext quiet. The text goes to out, which is read only when the tool exits with 0,
  // so a missing tool or an unreadable PDF gives an empty string and the text checks fail.
  const char* argv[] = {"pdftotext", "-q", pdf.c_str(), out.c_str(), nullptr};
  pid_t pid = 0;
  // The process environment is passed on, so PATH decides where pdftotext is found.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return "";
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? readFile(out) : "";
}

std::string page(std::string_view head, std::string_view body) {
  return "<!doctype html><html><head><meta charset=\"utf-8\">" + std::string(head) + "</head><body>" +
         std::string(body) + "</body></html>";
}

struct SavePdfTest : ::testing::Test {
  TempDir tmp;
  std::string home = tmp / "home";
  std::string downloads = home + "/Downloads";
  // Cancelled as the next page starts printing, when set.
  std::mutex mu;
  ContextPtr cancelAtPrint;
  // The hook runs on the printer's side, hence the lock it shares with the test body that sets and
  // clears cancelAtPrint.
  shell::PdfPrinter printer{{tmp / "data/print-filter", {}, [this] {
                               std::lock_guard lock(mu);
                               if (cancelAtPrint) cancelAtPrint->cancel();
                             }}};
  std::atomic<int> prints{0};
  // No user download folder is reported, so the download folder resolves under the fake home as
  // home/Downloads, which is the path the tests expect.
  shell::DownloadSeams seams = [this] {
    shell::DownloadSeams s = shell::systemDownloadSeams();
    s.userFolder = [] { return std::string(); };
    s.homeFolder = [this] { return home; };
    return s;
  }();

  // Only home is made. Downloads is left absent so that the first save shows the folder being
  // created.
  void SetUp() override { std::filesystem::create_directory(home); }

  PdfSaverOptions options(std::chrono::milliseconds timeout = 60s) {
    PdfSaverOptions o;
    // Calls are counted so that a test can prove nothing reached the printer.
    o.print = [this](const ContextPtr& ctx, std::string_view html, const std::string& path) {
      ++prints;
      return printer.print(ctx, html, path);
    };
    o.seams = seams;
    o.timeout = timeout;
    return o;
  }

  // Through the bound method, as the page calls it.
  CallResult save(std::string_view name, std::string_view html, const PdfSaverOptions& o) {
    // A fresh saver is made for each call and put into an Engines whose other members are null, so
    // only the PDF engine is reachable through Methods.
    PdfSaver saver(o);
    Engines engines{nullptr, nullptr, false};
    engines.pdf = &saver;
    // The arguments go as a JSON array of name then html.
    return Methods(engines).call("SavePdf", Json::array({std::string(name), std::string(html)}));
  }
  CallResult save(std::string_view name, std::string_view html) { return save(name, html, options()); }

  // Empty when the call failed or returned no value, so a later path check fails instead of
  // reading a null value.
  static std::string pathOf(const CallResult& r) { return r.value ? r.value->get<std::string>() : ""; }

  std::vector<std::string> files() const {
    std::vector<std::string> out;
    if (!std::filesystem::exists(downloads)) return out;
    // Every entry is listed, hidden temporary files included, so an empty or unchanged listing
    // proves a temporary file was removed.
    for (const auto& e : std::filesystem::directory_iterator(downloads)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string textOf(const std::string& pdf) { return pdfText(pdf, tmp / "out.txt"); }
};

TEST_F(SavePdfTest, NothingOnThePageReachesOutAndThePdfShowsThePage) {
  bm::testing::Canary canary;
  // Port 0 lets the system pick a free port, and the canary counts the connections it accepts.
  auto port = canary.listen("127.0.0.1", 0);
  ASSERT_TRUE(port) << port.error().chain();
  const std::string at = "http://127.0.0.1:" + std::to_string(*port);
  struct Case {
    const char* what;
    std::string head;
    std::string body;
    const char* unseen = nullptr;  // text that must not be printed
  };
  const Case cases[] = {
      {"script", "", "<script src=\"" + at + "/s.js\"></script><script>location.href='" + at + "/js'</script>"},
      {"stylesheet", "<link rel=\"stylesheet\" href=\"" + at + "/s.css\">", ""},
      {"image", "", "<img src=\"" + at + "/i.png\" width=\"20\" height=\"20\">"},
      {"svg image", "", "<svg width=\"20\" height=\"20\"><image href=\"" + at + "/i.svg\" width=\"20\" height=\"20\"/></svg>"},
      {"frame", "", "<iframe src=\"" + at + "/frame\"></iframe>"},
      {"css import", "<style>@import url(\"" + at + "/imported.css\");</style>", ""},
      {"css url", "<style>body{background:url(" + at + "/bg.png)}</style>", ""},
      {"meta refresh", "<meta http-equiv=\"refresh\" content=\"0;url=" + at + "/moved\">", ""},
      // Nothing loads after the page itself, not even from an address the
      // filter lets through.
      {"frame of its own", "", "<iframe src=\"data:text/html,<p>Framed words</p>\"></iframe>", "Framed words"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a different heading, so text found in this PDF can't come from an earlier
    // one.
    const std::string words = "Original page number " + std::to_string(++n);
    const size_t before = canary.accepted();
    auto r = save("Canary", page(c.head, "<h1>" + words + "</h1>" + c.body));
    ASSERT_TRUE(r.ok) << r.error;
    // A fetch of any script, stylesheet, image, frame, import, background or refresh target would
    // show up as a newly accepted connection.
    EXPECT_EQ(canary.accepted(), before) << "a request reached the canary";
    EXPECT_EQ(readFile(pathOf(r)).substr(0, 5), "%PDF-");
    const std::string text = textOf(pathOf(r));
    EXPECT_NE(text.find(words), std::string::npos) << text;
    // The data: frame never reaches the canary, so it is judged by its words being absent from the
    // printed text instead.
    if (c.unseen) {
      EXPECT_EQ(text.find(c.unseen), std::string::npos) << text;
    }
  }
}

TEST_F(SavePdfTest, ThePagesChecksComeBeforeAnyPrinting) {
  const std::string html = page("", "<p>x</p>");
  PdfSaverOptions small = options();
  // A 1 MiB cap keeps the too-large case cheap; its page is six bytes over the cap.
  small.max = 1'048'576;
  struct Case {
    const char* what;
    std::string name;
    std::string html;
    std::string error;
  };
  const Case cases[] = {
      {"empty", "r", "", "empty: there's nothing to open"},
      {"blank", "r", " \n\t ", "empty: there's nothing to open"},
      {"not html", "r", "just some words", "not_html: this isn't an HTML page"},
      {"too large", "r", "<html>" + std::string(1'048'576, 'a'), "too_large: the page is 2 MB, over the 1 MB limit"},
      {"another extension", "report.pdf", html, "not_html: only .html pages can be opened"},
      {"a NUL in the name", std::string("re\0port", 7), html, "invalid: argument 1 of SavePdf can't contain a NUL character"},
  };
  for (const auto& c : cases) {
    auto r = save(c.name, c.html, small);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
  }
  // Nothing was printed and the download folder was never created, so the checks ran before the
  // folder was resolved or made.
  EXPECT_EQ(prints.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(downloads));
}

TEST(PdfName, KeepsTheNameReadable) {
  struct Case {
    std::string name;
    std::string file;
  };
  // Leading and trailing spaces go, a mixed-case .HTML is dropped, a slash becomes a hyphen, and a
  // 100-character name is cut to 80 before .pdf is added.
  const Case cases[] = {
      {"Market report — Leeds", "Market report — Leeds.pdf"},
      {"  summary.HTML ", "summary.pdf"},
      {"", "report.pdf"},
      {".html", "report.pdf"},
      {"Leeds/Bradford", "Leeds-Bradford.pdf"},
      {std::string(100, 'x'), std::string(80, 'x') + ".pdf"},
  };
  for (const auto& c : cases) {
    auto n = pdfName(c.name);
    EXPECT_EQ(n.stem + n.ext, c.file) << c.name;
  }
}

TEST_F(SavePdfTest, PlacementNeverReplacesAFile) {
  // The folder is missing at first: it is made, for the owner only.
  auto first = save("Plan", page("", "<p>Page one</p>"));
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(pathOf(first), downloads + "/Plan.pdf");
  struct stat st {};
  ASSERT_EQ(stat(downloads.c_str(), &st), 0);
  // The folder made for the first save has no permission bits for group or others.
  EXPECT_EQ(st.st_mode & 077, 0u);

  // A taken name gets a number.
  auto second = save("Plan", page("", "<p>Page two</p>"));
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_EQ(pathOf(second), downloads + "/Plan (1).pdf");

  // A file that takes the next name just before the move is kept.
  PdfSaverOptions racing = options();
  // Plants another file under Plan (2).pdf just before the real no-replace rename. That rename
  // then fails because the name is taken, so placement moves on to Plan (3).pdf and leaves the
  // planted file as it was.
  racing.seams.renameNoReplace = [this](int dirFd, const std::string& from, const std::string& to) {
    if (to == "Plan (2).pdf") writeFile(downloads + "/" + to, "theirs");
    return shell::renameNoReplace(dirFd, from, to);
  };
  auto third = save("Plan", page("", "<p>Page three</p>"), racing);
  ASSERT_TRUE(third.ok) << third.error;
  EXPECT_EQ(pathOf(third), downloads + "/Plan (3).pdf");
  EXPECT_EQ(readFile(downloads + "/Plan (2).pdf"), "theirs");
  EXPECT_NE(textOf(pathOf(first)).find("Page one"), std::string::npos);
  EXPECT_NE(textOf(pathOf(third)).find("Page three"), std::string::npos);
  // Exactly four names, so no temporary file and no replaced copy remains.
  EXPECT_EQ(files(), (std::vector<std::string>{"Plan (1).pdf", "Plan (2).pdf", "Plan (3).pdf", "Plan.pdf"}));
}

TEST_F(SavePdfTest, AFullDiskIsSaidAndLeavesNothingBehind) {
  struct Case {
    int err;
    std::string error;
  };
  const Case cases[] = {
      {ENOSPC, "write_failed: the disk is full"},
      {EDQUOT, "write_failed: the disk is full"},
      {EACCES, "write_failed: couldn't save the PDF in the download folder"},
  };
  for (const auto& c : cases) {
    PdfSaverOptions full = options();
    // The rename seam fails with the case's errno without moving anything.
    full.seams.renameNoReplace = [&c](int, const std::string&, const std::string&) { return c.err; };
    auto r = save("Full", page("", "<p>x</p>"), full);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    // Nothing at all remains, so the temporary file was removed after the failed rename.
    EXPECT_EQ(files(), std::vector<std::string>{});
  }
}

TEST_F(SavePdfTest, TwoCallsAtOnceAreBothWritten) {
  CallResult a, b;
  // The two saves run in parallel. Which one ends up as Twin.pdf is not fixed, so the test only
  // asks that the paths differ and that each PDF holds its own text.
  std::thread other([&] { a = save("Twin", page("", "<p>Alpha text</p>")); });
  b = save("Twin", page("", "<p>Beta text</p>"));
  other.join();
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_NE(pathOf(a), pathOf(b));
  EXPECT_EQ(files(), (std::vector<std::string>{"Twin (1).pdf", "Twin.pdf"}));
  EXPECT_NE(textOf(pathOf(a)).find("Alpha text"), std::string::npos);
  EXPECT_NE(textOf(pathOf(b)).find("Beta text"), std::string::npos);
}

TEST_F(SavePdfTest, APagePastItsDeadlineFailsAndLeavesNoFile) {
  struct Case {
    const char* what;
    bool warm;  // the print view is already up
    bool printing;  // the call ends once the page is printing, else at once
  };
  // On a cold start, 1 ms expires before the print view is up. After a warm-up save it expires
  // during loading instead. The third case keeps a long timeout and cancels the parent once
  // printing starts.
  const Case cases[] = {
      {"waiting for the view", false, false},
      {"loading", true, false},
      {"printing", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no download folder, so the warm-up file and the listing taken before
    // the late save belong to this case alone.
    std::filesystem::remove_all(downloads);
    if (c.warm) {
      ASSERT_TRUE(save("Warm", page("", "<p>warm</p>")).ok);
    }
    std::vector<std::string> before = files();
    PdfSaverOptions late = options(c.printing ? 60s : 1ms);
    if (c.printing) {
      // The parent is handed to the print hook, which cancels it once this page starts printing.
      late.parent = Context::background();
      std::lock_guard lock(mu);
      cancelAtPrint = late.parent;
    }
    auto r = save("Late", page("", "<p>late</p>"), late);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "print_failed: the page couldn't be turned into a PDF");
    // No new name, hidden or not, appears in the folder.
    EXPECT_EQ(files(), before);
    {
      std::lock_guard lock(mu);
      cancelAtPrint = nullptr;
    }

    // The view is free again for the next page, and what the late one was
    // printing doesn't turn up afterwards.
    auto next = save("Next", page("", "<p>next</p>"));
    ASSERT_TRUE(next.ok) << next.error;
    // Only Next.pdf is added; a file from the late page would make the listing differ.
    before.push_back("Next.pdf");
    std::sort(before.begin(), before.end());
    EXPECT_EQ(files(), before);
  }
}

}  // namespace
}  // namespace bm::app
