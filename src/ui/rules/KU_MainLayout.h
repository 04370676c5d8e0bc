// The rules of the main window's frame that need no widget: where the window
// opens and how its bounds are stored, how far the log and queue panes may be
// dragged, where the transfer arrows sit, and the local folder shown at start.
#pragma once

#include "engine/KU_Consts.h"

#include <QRect>
#include <QStringList>

#include <array>
#include <functional>
#include <string>
#include <utility>

// The window's minimum size.
constexpr int MainMinWidth = 500;
constexpr int MainMinHeight = 300;
// The size of a window that remembers its place but has never stored one.
constexpr int FirstStartWidth = 500;
constexpr int FirstStartHeight = 470;

struct TWindowPlacement
{
    QRect Normal;           // the bounds when not maximized
    bool Maximized = false; // shown maximized over Normal
};

// Stored window bounds: left, top, width, height.
using TStoredBounds = std::array<int32_t, 4>;
// Stored bounds as the window shows them: left equal to width and top equal
// to height (the first start: all 0) give a window of FirstSize centred on
// Screen; negative width and height a maximized window over the negated bounds.
TWindowPlacement PlacementFromBounds(const TStoredBounds& Bounds, QSize FirstSize, const QRect& Screen);
// The bounds to store: the normal bounds, negated while maximized.
TStoredBounds BoundsToStore(const TWindowPlacement& Placement);
// The main window's: X, Y, CX, CY, first shown FirstStartWidth x FirstStartHeight.
TWindowPlacement PlacementFromSettings(const TSettings& Settings, const QRect& Screen);
void StorePlacement(TSettings& Settings, const TWindowPlacement& Placement);

// What the pane splitters' limits look at, in the window's client area.
struct TPaneLimits
{
    int ClientHeight = 0;
    bool LogVisible = false;   // the log pane and its splitter
    bool QueueVisible = false; // the queue pane and its splitter
    int QueueHeight = 0;
    int LogSplitterTop = 0; // top of the log splitter: the tool bars and the log pane above it
    bool ToolBarVisible = false;
    int ToolBarHeight = 0;
};
// A new height of the log pane: above 50 and leaving the centre its room.
bool LogPaneSizeAccepted(const TPaneLimits& Limits, int NewSize);
// A new height of the queue pane: above 50 and leaving the centre its room.
bool QueuePaneSizeAccepted(const TPaneLimits& Limits, int NewSize);

// Pane proportions are stored in parts of this many: a pane's length over the
// length of the splitter that holds it.
constexpr int32_t PaneShareScale = 10000;
// A stored share as a length in Total pixels; -1 when none is stored (0, or
// a value no layout gives).
int SharePixels(int32_t Share, int Total);
// Pixels of Total as a stored share.
int32_t ShareOf(int Pixels, int Total);

// The heights of the log pane, the centre (the two sides with the file lists)
// and the queue pane, in pixels.
struct TPaneHeights
{
    int Log = 0;
    int Centre = 0;
    int Queue = 0;
};
// Fits the panes into Total pixels. Wanted holds the heights the user gave
// the log and the queue pane (0 for a hidden one; its Centre is not read),
// Minimum what each of the three needs to stay usable (0 for a hidden pane).
// The log and the queue pane get their heights as long as the centre keeps
// its minimum; else both shrink by the same factor (keeping their
// proportion), neither below its minimum. When not even the minimums fit,
// the centre keeps what it can of its minimum first and the other two share
// the rest in proportion to theirs.
TPaneHeights FitPaneHeights(int Total, const TPaneHeights& Wanted, const TPaneHeights& Minimum);
// The width of the left of two sides that share Width pixels, Share (0 to 1)
// of it, each side keeping MinSide where both can.
int FitLeftWidth(int Width, double Share, int MinSide);

// Tops of the upload and download arrow bars in a splitter of this height:
// centred with 8 pixels between them, from the top when they do not fit.
std::pair<int, int> TransferButtonTops(int SplitterHeight, int UploadHeight, int DownloadHeight);

// The ASCII extension list as the options keep it: every "." becomes ";" and
// one leading ";" goes, so ".txt.htm" reads "txt;htm".
std::string AsciiTypeFromStored(const std::string& Stored);

// The local folder to start in: the last folder when RememberLastFolder is
// set, else DefaultFolder; a folder that does not exist gives the volume that
// holds it (the longest of Roots); nothing at all gives ProgramFolder.
std::string LocalStartFolder(const TOptions& Options, const std::function<bool(const std::string&)>& Exists,
                             const QStringList& Roots, const std::string& ProgramFolder);
