#include "platform/present/terminal_presenter.h"

#if MIRUKA_HAVE_CHAFA

#include <chafa.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/analog_palette.h"
#include "platform/machine/fmr_bios_abi.h"
#include "platform/os/console.h"
#include "platform/os/console_control.h"
#include "platform/os/posix_io.h"
#include "platform/present/screen_scaling.h"
#include "platform/os/terminal_modes.h"
#include "platform/present/shared_library.h"
#include "platform/present/terminal_colours.h"
#include "platform/present/terminal_query.h"
#include "platform/present/update_pacer.h"

extern char** environ;

namespace {

constexpr int kSymbolCellPixels = 8;  // what chafa matches a symbol against, each way
constexpr auto kMinimumInterval = std::chrono::milliseconds(100);  // 10 redraws a second
constexpr auto kFirstRedrawDelay = std::chrono::milliseconds(250);
constexpr int kQueryMilliseconds = 250;
// When the terminal does not tell its size.
constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 24;
constexpr int kDefaultCellWidth = 10;
constexpr int kDefaultCellHeight = 20;

constexpr char kCursorHome[] = "\033[H";
constexpr char kEraseScreen[] = "\033[2J";
constexpr char kResetAttributes[] = "\033[0m";
constexpr char kDeleteKittyImages[] = "\033_Ga=d\033\\";

// The libchafa (and the two GLib) functions the terminal view needs, from
// libchafa loaded when the view is first opened.
struct Chafa {
  decltype(chafa_term_db_get_default)* term_db_get_default;
  decltype(chafa_term_db_detect)* term_db_detect;
  decltype(chafa_term_db_get_fallback_info)* term_db_get_fallback_info;
  decltype(chafa_term_info_have_seq)* term_info_have_seq;
  decltype(chafa_term_info_supplement)* term_info_supplement;
  decltype(chafa_term_info_unref)* term_info_unref;
  decltype(chafa_symbol_map_new)* symbol_map_new;
  decltype(chafa_symbol_map_add_by_tags)* symbol_map_add_by_tags;
  decltype(chafa_symbol_map_remove_by_tags)* symbol_map_remove_by_tags;
  decltype(chafa_symbol_map_unref)* symbol_map_unref;
  decltype(chafa_calc_canvas_geometry)* calc_canvas_geometry;
  decltype(chafa_canvas_config_new)* canvas_config_new;
  decltype(chafa_canvas_config_set_geometry)* canvas_config_set_geometry;
  decltype(chafa_canvas_config_set_cell_geometry)* canvas_config_set_cell_geometry;
  decltype(chafa_canvas_config_set_pixel_mode)* canvas_config_set_pixel_mode;
  decltype(chafa_canvas_config_set_canvas_mode)* canvas_config_set_canvas_mode;
  decltype(chafa_canvas_config_set_symbol_map)* canvas_config_set_symbol_map;
  decltype(chafa_canvas_config_unref)* canvas_config_unref;
  decltype(chafa_canvas_new)* canvas_new;
  decltype(chafa_canvas_unref)* canvas_unref;
  decltype(chafa_canvas_draw_all_pixels)* canvas_draw_all_pixels;
  decltype(chafa_canvas_print)* canvas_print;
  gchar* (*string_free)(GString*, gboolean);
};

// libchafa, loaded and bound; nullptr and the reason when it cannot be.
const Chafa* LoadChafa(std::string* why_not) {
  static SharedLibrary library;
  static Chafa chafa{};
  static bool bound = false;
  if (bound) return &chafa;
  std::string reason;
  if (!library.Load({"libchafa.so.0", "libchafa.so"}, &reason)) {
    *why_not = "libchafa cannot be loaded (" + reason + ")";
    return nullptr;
  }
  SharedLibrary& l = library;
  bool all = l.Bind(chafa.term_db_get_default, "chafa_term_db_get_default") &&
             l.Bind(chafa.term_db_detect, "chafa_term_db_detect") &&
             l.Bind(chafa.term_db_get_fallback_info, "chafa_term_db_get_fallback_info") &&
             l.Bind(chafa.term_info_have_seq, "chafa_term_info_have_seq") &&
             l.Bind(chafa.term_info_supplement, "chafa_term_info_supplement") &&
             l.Bind(chafa.term_info_unref, "chafa_term_info_unref") &&
             l.Bind(chafa.symbol_map_new, "chafa_symbol_map_new") &&
             l.Bind(chafa.symbol_map_add_by_tags, "chafa_symbol_map_add_by_tags") &&
             l.Bind(chafa.symbol_map_remove_by_tags, "chafa_symbol_map_remove_by_tags") &&
             l.Bind(chafa.symbol_map_unref, "chafa_symbol_map_unref") &&
             l.Bind(chafa.calc_canvas_geometry, "chafa_calc_canvas_geometry") &&
             l.Bind(chafa.canvas_config_new, "chafa_canvas_config_new") &&
             l.Bind(chafa.canvas_config_set_geometry, "chafa_canvas_config_set_geometry") &&
             l.Bind(chafa.canvas_config_set_cell_geometry,
                    "chafa_canvas_config_set_cell_geometry") &&
             l.Bind(chafa.canvas_config_set_pixel_mode, "chafa_canvas_config_set_pixel_mode") &&
             l.Bind(chafa.canvas_config_set_canvas_mode, "chafa_canvas_config_set_canvas_mode") &&
             l.Bind(chafa.canvas_config_set_symbol_map, "chafa_canvas_config_set_symbol_map") &&
             l.Bind(chafa.canvas_config_unref, "chafa_canvas_config_unref") &&
             l.Bind(chafa.canvas_new, "chafa_canvas_new") &&
             l.Bind(chafa.canvas_unref, "chafa_canvas_unref") &&
             l.Bind(chafa.canvas_draw_all_pixels, "chafa_canvas_draw_all_pixels") &&
             l.Bind(chafa.canvas_print, "chafa_canvas_print") &&
             l.Bind(chafa.string_free, "g_string_free");  // GLib, which libchafa brings
  if (!all) {
    *why_not = "the libchafa found has no " + l.missing();
    return nullptr;
  }
  bound = true;
  return &chafa;
}

void WriteText(int fd, const std::string& text) { WriteAll(fd, text.data(), text.size()); }

// The terminal's size changed (SIGWINCH) since the last fit.
volatile std::sig_atomic_t terminal_resized = 0;

extern "C" void RecordResize(int) { terminal_resized = 1; }

// The terminal's size in cells and the size of one cell in pixels.
struct TerminalGeometry {
  int columns;
  int rows;
  int cell_width;
  int cell_height;

