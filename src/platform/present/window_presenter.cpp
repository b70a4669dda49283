#include "platform/present/window_presenter.h"

#if MIRUKA_HAVE_SDL2

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <deque>

#include "common/analog_palette.h"
#include "platform/machine/fmr_bios_abi.h"
#include "platform/os/interrupt.h"
#include "platform/os/keyboard.h"
#include "platform/present/update_pacer.h"

namespace {

constexpr char kWindowTitle[] = "MIRUKA";
constexpr int kTitleBarAllowance = 48;  // desktop height a window manager's frame may take
constexpr auto kMinimumInterval = std::chrono::microseconds(16667);  // 60 updates a second
constexpr int kReturnKey = 13;
constexpr int kBackspaceKey = 8;
constexpr int kTabKey = 9;
constexpr int kFirstPrintable = 32;
constexpr int kLastPrintable = 126;

bool GraphicalDisplayNamed() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

bool IsModifierKey(SDL_Keycode sym) {
  return (sym >= SDLK_LCTRL && sym <= SDLK_RGUI) || sym == SDLK_CAPSLOCK ||
         sym == SDLK_NUMLOCKCLEAR || sym == SDLK_SCROLLLOCK || sym == SDLK_MODE;
}

// The key as the MS-DOS keyboard read gives it: its character, or the first
// of the two characters of an extended key; -1 for a modifier alone.
int KeyCharacter(SDL_Keycode sym) {
  if (IsModifierKey(sym)) return -1;
  switch (sym) {
    case SDLK_ESCAPE: return kEscapeKey;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return kReturnKey;
    case SDLK_BACKSPACE: return kBackspaceKey;
    case SDLK_TAB: return kTabKey;
    default: break;
  }
  if (sym >= kFirstPrintable && sym <= kLastPrintable) return static_cast<int>(sym);
  return kExtendedKeyPrefix;
}

// The window size: the screen's, or scaled down, keeping its shape, to what
// the desktop has room for.
void FitToDesktop(int width, int height, int* window_width, int* window_height) {
  *window_width = width;
  *window_height = height;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return;
  int room_height = std::max(1, usable.h - kTitleBarAllowance);
  if (usable.w >= width && room_height >= height) return;
  double scale = std::min(static_cast<double>(usable.w) / width,
                          static_cast<double>(room_height) / height);
  *window_width = std::max(1, static_cast<int>(width * scale));
  *window_height = std::max(1, static_cast<int>(height * scale));
}

class WindowPresenter final : public Presenter {
 public:
  WindowPresenter() = default;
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
    if (mode == fmr_bios::kPictureShownMode) ShowNow();
  }

  void Service() override {
    TakeEvents();
    if (window_ == nullptr) return;
    if (exposed_ || (Changed() && pacer_.Due(UpdatePacer::Clock::now()))) Update();
  }
  void ShowNow() override {
    TakeEvents();
    if (window_ != nullptr && (exposed_ || Changed())) Update();
  }
  int TakeKey() override {
    if (keys_.empty()) return -1;
    int key = keys_.front();
    keys_.pop_front();
    return key;
  }
  bool KeyReady() const override { return !keys_.empty(); }
  bool TakeCloseRequest() override {
    bool requested = close_requested_;
    close_requested_ = false;
    return requested;
  }
  bool HasKeys() const override { return window_ != nullptr || !keys_.empty(); }
  // The window goes; SDL itself stays up until the process ends, which
  // follows at once: shutting it down would unload the X and D-Bus libraries
  // and leave what they keep for the process unreachable.
  void Stop() override {
    CloseWindow();
    video_started_ = false;
  }

 private:
  bool Changed() const { return registers_changed_ || dirty_first_ != dirty_end_; }
  void TakeEvents();
  void TakeWindowEvent(const SDL_WindowEvent& event);
  void TakeKeyEvent(const SDL_KeyboardEvent& event);
  void Update();
  void ConvertLines(int first_line, int end_line);
  void CloseWindow();

