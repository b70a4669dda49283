/*
 * Shows the emulated screen in a resizable desktop window through SDL2, which is loaded at run
 * time, and queues the keys typed there as MS-DOS key codes. Opening checks the environment, binds
 * SDL, starts its video and creates window, renderer and texture, in that order. Change notices
 * only mark lines or registers; Service and ShowNow first take the pending events, then convert
 * the marked lines into the texture and present it. Once the display connection is lost, a flag
 * keeps the presenter from calling SDL again, while keys already queued can still be read.
 */
#include "platform/present/window_presenter.h"

#if MIRUKA_HAVE_SDL2

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "common/analog_palette.h"
#include "platform/machine/fmr_bios_abi.h"
#include "platform/os/diagnostic.h"
#include "platform/os/interrupt.h"
#include "platform/os/keyboard.h"
#include "platform/present/screen_scaling.h"
#include "platform/present/shared_library.h"
#include "platform/present/update_pacer.h"
#include "platform/present/x_connection_guard.h"

namespace {

constexpr char kWindowTitle[] = "MIRUKA";
constexpr char kKeyWaitTitle[] = "ESC keeps the picture, any other key clears it";
constexpr int kTitleBarAllowance = 48;  // desktop height a window manager's frame may take
constexpr auto kMinimumInterval = std::chrono::microseconds(16667);  // 60 updates a second
constexpr int kReturnKey = 13;
constexpr int kBackspaceKey = 8;
constexpr int kTabKey = 9;
constexpr int kFirstPrintable = 32;
constexpr int kLastPrintable = 126;

// The SDL2 functions the window needs, from libSDL2 loaded when the window
// is first opened.
struct Sdl {
  // decltype takes each signature from SDL.h without referring to the function itself, so these
  // calls need no link to SDL2.
  decltype(SDL_SetHint)* SetHint;
  decltype(SDL_InitSubSystem)* InitSubSystem;
  decltype(SDL_QuitSubSystem)* QuitSubSystem;
  decltype(SDL_GetError)* GetError;
  decltype(SDL_GetCurrentVideoDriver)* GetCurrentVideoDriver;
  decltype(SDL_GetDisplayUsableBounds)* GetDisplayUsableBounds;
  decltype(SDL_CreateWindow)* CreateWindow;
  decltype(SDL_SetWindowTitle)* SetWindowTitle;
  // Written out by hand because SDL.h does not declare this function; naming the struct is enough
  // for a pointer to it.
  SDL_bool (*GetWindowWMInfo)(SDL_Window*, struct SDL_SysWMinfo*);  // SDL_syswm.h
  decltype(SDL_SetWindowMinimumSize)* SetWindowMinimumSize;
  decltype(SDL_DestroyWindow)* DestroyWindow;
  decltype(SDL_CreateRenderer)* CreateRenderer;
  decltype(SDL_DestroyRenderer)* DestroyRenderer;
  decltype(SDL_GetRendererOutputSize)* GetRendererOutputSize;
  decltype(SDL_SetRenderDrawColor)* SetRenderDrawColor;
  decltype(SDL_RenderClear)* RenderClear;
  decltype(SDL_RenderCopy)* RenderCopy;
  decltype(SDL_RenderPresent)* RenderPresent;
  decltype(SDL_CreateTexture)* CreateTexture;
  decltype(SDL_DestroyTexture)* DestroyTexture;
  decltype(SDL_SetTextureScaleMode)* SetTextureScaleMode;
  decltype(SDL_LockTexture)* LockTexture;
  decltype(SDL_UnlockTexture)* UnlockTexture;
  decltype(SDL_PollEvent)* PollEvent;
};

// SDL2, loaded and bound; nullptr and the reason when it cannot be.
const Sdl* LoadSdl(std::string* why_not) {
  // The statics keep the library and its table for the life of the process, so a presenter may
  // hold a plain reference to the table.
  static SharedLibrary library;
  static Sdl sdl{};
  static bool bound = false;
  if (bound) return &sdl;
  std::string reason;
  if (!library.Load({"libSDL2-2.0.so.0", "libSDL2.so"}, &reason)) {
    *why_not = "SDL2 cannot be loaded (" + reason + ")";
    return nullptr;
  }
  // The chain stops at the first function that cannot be bound. `bound` then stays false, so a
  // half-filled table is not handed out and a later call tries again.
  bool all = library.Bind(sdl.SetHint, "SDL_SetHint") &&
             library.Bind(sdl.InitSubSystem, "SDL_InitSubSystem") &&
             library.Bind(sdl.QuitSubSystem, "SDL_QuitSubSystem") &&
             library.Bind(sdl.GetError, "SDL_GetError") &&
             library.Bind(sdl.GetCurrentVideoDriver, "SDL_GetCurrentVideoDriver") &&
             library.Bind(sdl.GetDisplayUsableBounds, "SDL_GetDisplayUsableBounds") &&
             library.Bind(sdl.CreateWindow, "SDL_CreateWindow") &&
             library.Bind(sdl.SetWindowTitle, "SDL_SetWindowTitle") &&
             library.Bind(sdl.GetWindowWMInfo, "SDL_GetWindowWMInfo") &&
             library.Bind(sdl.SetWindowMinimumSize, "SDL_SetWindowMinimumSize") &&
             library.Bind(sdl.DestroyWindow, "SDL_DestroyWindow") &&
             library.Bind(sdl.CreateRenderer, "SDL_CreateRenderer") &&
             library.Bind(sdl.DestroyRenderer, "SDL_DestroyRenderer") &&
             library.Bind(sdl.GetRendererOutputSize, "SDL_GetRendererOutputSize") &&
             library.Bind(sdl.SetRenderDrawColor, "SDL_SetRenderDrawColor") &&
             library.Bind(sdl.RenderClear, "SDL_RenderClear") &&
             library.Bind(sdl.RenderCopy, "SDL_RenderCopy") &&
             library.Bind(sdl.RenderPresent, "SDL_RenderPresent") &&
             library.Bind(sdl.CreateTexture, "SDL_CreateTexture") &&
             library.Bind(sdl.DestroyTexture, "SDL_DestroyTexture") &&
             library.Bind(sdl.SetTextureScaleMode, "SDL_SetTextureScaleMode") &&
             library.Bind(sdl.LockTexture, "SDL_LockTexture") &&
             library.Bind(sdl.UnlockTexture, "SDL_UnlockTexture") &&
             library.Bind(sdl.PollEvent, "SDL_PollEvent");
  if (!all) {
    *why_not = "the SDL2 library found has no " + library.missing();
    return nullptr;
  }
  bound = true;
  return &sdl;
}

// The drivers that put a window on the display DISPLAY or WAYLAND_DISPLAY
// names. SDL falls back to others (offscreen, dummy) when that display
// cannot be reached: a window there is seen by nobody.
bool ShowsOnTheDisplay(const char* driver) {
  // SDL gives a null name when no video driver is up; that counts as not showing.
  return driver != nullptr && (std::strcmp(driver, "x11") == 0 ||
                               std::strcmp(driver, "wayland") == 0);
}

// Whether SDL_VIDEODRIVER asked for this driver.
bool DriverAskedFor(const char* driver) {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  // The variable may hold a list, hence the substring search: with "wayland,offscreen" the driver
  // offscreen counts as asked for, and StartVideo accepts it although it puts nothing on a
  // desktop.
  return driver != nullptr && asked != nullptr && asked[0] != '\0' &&
         std::strstr(asked, driver) != nullptr;
}

// The display variables for messages, such as "DISPLAY=:0 or WAYLAND_DISPLAY=wayland-0". Unset and
// empty ones are left out.
std::string DisplayNames() {
  std::string names;
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] == '\0') continue;
    if (!names.empty()) names += " or ";
    names += std::string(variable) + "=" + value;
  }
  return names;
}

