#include "htmlfile/opener.h"

#include <gio/gio.h>

#include <memory>

namespace bm::htmlfile {
namespace {

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GFree {
  void operator()(gchar* p) const { g_free(p); }
};

Error launchError(GError* raw, std::string_view fallback) {
  std::unique_ptr<GError, GErrorFree> err(raw);
  return Error(code::unavailable, err && err->message ? std::string_view(err->message) : fallback);
}

}  // namespace

Status GioOpener::open(const std::string& path) {
  GError* err = nullptr;
  // g_filename_to_uri percent-encodes every byte a URI cannot carry, so a
  // folder name with spaces or odd bytes still reaches the browser intact.
  std::unique_ptr<gchar, GFree> uri(g_filename_to_uri(path.c_str(), nullptr, &err));
  if (!uri) return fail(launchError(err, "the page path can't be made into a URI"));
  if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &err)) {
    return fail(launchError(err, "no default handler for the page"));
  }
  return {};
}

GioOpener& GioOpener::instance() {
  static GioOpener opener;
  return opener;
}

}  // namespace bm::htmlfile
