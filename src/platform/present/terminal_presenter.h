// The emulated screen drawn into the terminal (libchafa), on the terminal's
// alternate screen while the picture is shown: kitty or sixel graphics when
// the terminal answers for them, character symbols otherwise, fitted to the
// terminal's size. Redrawn at the keyboard polls, first a quarter of a
// second after the picture comes up, then at most 10 times a second and
// never for more than a quarter of the run's time. While the picture is
// up the console's text is held back (only the bell goes out); when the text
// screen is given back, a picture that is still on the screen is drawn once
// more on the normal screen, so that it stays in the scrollback, and the
// held text follows.
#pragma once

#include <memory>
#include <string>

#include "platform/present/presenter.h"

// The terminal view, on standard output when that is a terminal, else on the
// controlling terminal (standard output piped into another program); nullptr
// and the reason in *why_not when there is neither, the terminal cannot show
// pictures, or the build has no libchafa.
std::unique_ptr<Presenter> OpenTerminalPresenter(std::string* why_not);
