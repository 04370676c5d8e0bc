/*
 * Computes the main window's geometry and its first local folder from plain numbers and settings,
 * without touching a widget. Window bounds and pane shares each have a pair of functions, one for
 * reading the stored form and one for producing it, and the two must change together. The fitting
 * functions clamp what the user asked for so that the parts still add up to the space there is.
 */
#include "ui/rules/KU_MainLayout.h"

#include "controls/uDrvComboBox.h"

#include <algorithm>
#include <cmath>

namespace {

// Room the centre of the window keeps below and between the panes.
constexpr int CentreRoom = 126;
constexpr int MinPaneSize = 50;
constexpr int ArrowGap = 8;

} // namespace

TWindowPlacement PlacementFromBounds(const TStoredBounds& Bounds, QSize FirstSize, const QRect& Screen)
{
    const auto [X, Y, CX, CY] = Bounds;
    TWindowPlacement P;
    // This test comes before the sign test because the all-zero bounds of a first start would
    // otherwise pass as a normal window of no size.
    if (X == CX && Y == CY) {
        P.Normal = QRect(Screen.x() + (Screen.width() - FirstSize.width()) / 2,
                         Screen.y() + (Screen.height() - FirstSize.height()) / 2, FirstSize.width(),
                         FirstSize.height());
    } else if (CX >= 0 || CY >= 0) {
        P.Normal = QRect(X, Y, CX, CY);
    } else {
        // The sign carries the maximized flag, so -10, -20, -800, -600 reads as 800 x 600 at 10,
        // 20, shown maximized.
        P.Normal = QRect(-X, -Y, -CX, -CY);
        P.Maximized = true;
    }
    return P;
}

TStoredBounds BoundsToStore(const TWindowPlacement& Placement)
{
    const int Sign = Placement.Maximized ? -1 : 1;
    const QRect& R = Placement.Normal;
    return {Sign * R.x(), Sign * R.y(), Sign * R.width(), Sign * R.height()};
}

TWindowPlacement PlacementFromSettings(const TSettings& Settings, const QRect& Screen)
{
    return PlacementFromBounds({Settings.X, Settings.Y, Settings.CX, Settings.CY},
                               QSize(FirstStartWidth, FirstStartHeight), Screen);
}

void StorePlacement(TSettings& Settings, const TWindowPlacement& Placement)
{
    const TStoredBounds B = BoundsToStore(Placement);
    Settings.X = B[0];
    Settings.Y = B[1];
    Settings.CX = B[2];
    Settings.CY = B[3];
}

bool LogPaneSizeAccepted(const TPaneLimits& Limits, int NewSize)
{
    const int Queue = Limits.QueueVisible ? Limits.QueueHeight : 0;
    const int ToolBar = Limits.ToolBarVisible ? Limits.ToolBarHeight : 0;
    // Both limits are strict. With a client height of 600, a queue of 100 and a tool bar of 30,
    // NewSize + 100 must stay below 444, so 343 is the largest height taken.
    return Limits.LogVisible && NewSize > MinPaneSize &&
           NewSize + Queue < Limits.ClientHeight - CentreRoom - ToolBar;
}

bool QueuePaneSizeAccepted(const TPaneLimits& Limits, int NewSize)
{
    // LogSplitterTop already includes the tool bars and the log pane, so neither is subtracted
    // again.
    return Limits.QueueVisible && NewSize > MinPaneSize &&
           (!Limits.LogVisible || Limits.LogSplitterTop + NewSize < Limits.ClientHeight - CentreRoom);
}

int SharePixels(int32_t Share, int Total)
{
    if (Share <= 0 || Share > PaneShareScale)
        return -1;
    // Half the scale is added to round to the nearest pixel, and the product is 64-bit so that it
    // cannot overflow. A share of 3330 in 1000 pixels gives 333, and ShareOf turns 333 back into
    // 3330.
    return int((int64_t(Share) * std::max(0, Total) + PaneShareScale / 2) / PaneShareScale);
}

int32_t ShareOf(int Pixels, int Total)
{
    if (Total <= 0)
        return 0;
    const int Clamped = std::clamp(Pixels, 0, Total);
    // A result of 0 reads back through SharePixels as no stored share.
    return int32_t((int64_t(Clamped) * PaneShareScale + Total / 2) / Total);
}

TPaneHeights FitPaneHeights(int Total, const TPaneHeights& Wanted, const TPaneHeights& Minimum)
{
    Total = std::max(0, Total);
    TPaneHeights H;
    H.Log = std::max(Wanted.Log, Minimum.Log);
    H.Queue = std::max(Wanted.Queue, Minimum.Queue);
    const int Room = Total - Minimum.Centre; // for the log and the queue
    if (H.Log + H.Queue > Room) {
        if (Room >= Minimum.Log + Minimum.Queue) {
            // Both shrink alike, so they keep their proportion, down to their minimums.
            const int Both = H.Log + H.Queue;
            // With Room 300, heights of 300 and 200 become 180 and 120. The clamp's bounds are in
            // order only because Room holds both minimums here.
            H.Log = std::clamp(int(int64_t(H.Log) * Room / Both), Minimum.Log, Room - Minimum.Queue);
            H.Queue = Room - H.Log;
        } else {
            // Not even the minimums fit: the file lists come first.
            const int Rest = std::max(0, Room);
            const int Both = Minimum.Log + Minimum.Queue;
            // Two hidden panes have minimums of 0, which would divide by zero.
            H.Log = Both > 0 ? int(int64_t(Rest) * Minimum.Log / Both) : 0;
            H.Queue = Rest - H.Log;
        }
    }
    // The centre takes the remainder, so the three heights add up to Total whatever the rounding
    // did.
    H.Centre = Total - H.Log - H.Queue;
    return H;
}

int FitLeftWidth(int Width, double Share, int MinSide)
{
    Width = std::max(0, Width);
    // Splitting evenly here also keeps the clamp below from getting a lower bound above its upper
    // one.
    if (Width < 2 * MinSide)
        return Width / 2;
    return std::clamp(int(std::lround(Share * Width)), MinSide, Width - MinSide);
}

std::pair<int, int> TransferButtonTops(int SplitterHeight, int UploadHeight, int DownloadHeight)
{
    const int Both = UploadHeight + DownloadHeight + ArrowGap;
    // A splitter of 200 with two bars of 50 needs 108, so the tops are 46 and 104.
    const int Top = Both < SplitterHeight ? (SplitterHeight - Both) / 2 : 0;
    return {Top, Top + UploadHeight + ArrowGap};
}

std::string AsciiTypeFromStored(const std::string& Stored)
{
    std::string Result = Stored;
    std::replace(Result.begin(), Result.end(), '.', ';');
    if (!Result.empty() && Result.front() == ';')
        Result.erase(0, 1);
    return Result;
}

std::string LocalStartFolder(const TOptions& Options, const std::function<bool(const std::string&)>& Exists,
                             const QStringList& Roots, const std::string& ProgramFolder)
{
    // Only one of the two folders is considered: a remembered folder that is gone falls back to
    // its volume, not to DefaultFolder.
    const std::string& Folder = Options.RememberLastFolder ? Options.LocalFolder : Options.DefaultFolder;
    if (!Folder.empty() && Exists(Folder))
        return Folder;
    const int Root = LongestRootOf(Roots, QString::fromStdString(Folder));
    if (Root >= 0)
        return Roots[Root].toStdString();
    return ProgramFolder;
}
