// Which colours the terminal view draws with. A terminal that has 24-bit
// colour gets it; under tmux, what counts is the terminal of tmux's client,
// which tmux itself is asked for (its client's features), not what the
// environment inherited from elsewhere claims. Where only 256 colours exist,
// the viewer picks each cell's colours itself among the 240 that every such
// terminal shows alike (the 6 x 6 x 6 cube and the grey ramp), nearest to the
// colours of the cell: the 16 screen colours then stay recognisably those
// colours instead of the greys a coarser choice gives.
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

// The xterm colour index (16 to 255) nearest to 0xRRGGBB.
int NearestXtermColour(uint32_t rgb);
// The R, G, B of an xterm colour index 16 to 255 as 0xRRGGBB.
uint32_t XtermColourRgb(int index);

// One character as UTF-8, appended to *text.
void AppendUtf8(uint32_t character, std::string* text);
