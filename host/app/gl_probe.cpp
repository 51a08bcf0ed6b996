/*
 * Gathers GlFacts in the order environment, device node, GL renderer, and stops as soon as an
 * answer settles the question. probeGl does the ordering over the callbacks of a GlSources, and
 * systemGlSources binds those callbacks to getenv, a scan of device nodes, and an EGL query. The
 * EGL path loads libEGL at run time, opens and initializes a display, asks Mesa for its driver
 * name where the display offers that, else makes a GLES 2 context with no surface and reads
 * GL_RENDERER, then terminates the display. Each failure on that path yields nullopt rather than
 * an error.
 */
#include "app/gl_probe.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace bm::gpu {
namespace {

std::string lowered(std::string s) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool hasRenderNode() {
  // The NVIDIA control node counts as a GPU device by itself, without looking in /dev/dri.
  if (::access("/dev/nvidiactl", F_OK) == 0) return true;
  DIR* dir = ::opendir("/dev/dri");
  if (!dir) return false;
  bool found = false;
  while (dirent* e = ::readdir(dir)) {
    // Any entry whose name starts with renderD, such as renderD128, is enough; a missing /dev/dri
    // reads as no device.
    if (std::strncmp(e->d_name, "renderD", 7) == 0) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Whole-word search in a space-separated extension list. For "EGL_EXT_device_drm" in
// "EGL_EXT_device_drm_render_node EGL_EXT_device_drm", the first hit is followed by '_' and
// skipped, the search resumes n characters on, and the second hit ends at '\0' and matches. A null
// list holds nothing.
bool listed(const char* extensions, const char* name) {
  if (!extensions) return false;
  const size_t n = std::strlen(name);
  for (const char* p = extensions; (p = std::strstr(p, name)); p += n)
    if ((p == extensions || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

// libEGL's entry points, looked up at run time so that the program starts
// on a machine without it.
struct Egl {
  void* lib = nullptr;
  PFNEGLGETPROCADDRESSPROC getProc = nullptr;

  bool load() {
    // RTLD_LOCAL keeps libEGL's symbols out of the global namespace; every other entry point is
    // looked up through eglGetProcAddress.
    lib = ::dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    getProc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(::dlsym(lib, "eglGetProcAddress"));
    return getProc != nullptr;
  }
  template <typename F>
  F fn(const char* name) const {
    // Each caller tests the returned pointer for null before calling it.
    return reinterpret_cast<F>(getProc(name));
  }
};

// A display on the first GPU that EGL lists (any vendor's driver, through
// the device platform); else Mesa's display with no window system, which
// picks the render node itself; else the default display.
EGLDisplay openDisplay(const Egl& egl) {
  auto queryString = egl.fn<PFNEGLQUERYSTRINGPROC>("eglQueryString");
  auto platformDisplay = egl.fn<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
  auto queryDevices = egl.fn<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
  auto deviceString = egl.fn<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
  const char* client = queryString ? queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS) : nullptr;
  // The device platform needs all three entry points and the client extension; otherwise the
  // search falls through to the surfaceless display.
  if (platformDisplay && queryDevices && deviceString && listed(client, "EGL_EXT_platform_device")) {
    EGLDeviceEXT devices[8];
    EGLint count = 0;
    // At most eight devices are listed; only those reporting EGL_EXT_device_drm are tried, and the
    // first that gives a display wins.
    if (queryDevices(8, devices, &count))
      for (EGLint i = 0; i < count; ++i)
        if (listed(deviceString(devices[i], EGL_EXTENSIONS), "EGL_EXT_device_drm"))
          if (EGLDisplay d = platformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr)) return d;
  }
  // A null display from either platform call falls through to the next choice rather than ending
  // the search.
  if (platformDisplay && listed(client, "EGL_MESA_platform_surfaceless"))
    if (EGLDisplay d = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)) return d;
  auto getDisplay = egl.fn<PFNEGLGETDISPLAYPROC>("eglGetDisplay");
  return getDisplay ? getDisplay(EGL_DEFAULT_DISPLAY) : EGL_NO_DISPLAY;
}

std::optional<std::string> rendererOn(const Egl& egl, EGLDisplay dpy) {
  auto chooseConfig = egl.fn<PFNEGLCHOOSECONFIGPROC>("eglChooseConfig");
  auto bindApi = egl.fn<PFNEGLBINDAPIPROC>("eglBindAPI");
  auto createContext = egl.fn<PFNEGLCREATECONTEXTPROC>("eglCreateContext");
  auto makeCurrent = egl.fn<PFNEGLMAKECURRENTPROC>("eglMakeCurrent");
  auto destroyContext = egl.fn<PFNEGLDESTROYCONTEXTPROC>("eglDestroyContext");
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = egl.fn<GetString>("glGetString");
  if (!chooseConfig || !bindApi || !createContext || !makeCurrent || !destroyContext || !getString) return std::nullopt;
  // A surface-type mask of 0 asks for no surface support, so configs usable only without a window
  // still match; the context is made current with no surfaces below.
  const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
  EGLConfig config;
  EGLint count = 0;
  // The API is bound before choosing so the config is matched for GLES; one config is requested
  // and count must confirm it was found.
  if (!bindApi(EGL_OPENGL_ES_API) || !chooseConfig(dpy, want, &config, 1, &count) || count < 1) return std::nullopt;
  const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext ctx = createContext(dpy, config, EGL_NO_CONTEXT, version);
  if (ctx == EGL_NO_CONTEXT) return std::nullopt;
  std::optional<std::string> out;
  // GL_RENDERER is read only while the context is current, and the context is released before it
  // is destroyed.
  if (makeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    constexpr unsigned int kRenderer = 0x1F01;  // GL_RENDERER
    if (const unsigned char* r = getString(kRenderer)) out = reinterpret_cast<const char*>(r);
    makeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  destroyContext(dpy, ctx);
  return out;
}

std::optional<std::string> eglRenderer() {
  // libEGL stays loaded: the web view loads it again anyway, and unloading
  // a GL driver is a known way to crash at exit.
  Egl egl;
  if (!egl.load()) return std::nullopt;
  auto initialize = egl.fn<PFNEGLINITIALIZEPROC>("eglInitialize");
  auto terminate = egl.fn<PFNEGLTERMINATEPROC>("eglTerminate");
  if (!initialize || !terminate) return std::nullopt;
  EGLDisplay dpy = openDisplay(egl);
  // A display that fails to initialize returns before any query, so terminate is called only on an
  // initialized display.
  if (dpy == EGL_NO_DISPLAY || !initialize(dpy, nullptr, nullptr)) return std::nullopt;
  // Mesa names its driver without a context, which saves the slowest part
  // (a software context sets up its whole rasteriser first).
  auto queryString = egl.fn<PFNEGLQUERYSTRINGPROC>("eglQueryString");
  using DriverName = const char* (*)(EGLDisplay);
  auto driverName = egl.fn<DriverName>("eglGetDisplayDriverName");
  std::optional<std::string> out;
  // The driver name is used only when the display lists EGL_MESA_query_driver; otherwise, or when
  // the name comes back null, the context path runs.
  if (driverName && queryString && listed(queryString(dpy, EGL_EXTENSIONS), "EGL_MESA_query_driver"))
    if (const char* name = driverName(dpy)) out = name;
  if (!out) out = rendererOn(egl, dpy);
  terminate(dpy);
  return out;
}

}  // namespace

bool forcesSoftware(const std::optional<std::string>& alwaysSoftware, const std::optional<std::string>& galliumDriver) {
  if (alwaysSoftware) {
    std::string v = lowered(*alwaysSoftware);
    // Case is ignored: "YES" counts, while "0" or any other value leaves software unforced.
    if (v == "1" || v == "true" || v == "y" || v == "yes") return true;
  }
  if (galliumDriver) {
    std::string v = lowered(*galliumDriver);
    // Only these three driver names force software; a hardware name such as "iris" does not.
    if (v == "llvmpipe" || v == "softpipe" || v == "swrast") return true;
  }
  return false;
}

GlFacts probeGl(const GlSources& sources) {
  GlFacts facts;
  facts.forcedSoftware = forcesSoftware(sources.env("LIBGL_ALWAYS_SOFTWARE"), sources.env("GALLIUM_DRIVER"));
  // Each early return leaves the later fields at their defaults: forced software reports no device
  // and no renderer, no device reports no renderer, and the costly renderer callback runs only
  // when a device exists.
  if (facts.forcedSoftware) return facts;
  facts.gpuDevice = sources.gpuDevice();
  if (!facts.gpuDevice) return facts;
  facts.renderer = sources.renderer();
  return facts;
}

GlSources systemGlSources() {
  return {
      .env = [](const char* name) -> std::optional<std::string> {
        const char* v = getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
      },
      .gpuDevice = hasRenderNode,
      .renderer = eglRenderer,
  };
}

}  // namespace bm::gpu
