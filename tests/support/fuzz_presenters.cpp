// The presenters' entries of fuzz_inputs.h: the terminal's replies to the
// presenter's questions, and the window's events.
#include <dlfcn.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_inputs.h"
#include "platform/machine/emulated_screen.h"
#include "platform/machine/fmr_bios_abi.h"
#include "platform/present/presenter.h"
#include "platform/present/terminal_colours.h"
#include "platform/present/terminal_query.h"
#include "platform_control.h"

#if MIRUKA_HAVE_SDL2
#include <SDL.h>
#endif

namespace {

[[noreturn]] void Violated(const std::string& what) {
  std::fprintf(stderr, "fuzz property violated: %s\n", what.c_str());
  std::abort();
}

bool SameGraphics(const TerminalGraphics& a, const TerminalGraphics& b) {
  return a.answered == b.answered && a.kitty == b.kitty && a.sixel == b.sixel;
}

// The reply put on a pseudo-terminal's input before the question is asked,
// as a terminal that answers at once puts it; the slave side raw already, so
// that no byte is held for a line or echoed.
TerminalGraphics AskTerminalThatReplies(const std::string& reply, bool ask_kitty,
                                        int timeout_milliseconds) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) Violated("no pseudo-terminal");
  termios modes{};
  tcgetattr(slave, &modes);
  cfmakeraw(&modes);
  tcsetattr(slave, TCSANOW, &modes);
  if (!reply.empty() && write(master, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) {
    Violated("cannot put the reply on the terminal");
  }
  // The line discipline takes the bytes in on a thread of the system's own:
  // waited for, so that the whole reply is there when the question is asked.
  int unread = 0;
  for (int waited = 0; waited < 2000 && ioctl(slave, FIONREAD, &unread) == 0 &&
                       unread < static_cast<int>(reply.size());
       ++waited) {
    usleep(50);
  }
  const TerminalGraphics graphics = QueryTerminalGraphics(slave, ask_kitty, timeout_milliseconds);
  close(slave);
  close(master);
  return graphics;
}

// 16 screen colours of the bytes, 0xRRGGBB each.
void ColoursOfBytes(const std::string& bytes, uint32_t (&colours)[16]) {
  for (int i = 0; i < 16; ++i) {
    uint32_t rgb = 0;
    for (int gun = 0; gun < 3; ++gun) {
      const std::size_t at = static_cast<std::size_t>(i * 3 + gun);
      rgb = rgb << 8 | (at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u);
    }
    colours[i] = rgb;
  }
}

}  // namespace

void RunTerminalRepliesOnInput(const uint8_t* data, std::size_t size) {
  constexpr std::size_t kLongestReply = 2048;  // well within a pseudo-terminal's buffer
  constexpr std::size_t kOneRead = 128;        // what the question reads at a time
  if (size == 0) return;
  const uint8_t flags = data[0];
  const std::string reply(reinterpret_cast<const char*>(data + 1), std::min(size - 1, kLongestReply));

  const TerminalGraphics parsed = ParseGraphicsAnswer(reply);
  // A reply without an answer costs the question's whole wait: a short one,
  // and a long one only to tell a slow machine from a fault.
  TerminalGraphics asked = AskTerminalThatReplies(reply, (flags & 1) != 0, 3);
  if (!SameGraphics(asked, parsed)) asked = AskTerminalThatReplies(reply, (flags & 1) != 0, 1000);
  if (asked.answered && !parsed.answered) Violated("an answer seen in part of the reply but not in all of it");
  if (reply.size() <= kOneRead && !SameGraphics(asked, parsed)) {
    Violated("the terminal's reply read otherwise than it parses");
  }

  // The same bytes as tmux's answer about its client.
  const std::optional<bool> client_rgb = ClientRgbFromAnswer(reply);

  // The colours chosen from what the terminal described, and the stand-ins
  // of the 16 screen colours (of the reply's bytes) among them.
  static const TerminalColours kDescribed[] = {TerminalColours::kNone, TerminalColours::k8,
                                               TerminalColours::k16, TerminalColours::k256,
                                               TerminalColours::kDirect};
  static const Multiplexer kMultiplexers[] = {Multiplexer::kNone, Multiplexer::kTmux,
                                              Multiplexer::kScreen};
  static const SystemColours kSystems[] = {SystemColours::kUnknown, SystemColours::kXterm,
                                           SystemColours::kLinuxConsole};
  const Multiplexer multiplexer = kMultiplexers[(flags >> 1) % 3];
  const TerminalColours colours =
      ChooseColours(multiplexer, kDescribed[(flags >> 3) % 5], client_rgb);
  const StandInPalette palette = StandInPaletteOf(colours, kSystems[(flags >> 6) % 3]);
  uint32_t screen_colours[16];
  ColoursOfBytes(reply, screen_colours);
  ScreenColourStandIns stand_ins;
  stand_ins.Set(screen_colours, palette);
  for (int i = 0; i < 16; ++i) {
    const int index = stand_ins.IndexOf(i);
    if (index < palette.first || index >= palette.end) Violated("a stand-in outside the palette");
    (void)ShownColour(palette, index);
  }
}

#if MIRUKA_HAVE_SDL2