  bool video_started_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  uint32_t colours_[kRegisterCount] = {};
  int dirty_first_ = 0;  // changed lines: dirty_first_ to dirty_end_ - 1
  int dirty_end_ = 0;
  bool registers_changed_ = true;
  bool exposed_ = false;
  bool close_requested_ = false;
  std::deque<int> keys_;
  UpdatePacer pacer_{kMinimumInterval};
};

bool WindowPresenter::Open(std::string* why_not) {
  if (!GraphicalDisplayNamed()) {
    *why_not = "no graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
  }
  // Ctrl-C stays the viewer's: SDL must not turn it into a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  // A 2D copy of one texture: loading an OpenGL stack for the window's
  // surface would cost more than all the updates of a run.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *why_not = std::string("no window can be opened (") + SDL_GetError() + ")";
    return false;
  }
  video_started_ = true;
  const EmulatedScreen& screen = TheScreen();
  width_ = screen.width;
  height_ = screen.height;
  int window_width = 0;
  int window_height = 0;
  FitToDesktop(width_, height_, &window_width, &window_height);
  window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             window_width, window_height, SDL_WINDOW_SHOWN);
  if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ != nullptr) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                 SDL_TEXTUREACCESS_STREAMING, width_, height_);
  }
  if (texture_ == nullptr) {
    *why_not = std::string("no window can be opened (") + SDL_GetError() + ")";
    Stop();
    return false;
  }
  dirty_first_ = 0;
  dirty_end_ = height_;
  return true;
}

void WindowPresenter::TakeEvents() {
  if (!video_started_) return;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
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
      if (window_ != nullptr) close_requested_ = true;
      CloseWindow();
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
      exposed_ = true;
      break;
    default:
      break;
  }
}

void WindowPresenter::TakeKeyEvent(const SDL_KeyboardEvent& event) {
  SDL_Keycode sym = event.keysym.sym;
  if ((event.keysym.mod & KMOD_CTRL) != 0 && sym == SDLK_c) {
    RaiseInterrupt();  // Ctrl-C typed into the window is Ctrl-C
    return;
  }
  int key = KeyCharacter(sym);
  if (key >= 0) keys_.push_back(key);
}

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
    dirty_first_ = 0;
    dirty_end_ = height_;
  }
  if (dirty_first_ != dirty_end_) ConvertLines(dirty_first_, dirty_end_);
  dirty_first_ = dirty_end_ = 0;
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  exposed_ = false;
  pacer_.Updated(start, UpdatePacer::Clock::now());
}

void WindowPresenter::ConvertLines(int first_line, int end_line) {
  first_line = std::max(first_line, 0);
  end_line = std::min(end_line, height_);
  if (first_line >= end_line) return;
  const EmulatedScreen& screen = TheScreen();
  if (screen.width != width_ || screen.height != height_) return;  // not the screen it opened for
  SDL_Rect area{0, first_line, width_, end_line - first_line};
  void* target = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, &area, &target, &pitch) != 0) return;
  for (int y = first_line; y < end_line; ++y) {
    const uint8_t* source = screen.pixels.data() + static_cast<std::size_t>(y) * width_;
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target) +
                                            static_cast<std::size_t>(y - first_line) * pitch);
    for (int x = 0; x < width_; ++x) row[x] = colours_[source[x] & 0x0F];
  }
  SDL_UnlockTexture(texture_);
}

void WindowPresenter::CloseWindow() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

}  // namespace

std::unique_ptr<Presenter> OpenWindowPresenter(std::string* why_not) {
  auto presenter = std::make_unique<WindowPresenter>();
  if (!presenter->Open(why_not)) return nullptr;
  return presenter;
}

#else  // built without SDL2

std::unique_ptr<Presenter> OpenWindowPresenter(std::string* why_not) {
  *why_not = "this build has no window support (SDL2 was not found)";
  return nullptr;
}

#endif
