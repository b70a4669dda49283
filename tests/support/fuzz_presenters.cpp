// The presenters' entries of fuzz_inputs.h: the terminal's replies to the
// presenter's questions, and the window's events.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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
  const auto length = static_cast<ssize_t>(reply.size());
  if (!reply.empty() && write(master, reply.data(), reply.size()) != length) {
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
  if (asked.answered && !parsed.answered) {
    Violated("an answer seen in part of the reply but not in all of it");
  }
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

// What SDL's video start-up leaves in D-Bus and X for the process (SDL stays
// up until the process ends, as in the viewer), and what libchafa's threads
// keep for theirs, are not the viewer's leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libX11.so\nleak:libchafa.so\nleak:libglib-2.0.so\n";
}

namespace {

#if MIRUKA_HAVE_SDL2
// SDL's own SDL_PushEvent, from the library the window presenter loads.
using PushEvent = int (*)(SDL_Event*);
PushEvent SdlPushEvent() {
  static const PushEvent push = [] {
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) library = dlopen("libSDL2.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return PushEvent{nullptr};
    return reinterpret_cast<PushEvent>(dlsym(library, "SDL_PushEvent"));
  }();
  return push;
}

// The keys an event may carry: those the viewer reads, those it passes
// over (modifiers, function keys) and any code at all.
SDL_Keycode KeyOfBytes(uint8_t choice, uint8_t low, uint8_t high) {
  static const SDL_Keycode kKeys[] = {
      SDLK_ESCAPE, SDLK_RETURN,    SDLK_SPACE, SDLK_a,      SDLK_z,        SDLK_0,
      SDLK_9,      SDLK_c,         SDLK_LCTRL, SDLK_RSHIFT, SDLK_LGUI,     SDLK_CAPSLOCK,
      SDLK_F1,     SDLK_UP,        SDLK_KP_ENTER, SDLK_KP_5, SDLK_BACKSPACE, SDLK_TAB,
      SDLK_DELETE, SDLK_MODE,      SDLK_NUMLOCKCLEAR, SDLK_SCROLLLOCK, SDLK_KP_PLUS, SDLK_SLASH};
  constexpr std::size_t kCount = sizeof kKeys / sizeof kKeys[0];
  if (choice < kCount) return kKeys[choice];
  return static_cast<SDL_Keycode>(low | high << 8 | (choice & 1 ? SDLK_SCANCODE_MASK : 0));
}

// An SDL event of the step's bytes on SDL's queue (op 0 to 2).
void PushEventOfStep(const uint8_t* step) {
  SDL_Event event{};
  switch (step[0] % 11) {
    case 0: event.type = SDL_QUIT; break;
    case 1:
      event.type = SDL_WINDOWEVENT;
      event.window.event = static_cast<uint8_t>(step[1] % 17);
      event.window.data1 = step[2] * 8;
      event.window.data2 = step[3] * 8;
      break;
    default:
      event.type = (step[3] & 0x80) != 0 ? SDL_KEYUP : SDL_KEYDOWN;
      event.key.keysym.sym = KeyOfBytes(step[1], step[2], step[3]);
      event.key.keysym.mod = static_cast<uint16_t>((step[3] & 1 ? KMOD_LCTRL : 0) |
                                                   (step[3] & 2 ? KMOD_RCTRL : 0) |
                                                   (step[3] & 4 ? KMOD_SHIFT : 0) |
                                                   (step[3] & 8 ? KMOD_ALT : 0));
      break;
  }
  if (PushEvent push = SdlPushEvent()) push(&event);
}
#else
void PushEventOfStep(const uint8_t*) {}
#endif

// A terminal's size in cells and pixels of the step's bytes; 0 cells as a
// terminal that does not say.
winsize WindowSizeOfBytes(uint8_t columns, uint8_t rows, uint8_t pixels) {
  winsize size{};
  size.ws_col = columns;
  size.ws_row = static_cast<uint16_t>(rows % 80);
  size.ws_xpixel = static_cast<uint16_t>(pixels & 1 ? columns * (4 + pixels % 13) : 0);
  size.ws_ypixel = static_cast<uint16_t>(pixels & 1 ? (rows % 80) * (8 + pixels % 17) : 0);
  return size;
}

// One step of a presenter input: 4 bytes, an operation and three of its
// own. `terminal`: the pseudo-terminal standard output is, or -1.
void TakePresenterStep(const uint8_t* step, int terminal) {
  switch (step[0] % 11) {
    case 0:
    case 1:
    case 2: PushEventOfStep(step); break;
    case 3: ServicePresentation(); break;
    case 4: ShowPresentationNow(); break;
    case 5:
      (void)PresentationKeyReady();
      (void)TakePresentationKey();
      (void)TakePresentationCloseRequest();
      (void)PresentationHasKeys();
      break;
    case 6: {
      const uint8_t planes[4] = {step[1], step[2], step[3],
                                 static_cast<uint8_t>(step[1] ^ step[3])};
      DrawEmulatedPixelGroup(step[2] * 8, step[3] * 3, planes, 1 + step[1] % 8);
      break;
    }
    case 7: SetEmulatedRegister(step[1] & 15, step[2] & 15, step[2] >> 4, step[3] & 15); break;
    case 8: MoveEmulatedLinesUp(step[1] % 32); break;
    case 9:
      SetEmulatedConsoleMode(step[1] & 1 ? fmr_bios::kPictureShownMode : fmr_bios::kTextConsoleMode);
      break;
    default:  // the terminal resized, as SIGWINCH tells
      if (terminal >= 0) {
        const winsize size = WindowSizeOfBytes(step[1], step[2], step[3]);
        ioctl(terminal, TIOCSWINSZ, &size);
        raise(SIGWINCH);
      }
      break;
  }
}

// The steps of the input after its first byte, at most 256, then the keys
// left taken and the presenter stopped.
void TakePresenterSteps(const uint8_t* data, std::size_t size, int terminal) {
  constexpr std::size_t kStepBytes = 4;
  for (std::size_t at = 1; at + kStepBytes <= size && at < 1 + 256 * kStepBytes; at += kStepBytes) {
    TakePresenterStep(data + at, terminal);
  }
  while (TakePresentationKey() >= 0) {
  }
  StopPresentation();
}

// The presentation of MIRUKA_DISPLAY=`display` up over a screen in memory.
void BringUpPresentation(const char* display, bool large_screen) {
  ResetPlatform();
  KeepScreenInMemory(true);
  setenv("MIRUKA_SCREEN_SIZE", large_screen ? "" : "640x400", 1);
  setenv("MIRUKA_DISPLAY", display, 1);
  ResetEmulatedScreen();
  StartPresentation();
  SetEmulatedConsoleMode(fmr_bios::kPictureShownMode);  // the presenter comes up
}

void EndPresentation() {
  setenv("MIRUKA_DISPLAY", "none", 1);
  ResetPlatform();
}

// Standard output a pseudo-terminal of the given size for the life of the
// object, what is written to it read and dropped by a thread of its own (a
// terminal shows it). The harness's standard output comes back at the end.
class TerminalOutput {
 public:
  explicit TerminalOutput(const winsize& size) {
    winsize initial = size;
    if (openpty(&master_, &slave_, nullptr, nullptr, &initial) != 0) Violated("no pseudo-terminal");
    if (pipe2(wake_, O_CLOEXEC) != 0) Violated("no pipe to end the terminal");
    saved_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10);
    dup2(slave_, STDOUT_FILENO);
    reader_ = std::thread([this] { Drain(); });
  }
  ~TerminalOutput() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    } else {
      close(STDOUT_FILENO);
    }
    const char stop = 0;
    if (write(wake_[1], &stop, 1) != 1) Violated("cannot end the terminal");
    reader_.join();
    for (int fd : {master_, slave_, wake_[0], wake_[1]}) close(fd);
  }
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;
  int terminal() const { return slave_; }

 private:
  void Drain() {
    for (;;) {
      pollfd requests[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      poll(requests, 2, -1);
      char bytes[4096];
      if ((requests[0].revents & POLLIN) != 0 && read(master_, bytes, sizeof bytes) <= 0) return;
      if (requests[1].revents != 0 && (requests[0].revents & POLLIN) == 0) return;
    }
  }

  int master_ = -1;
  int slave_ = -1;
  int saved_ = -1;
  int wake_[2] = {-1, -1};
  std::thread reader_;
};

