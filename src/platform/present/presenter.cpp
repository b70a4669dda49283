/*
 * Owns the one presenter of the process and passes calls on to it. StartPresentation reads the
 * choice and attaches a starter to the emulated screen as its observer; the first change to the
 * picture mode makes the starter open the presenter, which then observes the screen itself. The
 * servicing functions tell the screen's pending changes before they give the presenter its turn.
 * With no presenter, the query functions answer false or -1. All state sits in one static
 * Presentation, which ResetPresentation sets back to its defaults.
 */
#include "platform/present/presenter.h"

#include <cstdlib>
#include <strings.h>

#include "platform/machine/fmr_bios_abi.h"
#include "platform/os/diagnostic.h"
#include "platform/os/platform_reset.h"
#include "platform/present/terminal_presenter.h"
#include "platform/present/window_presenter.h"

namespace {

// Until the picture is first shown nothing needs a presenter: a run that
// only prints (the usage text, a listing, an error) opens no window and
// leaves the terminal alone.
class PresentationStarter : public ScreenObserver {
 public:
  void PixelsChanged(int, int) override {}
  void RegistersChanged() override {}
  void ConsoleModeChanged(uint8_t mode) override;
};

// The screen holds the address of `starter` while it waits for the picture, so the starter must be
// detached before this object's state is dropped.
struct Presentation {
  DisplayChoice choice = DisplayChoice::kNone;
  bool started = false;     // StartPresentation attached the starter
  bool brought_up = false;  // the starter has had its turn
  PresentationStarter starter;
  std::unique_ptr<Presenter> presenter;
  std::string file_name;  // the last part of the JPEG file's name
  bool key_wait = false;  // the key wait of the end of the run is on
};

Presentation& ThePresentation() {
  static Presentation presentation;
  return presentation;
}

// Reports the reason when the display asked for by name does not open, and returns null: the other
// kind is not tried in its place.
std::unique_ptr<Presenter> OpenExplicitly(const char* name,
                                          std::unique_ptr<Presenter> (*open)(std::string*)) {
  std::string why_not;
  std::unique_ptr<Presenter> presenter = open(&why_not);
  if (presenter == nullptr) {
    ReportPlatformProblem(std::string("MIRUKA_DISPLAY=") + name + ": " + why_not +
                          "; the screen is not shown");
  }
  return presenter;
}

std::unique_ptr<Presenter> OpenChosenPresenter(DisplayChoice choice) {
  std::string why_not;
  switch (choice) {
    case DisplayChoice::kWindow:
      return OpenExplicitly("window", OpenWindowPresenter);
    case DisplayChoice::kTerminal:
      return OpenExplicitly("terminal", OpenTerminalPresenter);
    case DisplayChoice::kAuto:
      // Under auto a window that does not open is no problem to report: the reason is dropped and
      // the terminal gets its try.
      if (std::unique_ptr<Presenter> window = OpenWindowPresenter(&why_not)) return window;
      return OpenTerminalPresenter(&why_not);
    case DisplayChoice::kNone:
      break;
  }
  return nullptr;
}

void PresentationStarter::ConsoleModeChanged(uint8_t mode) {
  Presentation& p = ThePresentation();
  if (mode != fmr_bios::kPictureShownMode || p.brought_up) return;
  // Set before the outcome is known, so a display that fails to open is tried and reported once,
  // not at each later mode change.
  p.brought_up = true;
  p.presenter = OpenChosenPresenter(p.choice);
  // The presenter takes the starter's place and is told of the whole screen.
  AttachScreenObserver(p.presenter.get());
  // The mode change that led here reached the starter only, so it is passed on by hand.
  if (p.presenter != nullptr) p.presenter->ConsoleModeChanged(mode);
}

Presenter* ActivePresenter() { return ThePresentation().presenter.get(); }

}  // namespace

// Names match in either case. *complaint is emptied first, so a non-empty one means the value was
// unknown.
DisplayChoice ParseDisplayChoice(const char* value, std::string* complaint) {
  complaint->clear();
  if (value == nullptr || value[0] == '\0' || strcasecmp(value, "auto") == 0) {
    return DisplayChoice::kAuto;
  }
  if (strcasecmp(value, "window") == 0) return DisplayChoice::kWindow;
  if (strcasecmp(value, "terminal") == 0) return DisplayChoice::kTerminal;
  if (strcasecmp(value, "none") == 0) return DisplayChoice::kNone;
  *complaint = std::string("MIRUKA_DISPLAY=") + value +
               " is not auto, window, terminal or none; auto is used";
  return DisplayChoice::kAuto;
}

