// Which colours the terminal view draws with. A terminal that has 24-bit
// colour gets it; under tmux, what counts is the terminal of tmux's client,
// which tmux itself is asked for (its client's features), not what the
// environment inherited from elsewhere claims. Where only 256 colours exist,
// each of the 16 screen colours is shown as a stand-in: its nearest entry of
// the 6 x 6 x 6 cube, which keeps its hue, rather than the nearer grey that
// a choice by distance alone often gives dark colours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class TerminalColours { kNone, k16, k256, kDirect };

enum class Multiplexer { kNone, kTmux, kScreen };

// Whether the viewer runs inside tmux or GNU screen (their variables, or a
// TERM of theirs).
Multiplexer DetectMultiplexer();

// Whether a tmux feature list ("256,RGB,title", as #{client_termfeatures}
// gives it) has 24-bit colour.
bool FeaturesHaveRgb(const std::string& features);

// What tmux's answer to "#{client_name}:#{client_termfeatures}" says about
// its client: nullopt when no client is attached (or the answer is not one).
std::optional<bool> ClientRgbFromAnswer(const std::string& answer);

// Asks the tmux server of this pane about the client showing it, waiting at
// most `timeout_milliseconds`; nullopt when it cannot tell.
std::optional<bool> AskTmuxClientRgb(int timeout_milliseconds);

// The colours to draw with: what the terminal's description offers, bounded
// by the multiplexer in between; inside tmux its client's features decide
// when they are known.
TerminalColours ChooseColours(Multiplexer multiplexer, TerminalColours described,
                              std::optional<bool> tmux_client_rgb);

// The R, G, B of an xterm colour index 16 to 255 as 0xRRGGBB.
uint32_t XtermColourRgb(int index);

// The 256-colour stand-ins of the screen's 16 colours: each its nearest
// entry of the 6 x 6 x 6 cube, which keeps its hue (the grey ramp only for a
// grey).
class ScreenColours256 {
 public:
  // `colours`: the 16 screen colours, 0xRRGGBB.
  void Set(const uint32_t (&colours)[16]);
  // The xterm index of the stand-in of screen colour i.
  int IndexOf(int i) const { return indices_[i]; }
  // The stand-in of screen colour i, 0xRRGGBB.
  uint32_t StandIn(int i) const { return XtermColourRgb(indices_[i]); }

 private:
  int indices_[16] = {};
};
