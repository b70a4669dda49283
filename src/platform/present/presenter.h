// Showing the emulated screen to a person: in a window (SDL2) or in the
// terminal (libchafa), as the FM-R's own display showed it. What the viewer
// draws does not depend on it; the screen file is written in every case.
//
// MIRUKA_DISPLAY chooses: auto (the default: a window when one can be opened
// on a graphical display, else the terminal when standard output is one or
// the process has a controlling terminal, else nothing), window, terminal or
// none. A presenter comes up when the picture is first shown (console mode
// 5) and follows the screen as its observer. It never redraws per pixel group: the observer calls only note
// what changed, and the keyboard poll made once per band gives the presenter
// its turn to show it, as often as it can afford.
#pragma once

#include <memory>
#include <string>

#include "platform/machine/emulated_screen.h"

class Presenter : public ScreenObserver {
 public:
  // A turn, at a keyboard poll: takes the events of a window and shows what
  // changed when an update is due.
  virtual void Service() = 0;
  // The key wait begins: shows everything drawn so far at once.
  virtual void ShowNow() = 0;
  // The next key typed into the presenter itself, or -1.
  virtual int TakeKey() { return -1; }
  // Whether TakeKey has a key.
  virtual bool KeyReady() const { return false; }
  // true once after the person closed the presenter.
  virtual bool TakeCloseRequest() { return false; }
  // Whether keys can still come from the presenter.
  virtual bool HasKeys() const { return false; }
  // Whether the person closed it (the window is gone).
  virtual bool Gone() const { return false; }
  // Whether the display it showed on went away (a window whose X server
  // ended); it then shows nothing more and gives no more keys.
  virtual bool Lost() const { return false; }
  // The file presented or the key wait changed (see NamePresentedFile).
  virtual void TitleChanged() {}
  // Gives back what it took (the window, the terminal's screen); the
  // presenter then stays idle. Safe to call more than once.
  virtual void Stop() = 0;
};

enum class DisplayChoice { kAuto, kWindow, kTerminal, kNone };

// The choice MIRUKA_DISPLAY names (nullptr or empty: auto). An unknown value
// gives auto and a description in *complaint.
DisplayChoice ParseDisplayChoice(const char* value, std::string* complaint);

// Reads MIRUKA_DISPLAY and attaches to the emulated screen what brings the
// chosen presenter up at the first console mode 5.
void StartPresentation();

// The JPEG file being viewed, as it was opened (the window's title shows its
// last part); the last one named counts, and a presenter already up shows
// the new name at once (a run of several files names each in turn). Naming a
// file ends the key wait's sign.
void NamePresentedFile(const char* name);
const std::string& PresentedFileName();

// The key wait begins (true) or ends: the window's title says what ESC and
// the other keys do while it lasts.
void MarkPresentationKeyWait(bool waiting);
bool PresentationAwaitsKey();

// What the keyboard services call. All do nothing while no presenter is up.
void ServicePresentation();
void ShowPresentationNow();
int TakePresentationKey();
bool PresentationKeyReady();
bool TakePresentationCloseRequest();
bool PresentationHasKeys();
bool PresentationLost();
// Whether a presenter shows the screen.
bool PresentationShown();

// The end of the process: the presenter gives back the window or the
// terminal's normal screen.
void StopPresentation();

// Before the next file of a run of several: a presenter the person closed
// is put away, so that the next picture shown brings one up again, as a run
// of its own would. One still open stays.
void BringUpAgainIfClosed();
