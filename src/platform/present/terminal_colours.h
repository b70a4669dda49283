// Which colours the terminal view draws with. A terminal that has 24-bit
// colour gets it; under tmux, what counts is the terminal of tmux's client,
// which tmux itself is asked for (its client's features), not what the
// environment inherited from elsewhere claims. Where only indexed colours
// exist, each of the 16 screen colours is shown as a stand-in: the entry of
// the terminal's palette that looks nearest to it (CIEDE2000 in CIELAB).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class TerminalColours { kNone, k8, k16, k256, kDirect };

// What is known of the values of the terminal's 16 system colours, which
// users and themes redefine freely: xterm's documented defaults are trusted
// only when xterm itself (XTERM_VERSION) is the terminal, with no
// multiplexer in between; the Linux console's defaults when TERM is linux.
// Elsewhere a 16- or 8-colour terminal is taken to have xterm's.
enum class SystemColours { kUnknown, kXterm, kLinuxConsole };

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

// The system colours of this terminal, from TERM and XTERM_VERSION.
SystemColours DetectSystemColours(Multiplexer multiplexer);

// The R, G, B of an xterm colour index 16 to 255 as 0xRRGGBB.
uint32_t XtermColourRgb(int index);

// A colour in CIELAB (D65).
struct LabColour {
  double l = 0;
  double a = 0;
  double b = 0;
};

// The CIELAB of an sRGB colour 0xRRGGBB.
LabColour LabOf(uint32_t rgb);

// How different two colours look: CIEDE2000's delta E.
double Ciede2000(const LabColour& first, const LabColour& second);

// The indices that may stand in for screen colours, first to end - 1, and
// the colour the terminal shows for each.
struct StandInPalette {
  int first = 16;
  int end = 256;
  SystemColours system = SystemColours::kUnknown;
};

// 256 colours: the 240 that every such terminal shows alike (not the 16
// system colours, even where their values are known: the mixed colours of a
// dithered picture are matched by chafa, whose idea of them is its own).
// 16 colours: the 16, with xterm's defaults where nothing better is known.
// 8 colours: the first 8.
StandInPalette StandInPaletteOf(TerminalColours colours, SystemColours system);

// The colour an index of `palette` shows, 0xRRGGBB.
uint32_t ShownColour(const StandInPalette& palette, int index);

// The stand-ins of the screen's 16 colours: each the entry of the palette
// that looks nearest to it, a grey the nearest grey.
class ScreenColourStandIns {
 public:
  // `colours`: the 16 screen colours, 0xRRGGBB. Computed again only when
  // they or the palette changed.
  void Set(const uint32_t (&colours)[16], const StandInPalette& palette);
  // The index of the stand-in of screen colour i.
  int IndexOf(int i) const { return indices_[i]; }

 private:
  bool set_ = false;
  uint32_t colours_[16] = {};
  StandInPalette palette_;
  int indices_[16] = {};
};