void NamePresentedFile(const char* name) {
  std::string path = name != nullptr ? name : "";
  std::size_t slash = path.find_last_of('/');
  Presentation& p = ThePresentation();
  // "pictures/a.jpg" gives "a.jpg"; a name without a slash is kept whole, and nullptr gives an
  // empty name. Name and key wait are both set before TitleChanged, so a presenter that reads them
  // there finds the new state.
  p.file_name = slash == std::string::npos ? path : path.substr(slash + 1);
  p.key_wait = false;
  if (p.presenter != nullptr) p.presenter->TitleChanged();
}

const std::string& PresentedFileName() { return ThePresentation().file_name; }

void MarkPresentationKeyWait(bool waiting) {
  Presentation& p = ThePresentation();
  // Repeated calls with the same state cause no title update.
  if (p.key_wait == waiting) return;
  p.key_wait = waiting;
  if (p.presenter != nullptr) p.presenter->TitleChanged();
}

bool PresentationAwaitsKey() { return ThePresentation().key_wait; }

void StartPresentation() {
  Presentation& p = ThePresentation();
  std::string complaint;
  p.choice = ParseDisplayChoice(std::getenv("MIRUKA_DISPLAY"), &complaint);
  if (!complaint.empty()) ReportPlatformProblem(complaint);
  // With none no starter is attached, so the picture mode later opens nothing.
  if (p.choice == DisplayChoice::kNone) return;
  AttachScreenObserver(&p.starter);
  p.started = true;
}

// The lines drawn since the last turn are told first.
void ServicePresentation() {
  if (Presenter* presenter = ActivePresenter()) {
    TellScreenChanges();
    presenter->Service();
  }
}

// The pending changes must be told first, or the last lines drawn would be missing from what
// ShowNow puts up.
void ShowPresentationNow() {
  if (Presenter* presenter = ActivePresenter()) {
    TellScreenChanges();
    presenter->ShowNow();
  }
}

int TakePresentationKey() {
  Presenter* presenter = ActivePresenter();
  return presenter != nullptr ? presenter->TakeKey() : -1;
}

bool PresentationKeyReady() {
  Presenter* presenter = ActivePresenter();
  return presenter != nullptr && presenter->KeyReady();
}

bool TakePresentationCloseRequest() {
  Presenter* presenter = ActivePresenter();
  return presenter != nullptr && presenter->TakeCloseRequest();
}

bool PresentationHasKeys() {
  Presenter* presenter = ActivePresenter();
  return presenter != nullptr && presenter->HasKeys();
}

// False without a presenter, as is PresentationLost; the two are therefore not opposites.
bool PresentationShown() {
  Presenter* presenter = ActivePresenter();
  return presenter != nullptr && !presenter->Lost();
}

bool PresentationLost() {
  Presenter* presenter = ActivePresenter();
  return presenter != nullptr && presenter->Lost();
}

// The screen lets go of the presenter before it is destroyed, as its observer pointer would
// otherwise dangle. brought_up stays true and the starter is not attached again, so no new
// presenter comes up by itself. A second call returns at once.
void StopPresentation() {
  Presentation& p = ThePresentation();
  if (p.presenter == nullptr) return;
  p.presenter->Stop();
  AttachScreenObserver(nullptr);
  p.presenter.reset();
}

void BringUpAgainIfClosed() {
  Presentation& p = ThePresentation();
  if (p.presenter == nullptr || !p.presenter->Gone()) return;
  StopPresentation();
  // Has to follow StopPresentation, which leaves the screen without an observer. A presenter that
  // never opened is null and does not get this far.
  AttachScreenObserver(&p.starter);
  p.brought_up = false;
}

void ResetPresentation() {
  Presentation& p = ThePresentation();
  StopPresentation();
  // A starter still waiting is detached only if it is the current observer, so an observer
  // attached by someone else stays.
  if (p.started && !p.brought_up && TheScreen().observer == &p.starter) {
    AttachScreenObserver(nullptr);
  }
  p = Presentation{};
}
