// The window's connection to its X server, guarded. When the connection
// breaks (the server ended, xkill, a broken socket) Xlib calls its I/O error
// handler, whose default ends the process from inside the library, in the
// middle of whatever SDL call noticed it. The guard puts handlers of its own
// in place first: a break noticed during a call run by RunGuardedXCalls
// jumps straight back to that call's edge, which then returns false, and
// from then on the connection is lost: nothing may touch it again (SDL's
// state for it is left as it was; the process ends soon after).
//
// A jump is the one way out that never runs more library code on a dead
// connection: Xlib's handler must not return, and SDL, given back control,
// could wait on it for ever. Only SDL's and Xlib's C frames lie between the
// edge and the handler.
#pragma once

#include <SDL.h>
#include <setjmp.h>
#include <signal.h>

struct SDL_SysWMinfo;

struct XConnectionGuard {
  sigjmp_buf edge;
  volatile sig_atomic_t armed = 0;  // a guarded call runs: a break jumps to `edge`
  volatile sig_atomic_t lost = 0;   // the connection broke
};

XConnectionGuard& TheXConnectionGuard();

// Puts the guard's I/O error handler in force in libX11 (loaded here as SDL
// loads it); again after SDL may have put its own. Does nothing without
// libX11 (a Wayland-only system).
void InstallXIoErrorHandler();

// The display of `window`, when it is an X one, also gets the guard's exit
// handler (libX11 1.7 and later), so that a break noticed outside a guarded
// call marks the display dead instead of ending the process.
void GuardXDisplayOf(SDL_Window* window,
                     SDL_bool (*get_wm_info)(SDL_Window*, struct SDL_SysWMinfo*));

// Whether the connection broke.
inline bool XConnectionLost() { return TheXConnectionGuard().lost != 0; }

// Runs `calls` (SDL calls that may reach the X server; nothing in it may
// own a resource, as a jump passes over it); false when the connection
// broke, before or during them. Nested calls share the outer edge.
template <typename Calls>
bool RunGuardedXCalls(Calls&& calls) {
  XConnectionGuard& guard = TheXConnectionGuard();
  if (guard.lost != 0) return false;
  if (guard.armed != 0) {
    calls();
    return guard.lost == 0;
  }
  if (sigsetjmp(guard.edge, 0) != 0) {
    guard.armed = 0;
    return false;
  }
  guard.armed = 1;
  calls();
  guard.armed = 0;
  return guard.lost == 0;
}