// An empty variable counts as unset, the same test that StartVideo makes when it picks a driver.
bool GraphicalDisplayNamed() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

bool IsModifierKey(SDL_Keycode sym) {
  // SDL numbers the left and right Ctrl, Shift, Alt and GUI keys consecutively, so one range
  // covers them; the lock and mode keys lie outside it.
  return (sym >= SDLK_LCTRL && sym <= SDLK_RGUI) || sym == SDLK_CAPSLOCK ||
         sym == SDLK_NUMLOCKCLEAR || sym == SDLK_SCROLLLOCK || sym == SDLK_MODE;
}

// The key as the MS-DOS keyboard read gives it: its character, or the first
// of the two characters of an extended key; -1 for a modifier alone.
int KeyCharacter(SDL_Keycode sym) {
  // This has to come first: modifier keycodes lie above the printable range and would otherwise be
  // returned as extended keys, so that pressing Shift alone would count as a key.
  if (IsModifierKey(sym)) return -1;
  switch (sym) {
    case SDLK_ESCAPE: return kEscapeKey;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return kReturnKey;
    case SDLK_BACKSPACE: return kBackspaceKey;
    case SDLK_TAB: return kTabKey;
    default: break;
  }
  // SDL's keycode for a character key is its unshifted character, so Shift+A gives 97, "a". What
  // lies outside 32 to 126, such as arrows and function keys, becomes the extended prefix.
  if (sym >= kFirstPrintable && sym <= kLastPrintable) return static_cast<int>(sym);
  return kExtendedKeyPrefix;
}

