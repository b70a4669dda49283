#include "platform/present/terminal_presenter.h"

#if MIRUKA_HAVE_CHAFA

#include <chafa.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/machine/fmr_bios_abi.h"
#include "platform/os/console.h"
#include "platform/os/console_control.h"
#include "platform/os/posix_io.h"
#include "platform/present/screen_scaling.h"
#include "platform/os/terminal_modes.h"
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

void WriteText(const std::string& text) { WriteAll(STDOUT_FILENO, text.data(), text.size()); }

bool InsideMultiplexer() {
  const char* term = std::getenv("TERM");
  return std::getenv("TMUX") != nullptr || std::getenv("STY") != nullptr ||
         (term != nullptr && (std::strncmp(term, "screen", 6) == 0 ||
                              std::strncmp(term, "tmux", 4) == 0));
}

// The terminal's size in cells and the size of one cell in pixels.
struct TerminalGeometry {
  int columns;
  int rows;
  int cell_width;
  int cell_height;

  bool operator==(const TerminalGeometry&) const = default;
};

TerminalGeometry MeasureTerminal() {
  TerminalGeometry geometry{kDefaultColumns, kDefaultRows, kDefaultCellWidth, kDefaultCellHeight};
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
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
  ChafaCanvasMode canvas_mode = CHAFA_CANVAS_MODE_FGBG;
};

ChafaCanvasMode ColoursOf(ChafaTermInfo* info) {
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
    return CHAFA_CANVAS_MODE_TRUECOLOR;
  }
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) {
    return CHAFA_CANVAS_MODE_INDEXED_240;
  }
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16)) {
    return CHAFA_CANVAS_MODE_INDEXED_16;
  }
  return CHAFA_CANVAS_MODE_FGBG;
}

TerminalGraphics AskTerminal() {
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return TerminalGraphics{};
  TerminalGraphics graphics = QueryTerminalGraphics(tty, !InsideMultiplexer(), kQueryMilliseconds);
  close(tty);
  return graphics;
}

class TerminalPresenter final : public Presenter {
 public:
  TerminalPresenter() = default;
  ~TerminalPresenter() override;
  TerminalPresenter(const TerminalPresenter&) = delete;
  TerminalPresenter& operator=(const TerminalPresenter&) = delete;

  bool Open(std::string* why_not);

  void PixelsChanged(int, int) override { changed_ = true; }
  void RegistersChanged() override { changed_ = true; }
  void ConsoleModeChanged(uint8_t mode) override;
  void Service() override {
    if (shown_ && changed_ && pacer_.Due(UpdatePacer::Clock::now())) Redraw();
  }
  void ShowNow() override {
    if (shown_ && changed_) Redraw();
  }
  void Stop() override;

 private:
  void Enter();
  void Leave();
  void Redraw();
  bool PrepareCanvas(const TerminalGeometry& geometry);
  const std::string& CurrentPicture();
  bool PictureOnScreen() const;

  ChafaTermInfo* term_info_ = nullptr;
  ChafaSymbolMap* symbols_ = nullptr;
  ChafaCanvas* canvas_ = nullptr;
  TerminalAbilities abilities_;
  TerminalGeometry canvas_geometry_{};
  int canvas_columns_ = 0;  // the canvas in cells
  int canvas_rows_ = 0;
  std::vector<uint8_t> rgb_;  // the screen scaled for the canvas, 8-bit R, G, B
  std::string picture_;       // the last rendering, for the terminal as it was then
  bool shown_ = false;
  bool changed_ = true;
  UpdatePacer pacer_{kMinimumInterval};
};

TerminalPresenter::~TerminalPresenter() {
  Stop();
  if (canvas_ != nullptr) chafa_canvas_unref(canvas_);
  if (symbols_ != nullptr) chafa_symbol_map_unref(symbols_);
  if (term_info_ != nullptr) chafa_term_info_unref(term_info_);
}

