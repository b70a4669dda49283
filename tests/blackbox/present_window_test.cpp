// The viewer's window on an X server of the test's own (Xvfb): it shows
// exactly the pixels of the screen file, takes the key of the key wait (also
// from a launcher, with no terminal), says in its title what the keys do,
// and being closed ends the run as ESC (at the key wait) or as Ctrl-C (while
// the picture is drawn); the display going away ends the presenting and the
// run goes on without it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cjpeg.h"
#include "harness.h"
#include "present_support.h"
#include "screen_png.h"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#include <X11/keysym.h>
#define MIRUKA_TEST_HAVE_XLIB 1
#endif

namespace {

const milliseconds kRunLimit(60000);
const milliseconds kShortLimit(15000);
// The window is named after the file it shows; at the key wait the title
// also says what the keys do.
constexpr char kWindowTitle[] = "sample.jpg - MIRUKA";
constexpr char kKeyWaitTitle[] =
    "sample.jpg - MIRUKA: ESC keeps the picture, any other key clears it";

// The viewer's window on `display` (a top-level window whose title begins
// with `start`): its X id, 0 when there is none, and its title.
unsigned long FindViewerWindow(const std::string& display, std::string* title = nullptr,
                               const std::string& start = kWindowTitle) {
  BoundedRun run = RunBounded({"xwininfo", "-display", display, "-root", "-children"},
                              EnvironmentWith({}), "", milliseconds(5000));
  const std::string quoted = "\"" + start;
  std::size_t at = run.output.find(quoted);
  if (run.exit_code != 0 || at == std::string::npos) return 0;
  std::size_t line = run.output.rfind('\n', at);
  line = line == std::string::npos ? 0 : line + 1;
  std::size_t end = run.output.find('"', at + 1);
  if (title != nullptr) *title = run.output.substr(at + 1, end - at - 1);
  return std::stoul(run.output.substr(line), nullptr, 16);
}

// The processor time a process has used so far (its own and its threads').
milliseconds ProcessorTime(pid_t pid) {
  std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  std::size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return milliseconds(0);
  std::vector<std::string> fields;
  std::size_t at = paren + 2;
  while (at < stat.size() && fields.size() < 13) {
    std::size_t space = stat.find(' ', at);
    fields.push_back(stat.substr(at, space - at));
    at = space == std::string::npos ? stat.size() : space + 1;
  }
  if (fields.size() < 13) return milliseconds(0);
  long ticks = std::stol(fields[11]) + std::stol(fields[12]);  // utime, stime
  return milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

// SDL's X and D-Bus libraries keep what they allocate until the process
// ends; a sanitizer build must not count that as the viewer's leak.
constexpr char kLeakSuppressions[] = "leak:libdbus-1.so\nleak:libX11.so\n";

#if MIRUKA_TEST_HAVE_XLIB

// What a person does to a window, as X events sent to it: libX11 is opened
// at run time, so the test needs no more than its header to build.
class WindowHand {
 public:
  explicit WindowHand(const std::string& display_name) {
    library_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) return;
    open_ = Function<Display* (*)(const char*)>("XOpenDisplay");
    close_ = Function<int (*)(Display*)>("XCloseDisplay");
    intern_ = Function<Atom (*)(Display*, const char*, Bool)>("XInternAtom");
    send_ = Function<Status (*)(Display*, Window, Bool, long, XEvent*)>("XSendEvent");
    flush_ = Function<int (*)(Display*)>("XFlush");
    keycode_ = Function<KeyCode (*)(Display*, KeySym)>("XKeysymToKeycode");
    resize_ = Function<int (*)(Display*, Window, int, int, unsigned, unsigned)>(
        "XMoveResizeWindow");
    if (open_ != nullptr) display_ = open_(display_name.c_str());
  }
  ~WindowHand() {
    if (display_ != nullptr) close_(display_);
    if (library_ != nullptr) dlclose(library_);
  }
  WindowHand(const WindowHand&) = delete;
  WindowHand& operator=(const WindowHand&) = delete;

  bool ready() const { return display_ != nullptr && send_ != nullptr && keycode_ != nullptr; }

  // What a window manager sends when the close button is pressed.
  void Close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = intern_(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(intern_(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    send_(display_, window, False, NoEventMask, &event);
    flush_(display_);
  }

  // What a person dragging the window's corner does (no window manager:
  // the server resizes it at once), the window moved to the desktop's
  // corner so that all of it can be seen.
  void Resize(Window window, unsigned width, unsigned height) {
    resize_(display_, window, 0, 0, width, height);
    flush_(display_);
  }

  void PressKey(Window window, KeySym key) {
    for (int type : {KeyPress, KeyRelease}) {
      XEvent event{};
      event.xkey.type = type;
      event.xkey.window = window;
      event.xkey.root = window;
      event.xkey.same_screen = True;
      event.xkey.keycode = keycode_(display_, key);
      send_(display_, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    flush_(display_);
  }

 private:
  template <typename F>
  F Function(const char* name) {
    return reinterpret_cast<F>(dlsym(library_, name));
  }

  void* library_ = nullptr;
  Display* display_ = nullptr;
  Display* (*open_)(const char*) = nullptr;
  int (*close_)(Display*) = nullptr;
  Atom (*intern_)(Display*, const char*, Bool) = nullptr;
  Status (*send_)(Display*, Window, Bool, long, XEvent*) = nullptr;
  int (*flush_)(Display*) = nullptr;
  KeyCode (*keycode_)(Display*, KeySym) = nullptr;
  int (*resize_)(Display*, Window, int, int, unsigned, unsigned) = nullptr;
};

#endif

class PresentWindow : public testing::Test {
 protected:
  void SetUp() override {
#if !MIRUKA_HAVE_SDL2
    GTEST_SKIP() << "this build has no window (no SDL2)";
#endif
    for (const char* program : {"Xvfb", "import", "xwininfo"}) {
      if (!ProgramAvailable(program)) GTEST_SKIP() << program << " is not installed";
    }
    display_ = std::make_unique<VirtualDisplay>(1280, 1024);
    ASSERT_TRUE(display_->started()) << "Xvfb did not come up";
    WriteFileBytes(dir_.File("lsan.supp"), kLeakSuppressions);
  }

  std::vector<std::string> Environment(const std::string& display, const std::string& screen) {
    return EnvironmentWith({"DISPLAY=" + display_->name(), "MIRUKA_DISPLAY=" + display,
                            "MIRUKA_SCREEN=" + dir_.File(screen), "WAYLAND_DISPLAY",
                            "LSAN_OPTIONS=suppressions=" + dir_.File("lsan.supp")});
  }

  void WriteSample(const std::string& name, int width, int height) {
    ASSERT_TRUE(EncodeJpegFile(ToPnm(SyntheticPhoto(width, height, 3, 5)), dir_.File(name),
                               {"-quality", "85", "-sample", "2x2"}));
  }

  // The screen a run with nothing shown leaves: what the window must show.
  ScreenPng ReferenceScreen(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {MIRUKA_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    BoundedRun run = RunBounded(argv, Environment("none", "reference.png"), "\x1b", kRunLimit);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    return ReadScreenPng(dir_.File("reference.png"));
  }

  // The window's content as the X server has it; empty while there is no
  // window (import, not finding one, would wait for a mouse click).
  Image Screenshot(unsigned long window = 0) {
    if (window == 0) window = WindowId();
    if (window == 0) return Image{};
    BoundedRun run = RunBounded({"import", "-display", display_->name(), "-window",
                                 std::to_string(window), "-depth", "8", "ppm:-"},
                                EnvironmentWith({}), "", milliseconds(5000));
    if (run.exit_code != 0 || run.output.empty()) return Image{};
    return FromPnm(run.output);
  }

  // The X id of the window, once it is mapped; 0 when there is none.
  unsigned long WindowId(std::string* title = nullptr, const std::string& start = kWindowTitle) {
    return FindViewerWindow(display_->name(), title, start);
  }

  // Whether the shot shows the screen scaled by a whole factor, centred, on
  // black.
  static bool ScaledPixels(const Image& shot, const ScreenPng& screen, int factor) {
    if (!screen.ok || shot.channels != 3 || shot.width < screen.width * factor ||
        shot.height < screen.height * factor) {
      return false;
    }
    int left = (shot.width - screen.width * factor) / 2;
    int top = (shot.height - screen.height * factor) / 2;
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) {
        int sx = (x - left) / factor;
        int sy = (y - top) / factor;
        bool inside = x >= left && y >= top && sx < screen.width && sy < screen.height;
        for (int c = 0; c < 3; ++c) {
          int expected = inside ? screen.palette[screen.at(sx, sy) * 3 + c] : 0;
          if (shot.at(x, y, c) != expected) return false;
        }
      }
    }
    return true;
  }

  static bool SamePixels(const Image& shot, const ScreenPng& screen) {
    if (!screen.ok || shot.width != screen.width || shot.height != screen.height ||
        shot.channels != 3) {
      return false;
    }
    for (int y = 0; y < screen.height; ++y) {
      for (int x = 0; x < screen.width; ++x) {
        int index = screen.at(x, y);
        for (int c = 0; c < 3; ++c) {
          if (shot.at(x, y, c) != screen.palette[index * 3 + c]) return false;
        }
      }
    }
    return true;
  }

  TempDir dir_;
  std::unique_ptr<VirtualDisplay> display_;
};

TEST_F(PresentWindow, ShowsThePixelsOfTheScreenFile) {
  WriteSample("sample.jpg", 640, 480);
  ScreenPng reference = ReferenceScreen({"-i1", dir_.File("sample.jpg")});
  ASSERT_TRUE(reference.ok);

  ChildProcess viewer({MIRUKA_BINARY, "-i1", dir_.File("sample.jpg")},
                      Environment("window", "window.png"), true);
  ASSERT_TRUE(viewer.started());
  Image shot;
  bool same = WaitUntil(
      [&] {
        shot = Screenshot();
        return SamePixels(shot, reference) || !viewer.running();
      },
      kRunLimit, milliseconds(200));
  if (!SamePixels(shot, reference) && shot.width > 0) {
    std::string path = testing::TempDir() + "present_window_shot.ppm";
    WriteFileBytes(path, ToPnm(shot));
    ADD_FAILURE() << "the window differs from the screen file; its content is in " << path;
  }
  EXPECT_TRUE(same && viewer.running()) << viewer.errors();

  viewer.Write("\x1b");  // ESC from the terminal: the picture stays
  ASSERT_TRUE(viewer.Wait(kShortLimit));
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.errors();
  ScreenPng kept = ReadScreenPng(dir_.File("window.png"));
  EXPECT_EQ(kept.pixels, reference.pixels);
  EXPECT_EQ(kept.palette, reference.palette);
}

TEST_F(PresentWindow, IsScaledDownToFitASmallDesktop) {
  VirtualDisplay small(800, 600);
  ASSERT_TRUE(small.started());
  WriteSample("sample.jpg", 320, 240);
  std::vector<std::string> environment =
      EnvironmentWith({"DISPLAY=" + small.name(), "WAYLAND_DISPLAY", "MIRUKA_DISPLAY=window",
                       "MIRUKA_SCREEN=" + dir_.File("window.png"),
                       "LSAN_OPTIONS=suppressions=" + dir_.File("lsan.supp")});
  ChildProcess viewer({MIRUKA_BINARY, "-i1", dir_.File("sample.jpg")}, environment, true);
  unsigned long window = 0;
  ASSERT_TRUE(WaitUntil(
      [&] { return (window = FindViewerWindow(small.name())) != 0 || !viewer.running(); },
      kRunLimit));
  BoundedRun info = RunBounded({"xwininfo", "-display", small.name(), "-id",
                                std::to_string(window)},
                               EnvironmentWith({}), "", milliseconds(5000));
  auto number_after = [&](const std::string& label) {
    std::size_t at = info.output.find(label);
    return at == std::string::npos ? -1 : std::stoi(info.output.substr(at + label.size()));
  };
  int width = number_after("Width: ");
  int height = number_after("Height: ");
  EXPECT_GT(width, 0) << info.output << viewer.errors();
  EXPECT_LE(width, 800);
  EXPECT_LE(height, 600);
  // The screen's shape, 1120 x 750, within a pixel.
  EXPECT_NEAR(width * 750.0 / 1120.0, height, 1.5);
  viewer.Write("\x1b");
  EXPECT_TRUE(viewer.Wait(kShortLimit));
  EXPECT_EQ(viewer.exit_code(), 0);
}

#if MIRUKA_TEST_HAVE_XLIB

TEST_F(PresentWindow, TakesTheKeyAndTheCloseOfTheWindow) {
  WriteSample("sample.jpg", 320, 240);
  ScreenPng reference = ReferenceScreen({"-i1", dir_.File("sample.jpg")});
  WindowHand hand(display_->name());
  ASSERT_TRUE(hand.ready());
  struct Case {
    const char* what;
    bool close;
    KeySym key;
    bool picture_kept;
  };
  struct Start {
    const char* what;
    std::vector<std::string> prefix;
    ChildInput input;
  };
  // As a launcher or a file manager starts it (no terminal, standard input
  // at its end at once), and from a terminal.
  for (const Start& start : {Start{"from a launcher", {"setsid", "-w"}, ChildInput::kNone},
                             Start{"from a terminal", {}, ChildInput::kTerminal}}) {
    for (const Case& c : {Case{"ESC typed into the window", false, XK_Escape, true},
                          Case{"another key typed into the window", false, XK_space, false},
                          Case{"the window closed at the key wait", true, 0, true}}) {
      const std::string what = std::string(start.what) + ", " + c.what;
      std::remove(dir_.File("window.png").c_str());
      std::vector<std::string> argv = start.prefix;
      argv.insert(argv.end(), {MIRUKA_BINARY, "-i1", dir_.File("sample.jpg")});
      ChildProcess viewer(argv, Environment("window", "window.png"), start.input);
      // The whole picture is shown, and the title tells the keys, once the
      // key wait begins; it lasts until the window answers.
      unsigned long window = 0;
      std::string title;
      ASSERT_TRUE(WaitUntil(
          [&] {
            window = WindowId(&title);
            return (window != 0 && title == kKeyWaitTitle) || !viewer.running();
          },
          kRunLimit))
          << what << ": " << title;
      ASSERT_TRUE(WaitUntil([&] { return SamePixels(Screenshot(), reference); }, kShortLimit,
                            milliseconds(100)))
          << what;
      ASSERT_TRUE(viewer.running()) << what << ": " << viewer.errors();
      if (c.close) {
        hand.Close(window);
      } else {
        hand.PressKey(window, c.key);
      }
      ASSERT_TRUE(viewer.Wait(kShortLimit)) << what;
      EXPECT_EQ(viewer.exit_code(), 0) << what << ": " << viewer.errors();
      ScreenPng screen = ReadScreenPng(dir_.File("window.png"));
      ASSERT_TRUE(screen.ok) << what;
      bool any_pixel = false;
      for (uint8_t index : screen.pixels) any_pixel = any_pixel || index != 0;
      EXPECT_EQ(any_pixel, c.picture_kept) << what;
    }
  }
}

TEST_F(PresentWindow, ClosingTheWindowWhileDrawingIsCtrlC) {
  // Tall enough, and drawn by the reference kernels, to be still drawing when
  // the window is closed.
  ASSERT_TRUE(EncodeJpegFile(TallGreyPicture(30000), dir_.File("sample.jpg"), {"-quality", "75"}));
  WindowHand hand(display_->name());
  ASSERT_TRUE(hand.ready());
  // Standard input stays open and silent: only the window can end the run.
  std::vector<std::string> environment = Environment("window", "window.png");
  environment.push_back("MIRUKA_KERNELS=reference");
  ChildProcess viewer({MIRUKA_BINARY, "-i1", dir_.File("sample.jpg")}, environment, true);
  unsigned long window = 0;
  ASSERT_TRUE(
      WaitUntil([&] { return (window = WindowId()) != 0 || !viewer.running(); }, kRunLimit,
                milliseconds(20)));
  ASSERT_NE(window, 0u) << viewer.errors();
  // Some bands are drawn (the cleared screen is black).
  auto drawn = [](const Image& shot) {
    for (uint8_t sample : shot.samples) {
      if (sample != 0) return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil([&] { return drawn(Screenshot()) || !viewer.running(); }, kShortLimit,
                        milliseconds(20)));
  hand.Close(window);
  ASSERT_TRUE(viewer.Wait(kShortLimit));
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.errors();
  // Ctrl-C gives the text screen back without clearing the picture drawn so
  // far; a close at the key wait would have cleared it.
  ScreenPng screen = ReadScreenPng(dir_.File("window.png"));
  ASSERT_TRUE(screen.ok);
  bool any_pixel = false;
  for (uint8_t index : screen.pixels) any_pixel = any_pixel || index != 0;
  EXPECT_TRUE(any_pixel);
}

TEST_F(PresentWindow, ShowsEveryFileOfTheRunInTurn) {
  WriteSample("sample.jpg", 320, 240);
  WriteSample("other.jpg", 200, 300);
  ScreenPng first = ReferenceScreen({"-i1", dir_.File("sample.jpg")});
  ScreenPng second = ReferenceScreen({"-i1", dir_.File("other.jpg")});
  WindowHand hand(display_->name());
  ASSERT_TRUE(hand.ready());
  // A key typed into the window: the same window shows the next picture. The
  // window closed at the key wait: the next file opens a window of its own,
  // as a run of its own would.
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "the window closed" : "a key typed into the window");
    ChildProcess viewer({MIRUKA_BINARY, "-i1", dir_.File("sample.jpg"), dir_.File("other.jpg")},
                        Environment("window", "window.png"), true);
    unsigned long window = 0;
    ASSERT_TRUE(
        WaitUntil([&] { return (window = WindowId()) != 0 || !viewer.running(); }, kRunLimit));
    ASSERT_NE(window, 0u) << viewer.errors();
    // At the key wait (the whole picture shown), not while drawing (Ctrl-C).
    ASSERT_TRUE(WaitUntil([&] { return SamePixels(Screenshot(window), first); }, kShortLimit,
                          milliseconds(100)));
    if (close) {
      hand.Close(window);
    } else {
      hand.PressKey(window, XK_space);
    }
    unsigned long shown = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
          shown = close ? WindowId(nullptr, "other.jpg - MIRUKA") : window;
          return (shown != 0 && SamePixels(Screenshot(shown), second)) || !viewer.running();
        },
        kShortLimit, milliseconds(100)))
        << viewer.errors();
    hand.PressKey(shown, XK_Escape);
    ASSERT_TRUE(viewer.Wait(kShortLimit));
    EXPECT_EQ(viewer.exit_code(), 0) << viewer.errors();
    EXPECT_EQ(ReadScreenPng(dir_.File("window.png")).pixels, second.pixels);
  }
}