// The window's title: the file shown and, at the key wait, what the keys do.
std::string WindowTitle(const std::string& file, bool key_wait) {
  std::string title = file.empty() ? std::string(kWindowTitle) : file + " - " + kWindowTitle;
  if (key_wait) title = title + ": " + kKeyWaitTitle;
  return title;
}

// The window size: the screen's, or scaled down, keeping its shape, to what
// the desktop has room for.
void FitToDesktop(const Sdl& sdl, int width, int height, int* window_width, int* window_height) {
  *window_width = width;
  *window_height = height;
  SDL_Rect usable;
  // Without the desktop's bounds the screen's own size, already stored, stands.
  if (sdl.GetDisplayUsableBounds(0, &usable) != 0) return;
  // At least 1, so that the scale stays positive on a very low desktop.
  int room_height = std::max(1, usable.h - kTitleBarAllowance);
  if (usable.w >= width && room_height >= height) return;
  // The tighter direction decides. A 640 x 400 screen on a usable area of 320 x 448 has 400 lines
  // of room: the ratios are 0.5 and 1.0, and the window becomes 320 x 200.
  double scale = std::min(static_cast<double>(usable.w) / width,
                          static_cast<double>(room_height) / height);
  *window_width = std::max(1, static_cast<int>(width * scale));
  *window_height = std::max(1, static_cast<int>(height * scale));
}

// Owns the window, renderer and texture, which are either live or null; the SDL table is only
// borrowed. The key queue is independent of them and outlives the window.
class WindowPresenter final : public Presenter {
 public:
  explicit WindowPresenter(const Sdl& sdl) : sdl_(sdl) {}
  // Stop may have run before; a second call finds null handles and destroys nothing.
  ~WindowPresenter() override { Stop(); }
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  bool Open(std::string* why_not);

  void PixelsChanged(int first_line, int line_count) override {
    if (dirty_first_ == dirty_end_) {
      dirty_first_ = first_line;
      dirty_end_ = first_line + line_count;
      return;
    }
    dirty_first_ = std::min(dirty_first_, first_line);
    dirty_end_ = std::max(dirty_end_, first_line + line_count);
  }
  void RegistersChanged() override { registers_changed_ = true; }
  void ConsoleModeChanged(uint8_t mode) override {
    // Other modes leave the window alone: the last picture stays visible when the console returns
    // to text.
    if (mode == fmr_bios::kPictureShownMode) ShowNow();
  }

  void Service() override {
    Guarded([this] {
      TakeEvents();
      // Taking the events may have closed the window, so it is tested only afterwards.
      if (window_ == nullptr) return;
      // Exposed contents are repaired at once; changes of the picture wait for the pacer.
      if (exposed_ || (Changed() && pacer_.Due(UpdatePacer::Clock::now()))) Update();
    });
  }
  void ShowNow() override {
    Guarded([this] {
      TakeEvents();
      // The pacer is not asked here, so the picture is up to date when this returns, unless the
      // window is gone.
      if (window_ != nullptr && (exposed_ || Changed())) Update();
    });
  }
  void TitleChanged() override { ShowTitle(); }
  int TakeKey() override {
    // -1 means no key; otherwise keys leave in the order they were typed.
    if (keys_.empty()) return -1;
    int key = keys_.front();
    keys_.pop_front();
    return key;
  }
  bool KeyReady() const override { return !keys_.empty(); }
  bool TakeCloseRequest() override {
    // Reading clears the request, so one closing of the window is reported once.
    bool requested = close_requested_;
    close_requested_ = false;
    return requested;
  }
  // Stays true after the window has closed until the queued keys are used up.
  bool HasKeys() const override { return window_ != nullptr || !keys_.empty(); }
  // True for a window closed by the user as well as for a lost display; Lost tells the two apart.
  bool Gone() const override { return window_ == nullptr; }
  bool Lost() const override { return lost_; }
  // The window goes; SDL itself stays up until the process ends, which
  // follows at once: shutting it down would unload the X and D-Bus libraries
  // and leave what they keep for the process unreachable.
  void Stop() override {
    Guarded([this] { CloseWindow(); });
    // Keeps TakeEvents from polling SDL from now on.
    video_started_ = false;
  }

