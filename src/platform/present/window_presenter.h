// The emulated screen in a window of its own (SDL2): at the screen's size,
// or scaled down to fit the desktop, in the colours of its 16 registers
// (level x 17). Updated at the keyboard polls, at most 60 times a second and
// never for more than a quarter of the run's time; keys typed into the
// window reach the key wait, and closing it is a request the keyboard
// services act on.
#pragma once

#include <memory>
#include <string>

#include "platform/present/presenter.h"

// The window, open; nullptr and the reason in *why_not when no window can be
// opened (no graphical display, a build without SDL2).
std::unique_ptr<Presenter> OpenWindowPresenter(std::string* why_not);