bool TerminalPresenter::Open(std::string* why_not) {
  if (isatty(STDOUT_FILENO) != 1) {
    *why_not = "standard output is not a terminal";
    return false;
  }
  pid_t foreground = tcgetpgrp(STDOUT_FILENO);
  if (foreground >= 0 && foreground != getpgrp()) {
    *why_not = "the viewer runs in the background of its terminal";
    return false;
  }
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) {
    *why_not = "the terminal (TERM=dumb) cannot show pictures";
    return false;
  }
  ChafaTermDb* db = chafa_term_db_get_default();
  term_info_ = chafa_term_db_detect(db, environ);
  abilities_.canvas_mode = ColoursOf(term_info_);
  TerminalGraphics graphics = AskTerminal();
  if (graphics.kitty) {
    abilities_.pixel_mode = CHAFA_PIXEL_MODE_KITTY;
  } else if (graphics.sixel) {
    abilities_.pixel_mode = CHAFA_PIXEL_MODE_SIXELS;
  }
  if (abilities_.pixel_mode != CHAFA_PIXEL_MODE_SYMBOLS) {
    // The terminal said it can; the sequences come from chafa's general set.
    ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(db);
    chafa_term_info_supplement(term_info_, fallback);
    chafa_term_info_unref(fallback);
  }
  symbols_ = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(symbols_, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK |
                                                                      CHAFA_SYMBOL_TAG_BORDER |
                                                                      CHAFA_SYMBOL_TAG_SPACE));
  chafa_symbol_map_remove_by_tags(symbols_, CHAFA_SYMBOL_TAG_WIDE);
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
  HoldConsoleOutput(true);
  ShowAlternateScreen(STDOUT_FILENO, true);
  WriteAll(STDOUT_FILENO, kEraseScreen, sizeof kEraseScreen - 1);
  shown_ = true;
  changed_ = true;
  canvas_geometry_ = TerminalGeometry{};
  // The first picture comes once some bands are drawn: a picture drawn in
  // less than that costs one rendering in all, the one at the end.
  pacer_.HoldUntil(UpdatePacer::Clock::now() + kFirstRedrawDelay);
}

void TerminalPresenter::Leave() {
  shown_ = false;
  ShowAlternateScreen(STDOUT_FILENO, false);
  if (PictureOnScreen()) {
    std::string picture = CurrentPicture();
    picture += kResetAttributes;
    picture += '\n';
    WriteText(picture);
  }
  HoldConsoleOutput(false);
}

void TerminalPresenter::Redraw() {
  UpdatePacer::Clock::time_point start = UpdatePacer::Clock::now();
  TerminalGeometry before = canvas_geometry_;
  std::string frame;
  const std::string& picture = CurrentPicture();
  if (abilities_.pixel_mode == CHAFA_PIXEL_MODE_KITTY) frame += kDeleteKittyImages;
  if (!(canvas_geometry_ == before)) frame += kEraseScreen;
  frame += kCursorHome;
  frame += picture;
  frame += kResetAttributes;
  WriteText(frame);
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
  chafa_calc_canvas_geometry(screen.width, screen.height, &columns, &rows, font_ratio, FALSE,
                             FALSE);
  canvas_columns_ = std::max(1, columns);
  canvas_rows_ = std::max(1, rows);
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, canvas_columns_, canvas_rows_);
  chafa_canvas_config_set_cell_geometry(config, geometry.cell_width, geometry.cell_height);
  chafa_canvas_config_set_pixel_mode(config, abilities_.pixel_mode);
  chafa_canvas_config_set_canvas_mode(config, abilities_.pixel_mode == CHAFA_PIXEL_MODE_SYMBOLS
                                                  ? abilities_.canvas_mode
                                                  : CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_symbol_map(config, symbols_);
  if (canvas_ != nullptr) chafa_canvas_unref(canvas_);
  canvas_ = chafa_canvas_new(config);
  chafa_canvas_config_unref(config);
  canvas_geometry_ = geometry;
  return canvas_ != nullptr;
}

// The picture as the terminal shows it now; rendered again only when the
// screen or the terminal's size changed since the last time.
const std::string& TerminalPresenter::CurrentPicture() {
  TerminalGeometry geometry = MeasureTerminal();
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
  ScaleScreenToRgb(TheScreen(), width, height, &rgb_);
  chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGB8, rgb_.data(), width, height, width * 3);
  GString* printed = chafa_canvas_print(canvas_, term_info_);
  picture_.assign(printed->str, printed->len);
  g_string_free(printed, TRUE);
  return picture_;
}

// A cleared screen (every pixel 0) shows no picture.
bool TerminalPresenter::PictureOnScreen() const {
  const std::vector<uint8_t>& pixels = TheScreen().pixels;
  return std::any_of(pixels.begin(), pixels.end(), [](uint8_t index) { return index != 0; });
}

}  // namespace

std::unique_ptr<Presenter> OpenTerminalPresenter(std::string* why_not) {
  auto presenter = std::make_unique<TerminalPresenter>();
  if (!presenter->Open(why_not)) return nullptr;
  return presenter;
}

#else  // built without libchafa

std::unique_ptr<Presenter> OpenTerminalPresenter(std::string* why_not) {
  *why_not = "this build cannot draw into a terminal (libchafa was not found)";
  return nullptr;
}

#endif