 private:
  bool Changed() const { return registers_changed_ || dirty_first_ != dirty_end_; }
  template <typename Calls>
  void Guarded(Calls&& calls);
  void GiveUpLostDisplay(bool tell);
  void ShowTitle();
  bool StartVideo(std::string* why_not);
  void TakeEvents();
  void TakeWindowEvent(const SDL_WindowEvent& event);
  void TakeKeyEvent(const SDL_KeyboardEvent& event);
  void Update();
  void ConvertLines(int first_line, int end_line);
  void CloseWindow();

  const Sdl& sdl_;
  bool video_started_ = false;
  bool lost_ = false;  // the display went away: SDL is never called again
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  // -1 lies outside the factors described here, so the first Update sets the texture's scale mode.
  int scale_factor_ = -1;  // the whole factor the texture was last drawn at; 0: scaled down
  // Opaque ARGB colours, one for each pixel value, valid until registers_changed_ is set.
  uint32_t colours_[kRegisterCount] = {};
  int dirty_first_ = 0;  // changed lines: dirty_first_ to dirty_end_ - 1
  int dirty_end_ = 0;
  // Starts true so that the first Update fills colours_ before any line is converted with it.
  bool registers_changed_ = true;
  // The window must be presented again although the picture itself may be unchanged; the texture
  // still holds it.
  bool exposed_ = false;
  bool close_requested_ = false;
  std::deque<int> keys_;
  UpdatePacer pacer_{kMinimumInterval};
};

// SDL's video, on the display the environment names.
bool WindowPresenter::StartVideo(std::string* why_not) {
  // Ctrl-C stays the viewer's: SDL must not turn it into a quit event.
  sdl_.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A 2D copy of one texture: loading an OpenGL stack for the window's
  // surface would cost more than all the updates of a run.
  sdl_.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The driver of the display named; SDL_VIDEODRIVER, when set, still wins.
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  bool x11_named = x11 != nullptr && x11[0] != '\0';
  bool wayland_named = wayland != nullptr && wayland[0] != '\0';
  // Only an unambiguous environment decides the driver; with both variables set the choice is left
  // to SDL.
  if (x11_named != wayland_named) sdl_.SetHint(SDL_HINT_VIDEODRIVER, x11_named ? "x11" : "wayland");
  InstallXIoErrorHandler();
  int started = -1;
  if (!RunGuardedXCalls([&] { started = sdl_.InitSubSystem(SDL_INIT_VIDEO); })) {
    *why_not = "the display " + DisplayNames() + " went away while the window was opened";
    // Set before returning, so that the destructor's Stop makes no SDL call on the dead
    // connection.
    lost_ = true;
    return false;
  }
  InstallXIoErrorHandler();  // in place of any SDL put there
  if (started != 0) {
    *why_not = "the display " + DisplayNames() + " cannot be reached (SDL: " + sdl_.GetError() +
               ")";
    return false;
  }
  // A successful start is not enough, because SDL may have fallen back to a driver without a
  // visible window.
  const char* driver = sdl_.GetCurrentVideoDriver();
  if (!ShowsOnTheDisplay(driver) && !DriverAskedFor(driver)) {
    *why_not = "the display " + DisplayNames() + " cannot be reached (SDL offers only its " +
               (driver != nullptr ? driver : "unnamed") + " video driver)";
    // Stop never shuts the video down, so a start that is turned away has to be undone here.
    sdl_.QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  video_started_ = true;
  return true;
}

// Must succeed before the presenter is used. On failure *why_not holds the reason and the caller
// drops the object.
bool WindowPresenter::Open(std::string* why_not) {
  if (!StartVideo(why_not)) return false;
  const EmulatedScreen& screen = TheScreen();
  // The size is fixed here for the presenter's life: texture and line conversion rely on it,
  // whatever size the window takes later.
  width_ = screen.width;
  height_ = screen.height;
  int window_width = 0;
  int window_height = 0;
  FitToDesktop(sdl_, width_, height_, &window_width, &window_height);
  const std::string title = WindowTitle(PresentedFileName(), PresentationAwaitsKey());
  // Each step needs the one before it, so a texture at the end proves that all three objects
  // exist.
  bool connected = RunGuardedXCalls([&] {
    window_ = sdl_.CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                window_width, window_height,
                                SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (window_ != nullptr) {
      GuardXDisplayOf(window_, sdl_.GetWindowWMInfo);
      sdl_.SetWindowMinimumSize(window_, 1, 1);
      renderer_ = sdl_.CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer_ != nullptr) {
      // ARGB8888 matches the 32-bit values in colours_, and streaming access is what LockTexture
      // requires.
      texture_ = sdl_.CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, width_, height_);
    }
  });
  InstallXIoErrorHandler();
  if (!connected) {
    *why_not = "the display " + DisplayNames() + " went away while the window was opened";
    // No separate note: the caller already gets the reason through *why_not.
    GiveUpLostDisplay(false);
    return false;
  }
  if (texture_ == nullptr) {
    *why_not = std::string("no window can be opened (") + sdl_.GetError() + ")";
    // Comes after the message is built, since further SDL calls could replace the error text.
    Stop();
    return false;
  }
  // Every line is marked, but nothing is drawn until Service or ShowNow runs.
  dirty_first_ = 0;
  dirty_end_ = height_;
  return true;
}

