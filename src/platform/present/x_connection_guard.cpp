#if MIRUKA_HAVE_SDL2

#include "platform/present/x_connection_guard.h"

#include <SDL_syswm.h>

#include <string>

#include "platform/present/shared_library.h"

namespace {

using IoErrorHandler = int (*)(Display*);
using IoErrorExitHandler = void (*)(Display*, void*);

// The two libX11 functions the guard needs; null where libX11 (or, for the
// second, a version that has it) is missing.
struct XlibHandlers {
  IoErrorHandler (*set_io_error_handler)(IoErrorHandler) = nullptr;
  void (*set_io_error_exit_handler)(Display*, IoErrorExitHandler, void*) = nullptr;
};

const XlibHandlers& LoadXlibHandlers() {
  static SharedLibrary library;
  static XlibHandlers handlers;
  static bool tried = false;
  if (tried) return handlers;
  tried = true;
  std::string why_not;
  if (!library.Load({"libX11.so.6", "libX11.so"}, &why_not)) return handlers;
  library.Bind(handlers.set_io_error_handler, "XSetIOErrorHandler");
  library.Bind(handlers.set_io_error_exit_handler, "XSetIOErrorExitHandler");
  return handlers;
}

// The connection is lost; during a guarded call the jump leaves the
// libraries at once. Outside one, returning lets the exit handler below
// mark the display dead.
void TakeBrokenConnection() {
  XConnectionGuard& guard = TheXConnectionGuard();
  guard.lost = 1;
  if (guard.armed != 0) {
    guard.armed = 0;
    siglongjmp(guard.edge, 1);
  }
}

extern "C" int OnXIoError(Display*) {
  TakeBrokenConnection();
  return 0;
}

extern "C" void OnXIoErrorExit(Display*, void*) { TakeBrokenConnection(); }

}  // namespace

XConnectionGuard& TheXConnectionGuard() {
  static XConnectionGuard guard;
  return guard;
}

void InstallXIoErrorHandler() {
  const XlibHandlers& handlers = LoadXlibHandlers();
  if (handlers.set_io_error_handler != nullptr) handlers.set_io_error_handler(OnXIoError);
}

void GuardXDisplayOf(SDL_Window* window, SDL_bool (*get_wm_info)(SDL_Window*, SDL_SysWMinfo*)) {
  const XlibHandlers& handlers = LoadXlibHandlers();
  if (handlers.set_io_error_exit_handler == nullptr || window == nullptr) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (get_wm_info(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  handlers.set_io_error_exit_handler(info.info.x11.display, OnXIoErrorExit, nullptr);
}

#endif