// The process given up its controlling terminal, if it has one: the
// terminal presenter then asks no terminal of the person running the
// fuzzer (and waits for no answer).
void LeaveControllingTerminal() {
  static const bool left = [] {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
      ioctl(tty, TIOCNOTTY);
      close(tty);
    }
    return true;
  }();
  (void)left;
}

}  // namespace

void RunWindowEventsOnInput(const uint8_t* data, std::size_t size) {
#if MIRUKA_HAVE_SDL2
  // SDL's dummy video driver: a window of no display, asked for by name.
  static const bool environment = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (std::getenv("DISPLAY") == nullptr) setenv("DISPLAY", ":miruka-fuzz", 1);
    return true;
  }();
  (void)environment;
  BringUpPresentation("window", size > 0 && (data[0] & 1) != 0);
  TakePresenterSteps(data, size, -1);
  EndPresentation();
#else  // built without SDL2: no window to send events to
  (void)data;
  (void)size;
#endif
}

void RunTerminalViewOnInput(const uint8_t* data, std::size_t size) {
#if MIRUKA_HAVE_CHAFA
  if (size < 4) return;
  LeaveControllingTerminal();
  static const char* const kTerms[] = {"xterm-256color", "xterm", "linux", "vt100",
                                       "xterm-direct", "screen-256color", "tmux-256color", nullptr};
  const uint8_t choices = data[0];
  const char* term = kTerms[(choices >> 1) & 7];
  const std::string term_before = std::getenv("TERM") != nullptr ? std::getenv("TERM") : "";
  if (term != nullptr) {
    setenv("TERM", term, 1);
  } else {
    unsetenv("TERM");
  }
  (choices & 0x10) != 0 ? setenv("COLORTERM", "truecolor", 1) : unsetenv("COLORTERM");
  (choices & 0x20) != 0 ? setenv("XTERM_VERSION", "XTerm(379)", 1) : unsetenv("XTERM_VERSION");
  {
    TerminalOutput output(WindowSizeOfBytes(data[1], data[2], data[3]));
    BringUpPresentation("terminal", (choices & 1) != 0);
    TakePresenterSteps(data + 3, size - 3, output.terminal());
    EndPresentation();
  }
  term_before.empty() ? unsetenv("TERM") : setenv("TERM", term_before.c_str(), 1);
  unsetenv("COLORTERM");
  unsetenv("XTERM_VERSION");
#else  // built without libchafa: no terminal view
  (void)data;
  (void)size;
#endif
}