// SDL calls that may reach the display; when it went away during them, the
// window is given up without a further call.
template <typename Calls>
void WindowPresenter::Guarded(Calls&& calls) {
  if (lost_) return;
  if (!RunGuardedXCalls(calls)) GiveUpLostDisplay(true);
}

// The display is gone (its server ended, the connection was killed): what
// SDL holds for it is left alone, the keys taken so far stay. `tell`: a
// note says so, once.
void WindowPresenter::GiveUpLostDisplay(bool tell) {
  // Read before the handle is cleared: a display that goes away after the user closed the window
  // is not worth a note.
  bool had_window = window_ != nullptr;
  lost_ = true;
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  video_started_ = false;
  if (tell && had_window) {
    ReportPlatformProblem("the display " + DisplayNames() +
                          " went away; the screen is no longer shown");
  }
}

void WindowPresenter::ShowTitle() {
  if (window_ == nullptr) return;
  const std::string title = WindowTitle(PresentedFileName(), PresentationAwaitsKey());
  Guarded([&] { sdl_.SetWindowTitle(window_, title.c_str()); });
}

void WindowPresenter::TakeEvents() {
  if (!video_started_) return;
  SDL_Event event;
  // The queue is emptied even when an event closes the window, so keys that follow it are still
  // taken.
  while (sdl_.PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT:
        if (window_ != nullptr) close_requested_ = true;
        CloseWindow();
        break;
      case SDL_WINDOWEVENT:
        TakeWindowEvent(event.window);
        break;
      case SDL_KEYDOWN:
        TakeKeyEvent(event.key);
        break;
      default:
        break;
    }
  }
}

void WindowPresenter::TakeWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      // SDL follows the closing of its last window with SDL_QUIT. That second event finds window_
      // null, so one click makes one request.
      if (window_ != nullptr) close_requested_ = true;
      CloseWindow();
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
      // Only a flag, so a burst of resize events taken together costs a single Update.
      exposed_ = true;
      break;
    default:
      break;
  }
}

void WindowPresenter::TakeKeyEvent(const SDL_KeyboardEvent& event) {
  SDL_Keycode sym = event.keysym.sym;
  // Tested before the translation, which ignores Ctrl and would queue a plain "c".
  if ((event.keysym.mod & KMOD_CTRL) != 0 && sym == SDLK_c) {
    RaiseInterrupt();  // Ctrl-C typed into the window is Ctrl-C
    return;
  }
  int key = KeyCharacter(sym);
  if (key >= 0) keys_.push_back(key);
}

