/*
 * Works out the main window's placement, pane limits, button positions and first local folder from
 * plain values, without touching a window. PlacementFromSettings and StorePlacement must change
 * together, since the maximized state is kept as the sign of the stored numbers. The pane checks
 * only say whether a new size may be taken.
 */
#include "ui/main/KU_MainLayout.h"

#include "controls/uDrvComboBox.h"

#include <algorithm>

namespace {

// Room the centre of the window keeps below and between the panes.
constexpr int CentreRoom = 126;
constexpr int MinPaneSize = 50;
constexpr int ArrowGap = 8;

} // namespace

TWindowPlacement PlacementFromSettings(const TSettings& Settings, const QRect& Screen)
{
    TWindowPlacement P;
    // Size equal to position on both axes, as when all four are zero, counts as nothing stored:
    // the first-start size is centred.
    if (Settings.X == Settings.CX && Settings.Y == Settings.CY) {
        P.Normal =
            QRect(Screen.x() + (Screen.width() - FirstStartWidth) / 2,
                  Screen.y() + (Screen.height() - FirstStartHeight) / 2, FirstStartWidth, FirstStartHeight);
    } else if (Settings.CX >= 0 || Settings.CY >= 0) {
        P.Normal = QRect(Settings.X, Settings.Y, Settings.CX, Settings.CY);
    } else {
        // Both sizes negative mean maximized; a position may be negative by itself. X -100 and CX
        // -800 give x 100 and width 800.
        P.Normal = QRect(-Settings.X, -Settings.Y, -Settings.CX, -Settings.CY);
        P.Maximized = true;
    }
    return P;
}

void StorePlacement(TSettings& Settings, const TWindowPlacement& Placement)
{
    const int Sign = Placement.Maximized ? -1 : 1;
    Settings.X = Sign * Placement.Normal.x();
    Settings.Y = Sign * Placement.Normal.y();
    Settings.CX = Sign * Placement.Normal.width();
    Settings.CY = Sign * Placement.Normal.height();
}

bool LogPaneSizeAccepted(const TPaneLimits& Limits, int NewSize)
{
    const int Queue = Limits.QueueVisible ? Limits.QueueHeight : 0;
    const int ToolBar = Limits.ToolBarVisible ? Limits.ToolBarHeight : 0;
    // With a client height of 600, a toolbar of 30 and a queue of 100, sizes 51 to 343 pass.
    return Limits.LogVisible && NewSize > MinPaneSize &&
           NewSize + Queue < Limits.ClientHeight - CentreRoom - ToolBar;
}

bool QueuePaneSizeAccepted(const TPaneLimits& Limits, int NewSize)
{
    return Limits.QueueVisible && NewSize > MinPaneSize &&
           (!Limits.LogVisible || Limits.LogSplitterTop + NewSize < Limits.ClientHeight - CentreRoom);
}

std::pair<int, int> TransferButtonTops(int SplitterHeight, int UploadHeight, int DownloadHeight)
{
    const int Both = UploadHeight + DownloadHeight + ArrowGap;
    // Height 200 and two buttons of 40 need 88, so the tops are 56 and 104; buttons that do not
    // fit start at 0.
    const int Top = Both < SplitterHeight ? (SplitterHeight - Both) / 2 : 0;
    return {Top, Top + UploadHeight + ArrowGap};
}

std::string AsciiTypeFromStored(const std::string& Stored)
{
    std::string Result = Stored;
    std::replace(Result.begin(), Result.end(), '.', ';');
    // ".txt.html" becomes "txt;html": only one leading separator is dropped.
    if (!Result.empty() && Result.front() == ';')
        Result.erase(0, 1);
    return Result;
}

std::string LocalStartFolder(const TOptions& Options, const std::function<bool(const std::string&)>& Exists,
                             const QStringList& Roots, const std::string& ProgramFolder)
{
    const std::string& Folder = Options.RememberLastFolder ? Options.LocalFolder : Options.DefaultFolder;
    if (!Folder.empty() && Exists(Folder))
        return Folder;
    // A folder that is gone falls back to its longest matching root, returned without asking
    // Exists; no match leaves the program's folder.
    const int Root = LongestRootOf(Roots, QString::fromStdString(Folder));
    if (Root >= 0)
        return Roots[Root].toStdString();
    return ProgramFolder;
}