  bool operator==(const TerminalGeometry&) const = default;
};

TerminalGeometry MeasureTerminal(int fd) {
  TerminalGeometry geometry{kDefaultColumns, kDefaultRows, kDefaultCellWidth, kDefaultCellHeight};
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return geometry;
  }
  geometry.columns = size.ws_col;
  geometry.rows = size.ws_row;
  if (size.ws_xpixel >= size.ws_col && size.ws_ypixel >= size.ws_row) {
    geometry.cell_width = size.ws_xpixel / size.ws_col;
    geometry.cell_height = size.ws_ypixel / size.ws_row;
  }
  return geometry;
}

// What the terminal was found to have, as chafa's settings.
struct TerminalAbilities {
  ChafaPixelMode pixel_mode = CHAFA_PIXEL_MODE_SYMBOLS;
  TerminalColours colours = TerminalColours::kNone;
  SystemColours system = SystemColours::kUnknown;
};

// The colours the terminal's description (TERM, COLORTERM and the like, as
// libchafa reads them) offers.
TerminalColours ColoursOf(const Chafa& chafa, ChafaTermInfo* info) {
  if (chafa.term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
    return TerminalColours::kDirect;
  }
  if (chafa.term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) {
    return TerminalColours::k256;
  }
  if (chafa.term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16)) {
    return TerminalColours::k16;
  }
  if (chafa.term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_8)) {
    return TerminalColours::k8;
  }
  return TerminalColours::kNone;
}