// Needs a live window, renderer and texture; both callers check window_ first.
void WindowPresenter::Update() {
  UpdatePacer::Clock::time_point start = UpdatePacer::Clock::now();
  if (registers_changed_) {
    const EmulatedScreen& screen = TheScreen();
    for (int i = 0; i < kRegisterCount; ++i) {
      colours_[i] = 0xFF000000u | (uint32_t{LevelOf4Bit(screen.registers[i][0])} << 16) |
                    (uint32_t{LevelOf4Bit(screen.registers[i][1])} << 8) |
                    uint32_t{LevelOf4Bit(screen.registers[i][2])};
    }
    registers_changed_ = false;
    // The texture holds finished colours, not register numbers, so a changed register makes every
    // line out of date.
    dirty_first_ = 0;
    dirty_end_ = height_;
  }
  // Has to follow the register step, which renews colours_ and may widen the range.
  if (dirty_first_ != dirty_end_) ConvertLines(dirty_first_, dirty_end_);
  dirty_first_ = dirty_end_ = 0;
  int output_width = width_;
  int output_height = height_;
  sdl_.GetRendererOutputSize(renderer_, &output_width, &output_height);
  WindowPlacement placement = PlaceScreenInWindow(width_, height_, output_width, output_height);
  if (placement.factor != scale_factor_) {
    // Whole factors repeat pixels; only a window smaller than the screen
    // blends them.
    sdl_.SetTextureScaleMode(texture_, placement.factor >= 1 ? SDL_ScaleModeNearest
                                                             : SDL_ScaleModeLinear);
    scale_factor_ = placement.factor;
  }
  SDL_Rect target{placement.x, placement.y, placement.width, placement.height};
  // The borders are blackened only when the picture leaves some; otherwise it covers the whole
  // output anyway.
  if (placement.width != output_width || placement.height != output_height) {
    sdl_.SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl_.RenderClear(renderer_);
  }
  sdl_.RenderCopy(renderer_, texture_, nullptr, &target);
  sdl_.RenderPresent(renderer_);
  exposed_ = false;
  // The time spent sets the next turn: an update of 10 ms is followed by 30 ms of rest, while
  // after one of 2 ms the 16.667 ms from its start decide.
  pacer_.Updated(start, UpdatePacer::Clock::now());
}

void WindowPresenter::ConvertLines(int first_line, int end_line) {
  // PixelsChanged stores its numbers unchecked, so they are cut to the texture's lines here.
  first_line = std::max(first_line, 0);
  end_line = std::min(end_line, height_);
  if (first_line >= end_line) return;
  const EmulatedScreen& screen = TheScreen();
  if (screen.width != width_ || screen.height != height_) return;  // not the screen it opened for
  SDL_Rect area{0, first_line, width_, end_line - first_line};
  void* target = nullptr;
  int pitch = 0;
  if (sdl_.LockTexture(texture_, &area, &target, &pitch) != 0) return;
  for (int y = first_line; y < end_line; ++y) {
    // One byte a pixel, with rows following each other without gaps.
    const uint8_t* source = screen.pixels.data() + static_cast<std::size_t>(y) * width_;
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target) +
                                            static_cast<std::size_t>(y - first_line) * pitch);
    // The mask keeps the index within the 16 colours: 0x1F is drawn as colour 15. Every pixel of
    // the locked area is written, as SDL does not promise its old contents there.
    for (int x = 0; x < width_; ++x) row[x] = colours_[source[x] & 0x0F];
  }
  sdl_.UnlockTexture(texture_);
}

// Runs inside Guarded, from Stop or while events are taken. The order matters: destroying a
// renderer also frees its textures, so the texture goes first and the window last. The null
// handles make a repeated call do nothing.
void WindowPresenter::CloseWindow() {
  if (texture_ != nullptr) sdl_.DestroyTexture(texture_);
  if (renderer_ != nullptr) sdl_.DestroyRenderer(renderer_);
  if (window_ != nullptr) sdl_.DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

}  // namespace

std::unique_ptr<Presenter> OpenWindowPresenter(std::string* why_not) {
  // Checked before SDL is loaded, so a session without a display gets this plain reason rather
  // than a loading or driver error.
  if (!GraphicalDisplayNamed()) {
    *why_not = "no graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return nullptr;
  }
  const Sdl* sdl = LoadSdl(why_not);
  if (sdl == nullptr) return nullptr;
  auto presenter = std::make_unique<WindowPresenter>(*sdl);
  // Dropping the presenter here runs its destructor, which closes whatever Open had created.
  if (!presenter->Open(why_not)) return nullptr;
  return presenter;
}

#else  // built without SDL2

// Same signature as the full version, so callers need no build switch and simply receive the
// reason.
std::unique_ptr<Presenter> OpenWindowPresenter(std::string* why_not) {
  *why_not = "this build has no window support (SDL2 was not found)";
  return nullptr;
}

#endif