#endif

// The X server ends, or the viewer's connection to it is killed (xkill), at
// the key wait or while the picture is drawn: the viewer stops presenting,
// says so, and goes on as without a window. From a terminal the key wait
// takes the terminal's key, without spinning; with no terminal nothing can
// answer the bell, and the run ends with exit code 4. Every time the screen
// file holds the whole picture and the terminal is as it was.
TEST_F(PresentWindow, LosingTheDisplayEndsThePresentingNotTheRun) {
  if (!ProgramAvailable("xkill")) GTEST_SKIP() << "xkill is not installed";
  WriteSample("sample.jpg", 320, 240);
  // Tall enough, and drawn by the reference kernels, to be still drawing
  // when the window is found; the viewer is stopped meanwhile, so that the
  // display is lost while it draws.
  // (Of the same name, which the title shows.)
  std::filesystem::create_directories(dir_.File("tall"));
  const std::string tall = dir_.File("tall/sample.jpg");
  ASSERT_TRUE(EncodeJpegFile(TallGreyPicture(32000), tall, {"-quality", "75"}));
  const ScreenPng sample_screen = ReferenceScreen({"-i1", dir_.File("sample.jpg")});
  const ScreenPng tall_screen = ReferenceScreen({"-i1", tall});
  const std::string lost_note = "went away; the screen is no longer shown";
  const std::string no_key_note = "no key can answer the bell";
  struct Case {
    const char* what;
    bool while_drawing;
    bool server_ended;  // else the connection is killed
    ChildInput input;
    int exit_code;
  };
  for (const Case& c :
       {Case{"the server ended at the key wait, no terminal", false, true, ChildInput::kNone, 4},
        Case{"the connection killed at the key wait, no terminal", false, false,
             ChildInput::kNone, 4},
        Case{"the server ended at the key wait, in a terminal", false, true,
             ChildInput::kTerminal, 0},
        Case{"the server ended while drawing, in a terminal", true, true, ChildInput::kTerminal,
             0},
        Case{"the connection killed while drawing, no terminal", true, false, ChildInput::kNone,
             4}}) {
    display_ = std::make_unique<VirtualDisplay>(1280, 1024);
    ASSERT_TRUE(display_->started()) << c.what;
    std::remove(dir_.File("window.png").c_str());
    std::vector<std::string> environment = Environment("window", "window.png");
    environment.push_back("MIRUKA_KERNELS=reference");
    const std::string file = c.while_drawing ? tall : dir_.File("sample.jpg");
    ChildProcess viewer({MIRUKA_BINARY, "-i1", file}, environment, c.input, kRunLimit);
    unsigned long window = 0;
    std::string title;
    ASSERT_TRUE(WaitUntil(
        [&] {
          window = WindowId(&title);
          if (window == 0) return !viewer.running();
          return c.while_drawing || title == kKeyWaitTitle;
        },
        kRunLimit, milliseconds(20)))
        << c.what;
    ASSERT_TRUE(viewer.running()) << c.what << ": " << viewer.errors();
    if (c.while_drawing) {
      kill(viewer.pid(), SIGSTOP);
      WindowId(&title);
      ASSERT_EQ(title, kWindowTitle) << c.what << ": the picture was drawn already";
    }
    if (c.server_ended) {
      display_->End(SIGTERM);
    } else {
      BoundedRun xkill = RunBounded({"xkill", "-display", display_->name(), "-id",
                                     std::to_string(window)},
                                    EnvironmentWith({}), "", kShortLimit);
      ASSERT_EQ(xkill.exit_code, 0) << xkill.output << xkill.errors;
    }
    if (c.while_drawing) kill(viewer.pid(), SIGCONT);
    auto said = [&](const std::string& note) {
      viewer.Drain();
      return (viewer.output() + viewer.errors()).find(note) != std::string::npos;
    };
    if (c.input == ChildInput::kTerminal) {
      // At the key wait, the bell rung, it waits without spinning for the
      // terminal's key.
      ASSERT_TRUE(WaitUntil([&] { return (said(lost_note) && said("\a")) || !viewer.running(); },
                            kRunLimit))
          << c.what;
      ASSERT_TRUE(viewer.running()) << c.what << ": " << viewer.output() << viewer.errors();
      milliseconds before = ProcessorTime(viewer.pid());
      std::this_thread::sleep_for(milliseconds(1000));
      EXPECT_LT((ProcessorTime(viewer.pid()) - before).count(), 200) << c.what;
      viewer.Write("\x1b");
    }
    ASSERT_TRUE(viewer.Wait(kRunLimit)) << c.what;
    EXPECT_EQ(viewer.exit_code(), c.exit_code) << c.what << ": " << viewer.errors();
    EXPECT_TRUE(said(lost_note)) << c.what << ": " << viewer.errors();
    EXPECT_EQ(said(no_key_note), c.exit_code == 4) << c.what << ": " << viewer.errors();
    termios now{};
    termios before{};
    if (viewer.TerminalModes(now) && viewer.TerminalModesAtStart(before)) {
      EXPECT_EQ(now.c_lflag, before.c_lflag) << c.what;
    }
    ScreenPng screen = ReadScreenPng(dir_.File("window.png"));
    EXPECT_EQ(screen.pixels, (c.while_drawing ? tall_screen : sample_screen).pixels) << c.what;
  }
}