ChafaCanvasMode CanvasModeOf(const TerminalAbilities& abilities) {
  switch (abilities.colours) {
    case TerminalColours::kDirect:
      return CHAFA_CANVAS_MODE_TRUECOLOR;
    case TerminalColours::k256:  // the 240 that every such terminal shows alike
      return CHAFA_CANVAS_MODE_INDEXED_240;
    case TerminalColours::k16:
      // The Linux console makes a bright background blink: bright colours
      // are foregrounds there.
      return abilities.system == SystemColours::kLinuxConsole ? CHAFA_CANVAS_MODE_INDEXED_16_8
                                                              : CHAFA_CANVAS_MODE_INDEXED_16;
    case TerminalColours::k8:
      return CHAFA_CANVAS_MODE_INDEXED_8;
    case TerminalColours::kNone:
      break;
  }
  return CHAFA_CANVAS_MODE_FGBG;
}

// What chafa takes each of the 16 system colours to be: the colour handed to
// it for a stand-in among them, so that it picks that very index.
constexpr uint32_t kChafaSystemColours[16] = {
    0x000000, 0x800000, 0x007000, 0x707000, 0x000070, 0x700070, 0x007070, 0xC0C0C0,
    0x404040, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// The colour to hand chafa for xterm index `index`.
uint32_t ChafaColourOf(int index) {
  return index < 16 ? kChafaSystemColours[index] : XtermColourRgb(index);
}

TerminalGraphics AskTerminal() {
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return TerminalGraphics{};
  TerminalGraphics graphics =
      QueryTerminalGraphics(tty, DetectMultiplexer() == Multiplexer::kNone, kQueryMilliseconds);
  close(tty);
  return graphics;
}

// The terminal the view draws on: standard output when it is one, else the
// process's controlling terminal (standard output piped into a program).
struct TerminalOutput {
  int fd = -1;
  bool own = false;  // opened here (/dev/tty), closed with the presenter
};

class TerminalPresenter final : public Presenter {
 public:
  TerminalPresenter(const Chafa& chafa, TerminalOutput output)
      : chafa_(chafa), output_(output) {}
  ~TerminalPresenter() override;
  TerminalPresenter(const TerminalPresenter&) = delete;
  TerminalPresenter& operator=(const TerminalPresenter&) = delete;

  bool Open(std::string* why_not);

  void PixelsChanged(int, int) override { changed_ = true; }
  void RegistersChanged() override { changed_ = true; }
  void ConsoleModeChanged(uint8_t mode) override;
  // While the picture is drawn a resize waits its turn like any change; at
  // the key wait (ShowNow, called again after each signal) it is fitted at
  // once.
  void Service() override {
    if (shown_ && (changed_ || Resized()) && pacer_.Due(UpdatePacer::Clock::now())) Redraw();
  }
  void ShowNow() override {
    if (shown_ && (changed_ || Resized())) Redraw();
  }
  void Stop() override;

 private:
  bool Resized() {
    if (terminal_resized != 0) {
      terminal_resized = 0;
      resize_pending_ = true;
    }
    return resize_pending_;
  }
  void Enter();
  void Leave();
  void Redraw();
  bool PrepareCanvas(const TerminalGeometry& geometry);
  const std::string& CurrentPicture();
  bool PictureOnScreen() const;

  const Chafa& chafa_;
  TerminalOutput output_;
  ChafaTermInfo* term_info_ = nullptr;
  ChafaSymbolMap* symbols_ = nullptr;
  ChafaCanvas* canvas_ = nullptr;
  TerminalAbilities abilities_;
  TerminalGeometry canvas_geometry_{};
  int canvas_columns_ = 0;  // the canvas in cells
  int canvas_rows_ = 0;
  std::vector<uint8_t> rgb_;  // the screen scaled for the canvas, 8-bit R, G, B
  ScreenColourStandIns stand_ins_;
  std::string picture_;       // the last rendering, for the terminal as it was then
  bool shown_ = false;
  bool changed_ = true;
  bool resize_pending_ = false;
  bool resize_handler_set_ = false;
  struct sigaction previous_resize_action_ {};
  UpdatePacer pacer_{kMinimumInterval};
};

TerminalPresenter::~TerminalPresenter() {
  Stop();
  if (canvas_ != nullptr) chafa_.canvas_unref(canvas_);
  if (symbols_ != nullptr) chafa_.symbol_map_unref(symbols_);
  if (term_info_ != nullptr) chafa_.term_info_unref(term_info_);
  if (output_.own) close(output_.fd);
}

bool TerminalPresenter::Open(std::string* why_not) {
  ChafaTermDb* db = chafa_.term_db_get_default();
  term_info_ = chafa_.term_db_detect(db, environ);
  Multiplexer multiplexer = DetectMultiplexer();
  std::optional<bool> client_rgb;
  if (multiplexer == Multiplexer::kTmux) client_rgb = AskTmuxClientRgb(kQueryMilliseconds);
  abilities_.colours = ChooseColours(multiplexer, ColoursOf(chafa_, term_info_), client_rgb);
  abilities_.system = DetectSystemColours(multiplexer);
  TerminalGraphics graphics = AskTerminal();
  if (graphics.kitty) {
    abilities_.pixel_mode = CHAFA_PIXEL_MODE_KITTY;
  } else if (graphics.sixel) {
    abilities_.pixel_mode = CHAFA_PIXEL_MODE_SIXELS;
  }
  if (abilities_.pixel_mode != CHAFA_PIXEL_MODE_SYMBOLS ||
      abilities_.colours == TerminalColours::kDirect) {
    // The terminal said it can; the sequences come from chafa's general set.
    ChafaTermInfo* fallback = chafa_.term_db_get_fallback_info(db);
    chafa_.term_info_supplement(term_info_, fallback);
    chafa_.term_info_unref(fallback);
  }
  symbols_ = chafa_.symbol_map_new();
  chafa_.symbol_map_add_by_tags(symbols_, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK |
                                                                       CHAFA_SYMBOL_TAG_BORDER |
                                                                       CHAFA_SYMBOL_TAG_SPACE));
  chafa_.symbol_map_remove_by_tags(symbols_, CHAFA_SYMBOL_TAG_WIDE);
  (void)why_not;
  return true;
}