// What SDL's video start-up leaves in D-Bus and X for the process (SDL stays
// up until the process ends, as in the viewer) is not the viewer's leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libX11.so\n"; }

namespace {

// SDL's own SDL_PushEvent, from the library the window presenter loads.
using PushEvent = int (*)(SDL_Event*);
PushEvent SdlPushEvent() {
  static const PushEvent push = [] {
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) library = dlopen("libSDL2.so", RTLD_NOW | RTLD_LOCAL);
    return library != nullptr ? reinterpret_cast<PushEvent>(dlsym(library, "SDL_PushEvent")) : nullptr;
  }();
  return push;
}

// The keys an event may carry: those the viewer reads, those it passes
// over (modifiers, function keys) and any code at all.
SDL_Keycode KeyOfBytes(uint8_t choice, uint8_t low, uint8_t high) {
  static const SDL_Keycode kKeys[] = {SDLK_ESCAPE, SDLK_RETURN,  SDLK_SPACE, SDLK_a,      SDLK_z,
                                      SDLK_0,      SDLK_9,       SDLK_c,     SDLK_LCTRL,  SDLK_RSHIFT,
                                      SDLK_LGUI,   SDLK_CAPSLOCK, SDLK_F1,   SDLK_UP,     SDLK_KP_ENTER,
                                      SDLK_KP_5,   SDLK_BACKSPACE, SDLK_TAB, SDLK_DELETE, SDLK_MODE,
                                      SDLK_NUMLOCKCLEAR, SDLK_SCROLLLOCK, SDLK_KP_PLUS, SDLK_SLASH};
  constexpr std::size_t kCount = sizeof kKeys / sizeof kKeys[0];
  if (choice < kCount) return kKeys[choice];
  return static_cast<SDL_Keycode>(low | high << 8 | (choice & 1 ? SDLK_SCANCODE_MASK : 0));
}

void Push(SDL_Event& event) {
  if (PushEvent push = SdlPushEvent()) push(&event);
}

// One step of the input: 4 bytes, an operation and three of its own.
void TakeWindowStep(const uint8_t* step) {
  SDL_Event event{};
  switch (step[0] % 10) {
    case 0:
      event.type = SDL_QUIT;
      Push(event);
      break;
    case 1:
      event.type = SDL_WINDOWEVENT;
      event.window.event = static_cast<uint8_t>(step[1] % 17);
      event.window.data1 = step[2] * 8;
      event.window.data2 = step[3] * 8;
      Push(event);
      break;
    case 2:
      event.type = (step[3] & 0x80) != 0 ? SDL_KEYUP : SDL_KEYDOWN;
      event.key.keysym.sym = KeyOfBytes(step[1], step[2], step[3]);
      event.key.keysym.mod = static_cast<uint16_t>((step[3] & 1 ? KMOD_LCTRL : 0) |
                                                   (step[3] & 2 ? KMOD_RCTRL : 0) |
                                                   (step[3] & 4 ? KMOD_SHIFT : 0) |
                                                   (step[3] & 8 ? KMOD_ALT : 0));
      Push(event);
      break;
    case 3: ServicePresentation(); break;
    case 4: ShowPresentationNow(); break;
    case 5:
      (void)PresentationKeyReady();
      (void)TakePresentationKey();
      (void)TakePresentationCloseRequest();
      (void)PresentationHasKeys();
      break;
    case 6: {
      const uint8_t planes[4] = {step[1], step[2], step[3], static_cast<uint8_t>(step[1] ^ step[3])};
      DrawEmulatedPixelGroup(step[2] * 8, step[3] * 3, planes, 1 + step[1] % 8);
      break;
    }
    case 7: SetEmulatedRegister(step[1] & 15, step[2] & 15, step[2] >> 4, step[3] & 15); break;
    case 8: MoveEmulatedLinesUp(step[1] % 32); break;
    default: SetEmulatedConsoleMode(step[1] & 1 ? fmr_bios::kPictureShownMode : fmr_bios::kTextConsoleMode); break;
  }
}

}  // namespace

void RunWindowEventsOnInput(const uint8_t* data, std::size_t size) {
  // SDL's dummy video driver: a window of no display, asked for by name.
  static const bool environment = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (std::getenv("DISPLAY") == nullptr) setenv("DISPLAY", ":miruka-fuzz", 1);
    return true;
  }();
  (void)environment;
  ResetPlatform();
  KeepScreenInMemory(true);
  setenv("MIRUKA_SCREEN_SIZE", size > 0 && (data[0] & 1) != 0 ? "" : "640x400", 1);
  setenv("MIRUKA_DISPLAY", "window", 1);
  ResetEmulatedScreen();
  StartPresentation();
  SetEmulatedConsoleMode(fmr_bios::kPictureShownMode);  // the window comes up
  constexpr std::size_t kStepBytes = 4;
  for (std::size_t at = 1; at + kStepBytes <= size && at < 1 + 256 * kStepBytes; at += kStepBytes) {
    TakeWindowStep(data + at);
  }
  while (TakePresentationKey() >= 0) {
  }
  StopPresentation();
  setenv("MIRUKA_DISPLAY", "none", 1);
  ResetPlatform();
}

#else  // built without SDL2: no window to send events to

void RunWindowEventsOnInput(const uint8_t*, std::size_t) {}

#endif