// The desktop entry, as a file manager uses it (gio open, no terminal,
// standard input at its end at once): the picture stays in its window until
// the window's key.
TEST_F(PresentWindow, TheDesktopEntryShowsThePictureUntilAKey) {
  if (!ProgramAvailable("gio")) GTEST_SKIP() << "gio is not installed";
  WriteSample("sample.jpg", 320, 240);
  ScreenPng reference = ReferenceScreen({"-i1", dir_.File("sample.jpg")});
  // The package's entry, running the viewer built here; the default for
  // JPEG files of a desktop of the test's own.
  std::string entry = ReadFileBytes(SourceDir() + "/dist/miruka.desktop");
  std::size_t exec = entry.find("\nExec=miruka ");
  ASSERT_NE(exec, std::string::npos) << entry;
  entry.replace(exec, std::string("\nExec=miruka").size(), std::string("\nExec=") + MIRUKA_BINARY);
  std::filesystem::create_directories(dir_.File("data/applications"));
  std::filesystem::create_directories(dir_.File("config"));
  WriteFileBytes(dir_.File("data/applications/miruka.desktop"), entry);
  WriteFileBytes(dir_.File("config/mimeapps.list"),
                 "[Default Applications]\nimage/jpeg=miruka.desktop\n");
  std::vector<std::string> environment = Environment("auto", "window.png");
  environment.insert(environment.end(),
                     {"XDG_DATA_HOME=" + dir_.File("data"), "XDG_CONFIG_HOME=" + dir_.File("config"),
                      "DBUS_SESSION_BUS_ADDRESS"});
  BoundedRun open = RunBounded({"sh", "-c",
                                "exec setsid -w gio open \"$0\" < /dev/null > /dev/null 2>&1",
                                dir_.File("sample.jpg")},
                               EnvironmentWith(environment), "", kShortLimit);
  ASSERT_EQ(open.exit_code, 0) << open.errors;
  unsigned long window = 0;
  std::string title;
  ASSERT_TRUE(WaitUntil([&] { return (window = WindowId(&title)) != 0 && title == kKeyWaitTitle; },
                        kRunLimit))
      << title;
  EXPECT_TRUE(WaitUntil([&] { return SamePixels(Screenshot(), reference); }, kShortLimit,
                        milliseconds(100)));
  // Still there a while later: nothing but the window ends the wait.
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(WindowId(), window);
#if MIRUKA_TEST_HAVE_XLIB
  WindowHand hand(display_->name());
  ASSERT_TRUE(hand.ready());
  hand.PressKey(window, XK_Escape);
  ASSERT_TRUE(WaitUntil([&] { return WindowId() == 0; }, kShortLimit));
  ASSERT_TRUE(WaitUntil([&] { return FileExists(dir_.File("window.png")); }, kShortLimit));
  EXPECT_EQ(ReadScreenPng(dir_.File("window.png")).pixels, reference.pixels);
#endif
}