void TerminalPresenter::ConsoleModeChanged(uint8_t mode) {
  if (mode == fmr_bios::kPictureShownMode) {
    if (shown_) {
      ShowNow();
    } else {
      Enter();
    }
  } else if (mode == fmr_bios::kTextConsoleMode && shown_) {
    Leave();
  }
}

// The process ends with the picture still up (an exit that does not give
// the text screen back first): it stays, as on the FM-R, on the normal screen.
void TerminalPresenter::Stop() {
  if (shown_) Leave();
}

// Everything written so far stays on the normal screen; from now on the
// picture has the terminal.
void TerminalPresenter::Enter() {
  FlushConsole();
  // Text to a pipe is not in the picture's way.
  if (!output_.own) HoldConsoleOutput(true);
  ShowAlternateScreen(output_.fd, true);
  WriteAll(output_.fd, kEraseScreen, sizeof kEraseScreen - 1);
  shown_ = true;
  changed_ = true;
  canvas_geometry_ = TerminalGeometry{};
  // A resize interrupts the key wait (no SA_RESTART) so that it is fitted.
  struct sigaction action {};
  action.sa_handler = RecordResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  terminal_resized = 0;
  resize_pending_ = false;
  resize_handler_set_ = sigaction(SIGWINCH, &action, &previous_resize_action_) == 0;
  // The first picture comes once some bands are drawn: a picture drawn in
  // less than that costs one rendering in all, the one at the end.
  pacer_.HoldUntil(UpdatePacer::Clock::now() + kFirstRedrawDelay);
}

void TerminalPresenter::Leave() {
  shown_ = false;
  if (resize_handler_set_) sigaction(SIGWINCH, &previous_resize_action_, nullptr);
  resize_handler_set_ = false;
  ShowAlternateScreen(output_.fd, false);
  if (PictureOnScreen()) {
    std::string picture = CurrentPicture();
    picture += kResetAttributes;
    picture += '\n';
    WriteText(output_.fd, picture);
  }
  if (!output_.own) HoldConsoleOutput(false);
}

void TerminalPresenter::Redraw() {
  UpdatePacer::Clock::time_point start = UpdatePacer::Clock::now();
  TerminalGeometry before = canvas_geometry_;
  bool resized = Resized();
  resize_pending_ = false;
  std::string frame;
  const std::string& picture = CurrentPicture();
  if (abilities_.pixel_mode == CHAFA_PIXEL_MODE_KITTY) frame += kDeleteKittyImages;
  // A terminal that was resized may have cut or moved what it showed: the
  // picture is drawn again on a cleared screen.
  if (resized || !(canvas_geometry_ == before)) frame += kEraseScreen;
  frame += kCursorHome;
  frame += picture;
  frame += kResetAttributes;
  WriteText(output_.fd, frame);
  pacer_.Updated(start, UpdatePacer::Clock::now());
}

// A canvas that fits the terminal as it is now; false when there is none.
bool TerminalPresenter::PrepareCanvas(const TerminalGeometry& geometry) {
  if (canvas_ != nullptr && geometry == canvas_geometry_) return true;
  const EmulatedScreen& screen = TheScreen();
  // The last row stays free, so that the picture never scrolls the terminal.
  int columns = geometry.columns;
  int rows = std::max(1, geometry.rows - 1);
  float font_ratio = static_cast<float>(geometry.cell_width) / geometry.cell_height;
  chafa_.calc_canvas_geometry(screen.width, screen.height, &columns, &rows, font_ratio, FALSE,
                              FALSE);
  canvas_columns_ = std::max(1, columns);
  canvas_rows_ = std::max(1, rows);
  ChafaCanvasConfig* config = chafa_.canvas_config_new();
  chafa_.canvas_config_set_geometry(config, canvas_columns_, canvas_rows_);
  chafa_.canvas_config_set_cell_geometry(config, geometry.cell_width, geometry.cell_height);
  chafa_.canvas_config_set_pixel_mode(config, abilities_.pixel_mode);
  chafa_.canvas_config_set_canvas_mode(config, abilities_.pixel_mode == CHAFA_PIXEL_MODE_SYMBOLS
                                                   ? CanvasModeOf(abilities_)
                                                   : CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_.canvas_config_set_symbol_map(config, symbols_);
  if (canvas_ != nullptr) chafa_.canvas_unref(canvas_);
  canvas_ = chafa_.canvas_new(config);
  chafa_.canvas_config_unref(config);
  canvas_geometry_ = geometry;
  return canvas_ != nullptr;
}

// The picture as the terminal shows it now; rendered again only when the
// screen or the terminal's size changed since the last time.
const std::string& TerminalPresenter::CurrentPicture() {
  TerminalGeometry geometry = MeasureTerminal(output_.fd);
  if (!changed_ && canvas_ != nullptr && geometry == canvas_geometry_) return picture_;
  changed_ = false;
  picture_.clear();
  if (!PrepareCanvas(geometry)) return picture_;
  // Symbols are matched against 8 x 8 pixels a cell; pixel graphics take
  // the cells' own pixels. The screen is scaled to that here, by the mean of
  // its pixels, which keeps the dithered colours.
  bool symbols = abilities_.pixel_mode == CHAFA_PIXEL_MODE_SYMBOLS;
  int width = canvas_columns_ * (symbols ? kSymbolCellPixels : geometry.cell_width);
  int height = canvas_rows_ * (symbols ? kSymbolCellPixels : geometry.cell_height);
  if (symbols && abilities_.colours != TerminalColours::kDirect &&
      abilities_.colours != TerminalColours::kNone) {
    // Each screen colour as its stand-in among the terminal's: an area of
    // one colour shows its nearest, and chafa mixes only stand-ins.
    const EmulatedScreen& screen = TheScreen();
    uint32_t colours[kRegisterCount];
    for (int i = 0; i < kRegisterCount; ++i) {
      colours[i] = (uint32_t{LevelOf4Bit(screen.registers[i][0])} << 16) |
                   (uint32_t{LevelOf4Bit(screen.registers[i][1])} << 8) |
                   uint32_t{LevelOf4Bit(screen.registers[i][2])};
    }
    stand_ins_.Set(colours, StandInPaletteOf(abilities_.colours, abilities_.system));
    for (int i = 0; i < kRegisterCount; ++i) colours[i] = ChafaColourOf(stand_ins_.IndexOf(i));
    ScaleScreenToRgb(screen, colours, width, height, &rgb_);
  } else {
    ScaleScreenToRgb(TheScreen(), width, height, &rgb_);
  }
  chafa_.canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGB8, rgb_.data(), width, height,
                                width * 3);
  GString* printed = chafa_.canvas_print(canvas_, term_info_);
  picture_.assign(printed->str, printed->len);
  chafa_.string_free(printed, TRUE);
  return picture_;
}