TEST_F(PresentWindow, AnUnreachableDisplayOpensNoWindow) {
  WriteSample("sample.jpg", 320, 240);
  ScreenPng reference = ReferenceScreen({"-i1", dir_.File("sample.jpg")});
  // A display number with no server behind it.
  int unused = 990;
  while (FileExists("/tmp/.X11-unix/X" + std::to_string(unused))) ++unused;
  const std::string nowhere = std::string(":").append(std::to_string(unused));
  struct Case {
    const char* what;
    std::string display;       // DISPLAY; "" for none
    std::string wayland;       // WAYLAND_DISPLAY; "" for none
    std::string video_driver;  // "" leaves SDL_VIDEODRIVER unset
    std::string note;          // what standard error says; "" for nothing
  };
  for (const Case& c :
       {Case{"a display nobody serves", nowhere, "", "",
             "miruka: MIRUKA_DISPLAY=window: the display DISPLAY=" + nowhere +
                 " cannot be reached"},
        Case{"a Wayland session without X, its compositor gone", "", "wayland-nowhere", "",
             "miruka: MIRUKA_DISPLAY=window: the display WAYLAND_DISPLAY=wayland-nowhere"
             " cannot be reached"},
        Case{"the offscreen driver asked for", display_->name(), "", "offscreen", ""},
        Case{"the dummy driver asked for", nowhere, "", "dummy", ""}}) {
    std::remove(dir_.File("window.png").c_str());
    std::vector<std::string> environment = EnvironmentWith(
        {c.display.empty() ? std::string("DISPLAY") : "DISPLAY=" + c.display,
         c.wayland.empty() ? std::string("WAYLAND_DISPLAY") : "WAYLAND_DISPLAY=" + c.wayland,
         "XDG_RUNTIME_DIR=" + dir_.path(), "MIRUKA_DISPLAY=window",
         "MIRUKA_SCREEN=" + dir_.File("window.png"),
         c.video_driver.empty() ? std::string("SDL_VIDEODRIVER")
                                : "SDL_VIDEODRIVER=" + c.video_driver,
         "LSAN_OPTIONS=print_suppressions=0:suppressions=" + dir_.File("lsan.supp")});
    BoundedRun run = RunBounded({MIRUKA_BINARY, "-i1", dir_.File("sample.jpg")}, environment,
                                "\x1b", kRunLimit);
    ASSERT_TRUE(run.finished) << c.what;
    EXPECT_EQ(run.exit_code, 0) << c.what << ": " << run.errors;
    if (c.note.empty()) {
      EXPECT_EQ(run.errors.find("miruka:"), std::string::npos) << c.what << ": " << run.errors;
    } else {
      // One line, and the picture is still drawn into the screen file.
      EXPECT_EQ(run.errors.find(c.note), 0u) << c.what << ": " << run.errors;
      EXPECT_EQ(run.errors.find("miruka:", 1), std::string::npos) << run.errors;
      EXPECT_EQ(run.errors.find('\n'), run.errors.rfind('\n')) << run.errors;
    }
    EXPECT_EQ(ReadScreenPng(dir_.File("window.png")).pixels, reference.pixels) << c.what;
  }
}

#if MIRUKA_TEST_HAVE_XLIB

TEST_F(PresentWindow, ScalesTheScreenByWholeFactorsWhenResized) {
  // A desktop with room for the screen twice over.
  display_ = std::make_unique<VirtualDisplay>(2600, 1800);
  ASSERT_TRUE(display_->started());
  WriteSample("sample.jpg", 640, 480);
  ScreenPng reference = ReferenceScreen({"-i1", dir_.File("sample.jpg")});
  ASSERT_TRUE(reference.ok);
  WindowHand hand(display_->name());
  ASSERT_TRUE(hand.ready());
  ChildProcess viewer({MIRUKA_BINARY, "-i1", dir_.File("sample.jpg")},
                      Environment("window", "window.png"), true);
  unsigned long window = 0;
  ASSERT_TRUE(
      WaitUntil([&] { return (window = WindowId()) != 0 || !viewer.running(); }, kRunLimit));
  ASSERT_NE(window, 0u) << viewer.errors();
  // It starts at the screen's own size.
  ASSERT_TRUE(WaitUntil([&] { return SamePixels(Screenshot(), reference); }, kRunLimit,
                        milliseconds(100)))
      << viewer.errors();
  struct Step {
    const char* what;
    unsigned width;
    unsigned height;
    int factor;  // 0: only the shape is checked
  };
  for (const Step& step : {Step{"twice the screen and some", 2300, 1560, 2},
                           Step{"a little more than the screen", 1200, 800, 1},
                           Step{"smaller than the screen", 560, 375, 0},
                           Step{"back to the screen's size", 1120, 750, 1}}) {
    hand.Resize(window, step.width, step.height);
    Image shot;
    bool shown = WaitUntil(
        [&] {
          shot = Screenshot();
          if (shot.width != static_cast<int>(step.width) ||
              shot.height != static_cast<int>(step.height)) {
            return false;
          }
          return step.factor == 0 || ScaledPixels(shot, reference, step.factor);
        },
        kShortLimit, milliseconds(100));
    EXPECT_TRUE(shown) << step.what << ": " << shot.width << " x " << shot.height;
  }
  viewer.Write("\x1b");
  ASSERT_TRUE(viewer.Wait(kShortLimit));
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.errors();
}

#endif

}  // namespace