// A cleared screen (every pixel 0) shows no picture.
bool TerminalPresenter::PictureOnScreen() const {
  const std::vector<uint8_t>& pixels = TheScreen().pixels;
  return std::any_of(pixels.begin(), pixels.end(), [](uint8_t index) { return index != 0; });
}

// Standard output when it is a terminal, else the controlling terminal;
// fd -1 when there is neither.
TerminalOutput FindTerminalOutput() {
  if (isatty(STDOUT_FILENO) == 1) return TerminalOutput{STDOUT_FILENO, false};
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0 && isatty(tty) == 1) return TerminalOutput{tty, true};
  if (tty >= 0) close(tty);
  return TerminalOutput{};
}

}  // namespace

std::unique_ptr<Presenter> OpenTerminalPresenter(std::string* why_not) {
  TerminalOutput output = FindTerminalOutput();
  if (output.fd < 0) {
    *why_not = "standard output is not a terminal, and there is no controlling terminal";
    return nullptr;
  }
  // Closes what FindTerminalOutput opened on every way out but the presenter.
  auto give_back = [&output] {
    if (output.own) close(output.fd);
  };
  pid_t foreground = tcgetpgrp(output.fd);
  if (foreground >= 0 && foreground != getpgrp()) {
    *why_not = "the viewer runs in the background of its terminal";
    give_back();
    return nullptr;
  }
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) {
    *why_not = "the terminal (TERM=dumb) cannot show pictures";
    give_back();
    return nullptr;
  }
  const Chafa* chafa = LoadChafa(why_not);
  if (chafa == nullptr) {
    give_back();
    return nullptr;
  }
  auto presenter = std::make_unique<TerminalPresenter>(*chafa, output);
  if (!presenter->Open(why_not)) return nullptr;
  return presenter;
}

#else  // built without libchafa

std::unique_ptr<Presenter> OpenTerminalPresenter(std::string* why_not) {
  *why_not = "this build cannot draw into a terminal (libchafa was not found)";
  return nullptr;
}

#endif
