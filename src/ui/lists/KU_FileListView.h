// The file lists of the main window: `TCustomFileListView` and its two
// descendants, `TFileListView` (a local folder, read by a `TDirScan`) and
// `TVirtualFileListView` (a remote folder parsed from its listing by a
// `TVirtualDirScan`, with the listing cache).
//
// A list is one item model (`TFileListModel`) shown by a QTreeView in the
// details style and by a QListView in the icon, small-icon and list styles;
// both views share one selection model, so switching the style keeps the
// selection and the order. The rows come from the scan thread sorted, and
// are added in slices between which the event loop runs, so a large folder
// never freezes the window; a new request abandons a fill between two slices.
//
// Rows are dragged out as work items (KU_SelectionText.h) in our private rows
// types naming the side; our rows or local files are dropped in through a
// `TDropTextFileTarget` as the drop mode says, and reach OnDrop as a work
// list with the drop's kind and origin.
//
// The files are split by concern: KU_FileListView.cpp (views, columns,
// styles, rows and selection), KU_FileListViewDnd.cpp (drag out, drop in,
// mouse and keys), KU_FileListViews.cpp (the local and remote lists).
#pragma once

#include "KU_DragDrop.h"
#include "KU_FileListModel.h"
#include "KU_ListIcons.h"
#include "ui/rules/KU_ScanItem.h"
#include "KU_ScanThread.h"
#include "controls/DropSource.h"
#include "engine/KU_Utilities.h"
#include "rtl/Classes.h"

#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QStackedLayout;
class QTreeView;

// The drag kinds of a list; the program drags text only.
enum TListDragKind : uint8_t { lkNone = 0, lkText = 2 };

class TCustomFileListView : public QWidget, public TObject
{
public:
    using TItemActivateEvent = std::function<void(TObject* Sender, int Index)>;
    using TFolderChangeEvent = std::function<void(TObject* Sender, const QString& Folder)>;
    // Items: dropped files (Kind dkFiles), or the lines of dropped text (Kind
    // dkText, Origin the list the rows came from; roNone for foreign text).
    using TListDropEvent =
        std::function<void(TObject* Sender, const TWorkList& Items, TDropDataKind Kind, TRowsOrigin Origin)>;
    // Kind: the column kind of the clicked header, not its position.
    using TColumnClickEvent = std::function<void(TObject* Sender, uint8_t Kind)>;

    ~TCustomFileListView() override;

    // ---- folder and rows
    const QString& GetDirectory() const { return FDirectory; }
    virtual void SetDirectory(const QString& Folder) = 0;
    // Reads the folder shown again.
    void Refresh() { Rescan(); }
    // The folder the rows shown belong to (the directory of the last scan
    // shown); row paths are built from it.
    const QString& RowsFolder() const;
    int RowCount() const;
    std::span<const TScanItem> Rows() const;
    // The row's record; an empty record outside the rows.
    const TScanItem& Row(int Index) const;
    bool IsFolder(int Index) const;
    bool IsParentRow(int Index) const;
    // Where a folder row leads (".." the parent), the path of a file row, as
    // path text (PathBytes gives its bytes).
    QString RowPath(int Index) const;
    // Removes the selected rows without reading the folder again.
    void RemoveSelectedRows();

    // ---- selection
    // The selection in numbers: how many rows, the first one and the first
    // that is not the ".." row (-1: none). Kept until the selection or the
    // rows change, so reading it again costs nothing however many rows are
    // selected (the commands' enabling pass reads it whenever the program
    // is about to wait).
    struct TSelectionSummary
    {
        int Count = 0;
        int First = -1;
        int FirstEntry = -1;
    };
    const TSelectionSummary& SelectionSummary() const;
    std::vector<int> SelectedRows() const; // in list order
    // The selection with the rows it selects, shared with the list: taken in
    // a time that does not grow with the rows, for a worker to read.
    TRowSelection SharedSelection() const;
    int SelectedCount() const;
    bool IsSelected(int Index) const;
    void SetSelected(int Index, bool Selected);
    void ClearSelection();
    // Selects exactly the rows whose flag is set (missing flags count as
    // clear), in one change however many rows there are.
    void SetSelection(const std::vector<bool>& Selected);
    // Makes the row the current one (keyboard focus) without changing the selection.
    void SetCurrentRow(int Index);
    void ScrollToRow(int Index);

    // ---- columns, style, sort
    void ClearColumns();
    // Appends to the column table (at most ten entries); -1 when it is full.
    int AddColumn(uint8_t Kind, int32_t Width);
    // Makes the columns of the table, then reads the rows again.
    void CreateColumns();
    const std::vector<TColumnEntry>& ColumnTable() const { return FColumnTable; }
    // The columns' current widths by kind into Widths: -1 when a column's kind
    // lies outside Widths, else 0.
    int GetColumnWidths(std::span<int32_t> Widths) const;
    // The mask of the column kinds shown.
    int ShownColumnMask() const;
    TViewStyle ViewStyle() const { return FViewStyle; }
    void SetViewStyle(TViewStyle Style);
    // The view that shows the rows in the current style.
    QAbstractItemView* CurrentView() const;
    // Both views (details, then the icon and list styles): an owner that
    // watches the keys of the list installs its event filter on both.
    std::array<QAbstractItemView*, 2> Views() const;
    uint8_t SortColumn() const { return FSortColumn; }
    bool SortDescending() const { return FSortDescending; }
    void SetSortColumn(uint8_t Kind);
    void SetSortDescending(bool Value);
    int SizeFormat() const;
    void SetSizeFormat(int Mode);

    // ---- drag and drop, pop-up menu
    uint8_t DragKind() const { return FDragKind; }
    void SetDragKind(uint8_t Kind);
    TDropMode DropMode() const { return FDropMode; }
    void SetDropMode(TDropMode Mode);
    bool Dragging() const { return FDragging; }
    int HoverRow() const { return FHoverRow; }
    TDropTextSource* DragSource() const { return FDragSource; }
    TDropTextFileTarget* DropTarget() const { return FDropTarget; }
    void SetPopupMenu(QMenu* Menu) { FPopupMenu = Menu; }
    TListIcons& Icons() { return FIcons; }
    const TFileListModel& Model() const { return *FModel; }

    TNotifyEvent OnScanDone;
    TItemActivateEvent OnItemActivate;
    TFolderChangeEvent OnFolderChange;
    TListDropEvent OnDrop;
    TColumnClickEvent OnColumnClick;

protected:
    TCustomFileListView(bool Remote, QWidget* Parent);

    bool Remote() const { return FModel->Remote(); }
    // Asks the scan thread for Directory again (rebuilding the rows).
    virtual void Rescan() = 0;
    // Shows the rows again in the order of the sort settings.
    virtual void Resort() { Rescan(); }
    // A double click (or Enter) on a folder row that leads to Path.
    virtual void OpenFolder(const QString& Path) = 0;
    // The icon of a file row.
    virtual int32_t FileIcon(const TScanItem& Item) = 0;
    virtual void DoListingError(const QString& Line);
    // Shows a scan result: listing errors first, then the rows in slices.
    void ShowScanResult(TScanResult& Result);
    // Abandons the fill in progress (a new request was made).
    void StopFill();
    // Drops the rows and any fill in progress.
    void ClearRows();
    void HookScanThread(TCustomScanThread& Thread);

    bool eventFilter(QObject* Watched, QEvent* Event) override;

    QString FDirectory;

private:
    void BuildViews();
    void ConfigureIconView(TViewStyle Style);
    void UseView(QAbstractItemView* View);
    // Gives View the rows and the shared selection, or takes them away.
    void ShowModelIn(QAbstractItemView* View, bool Show);
    void ApplyColumnWidths();
    void UpdateSortIndicator();
    void HeaderClicked(int Section);
    int32_t IconOf(const TScanItem& Item);
    void FillSlice();
    void Activate(int Index);
    QModelIndex IndexOf(int Row) const;
    std::vector<const TScanItem*> SelectedItems() const;
    void WatchSelection();

    // drag out, drop in (KU_FileListViewDnd.cpp)
    bool ViewportEvent(QAbstractItemView* View, QEvent* Event);
    bool MouseMove(QPoint Pos, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers);
    void RunDrag(const TWorkList& Rows);
    void HookDropTarget();
    void HoverAt(QPoint Point);
    void RestoreHoverRow();
    void Dropped(TDropEffect& Effect);

    TListIcons FIcons;
    TFileListModel* FModel = nullptr;
    QStackedLayout* FStack = nullptr;
    QTreeView* FTreeView = nullptr;
    QListView* FIconView = nullptr;
    QItemSelectionModel* FSelection = nullptr;
    mutable std::optional<TSelectionSummary> FSummary; // none: to be counted again
    QPointer<QMenu> FPopupMenu;

    std::vector<TColumnEntry> FColumnTable;
    TViewStyle FViewStyle = vsReport;
    uint8_t FSortColumn = ckName;
    bool FSortDescending = false;

    // The scan thread, which also frees the rows the list no longer shows.
    TCustomScanThread* FScanThread = nullptr;
    // The result being shown.
    QStringList FPendingErrors;
    qsizetype FErrorPos = 0;
    size_t FSliceSize = 0;
    QTimer FFillTimer;

    uint8_t FDragKind = lkNone;
    TDropTextSource* FDragSource = nullptr;
    bool FMouseDown = false;
    bool FPressOnRow = false;
    QPoint FDownPoint;
    bool FDragging = false;

    TDropMode FDropMode = 0;
    TDropTextFileTarget* FDropTarget = nullptr;
    int FHoverRow = -1;
    bool FHoverRowWasSelected = false;
};

// The local file list. Folders are named without a trailing "/" (the root
// is "/"); hidden entries are not shown.
class TFileListView : public TCustomFileListView
{
public:
    explicit TFileListView(QWidget* Parent = nullptr);
    ~TFileListView() override;

    // When the (cleaned) folder differs from Directory: stores it, raises
    // OnFolderChange and reads it.
    void SetDirectory(const QString& Folder) override;

protected:
    void Rescan() override;
    void OpenFolder(const QString& Path) override;
    int32_t FileIcon(const TScanItem& Item) override;

private:
    TReleasedThread<TDirScan> FScan;
};

// The remote file list. Folders always end with "/".
class TVirtualFileListView : public TCustomFileListView
{
public:
    using TGetListingEvent =
        std::function<void(TObject* Sender, const QString& Folder, std::optional<QByteArray>& Listing)>;
    using TListingErrorEvent = std::function<void(TObject* Sender, const QString& Line)>;

    explicit TVirtualFileListView(QWidget* Parent = nullptr, TMonotonicClock Clock = MonotonicMilliseconds);
    ~TVirtualFileListView() override;

    // Appends "/" when missing; when that differs from Directory, asks the
    // scan thread for it (through the cache rules) and, when a listing of it
    // could be had, stores it. Raises no event.
    void SetDirectory(const QString& Folder) override;
    // A listing of Folder received from the server: shown (and cached when
    // the cache is on); Folder becomes the Directory.
    void SetListing(const QString& Folder, const QByteArray& Listing);
    bool IsCached(const QString& Folder) const;
    void SetCacheEnabled(bool Value);
    void SetCacheTimeout(int32_t Seconds); // 0 also switches the cache off
    bool CacheEnabled() const;
    int32_t CacheTimeout() const;
    // The row's record; a zeroed one outside the rows.
    TScanItem GetItemInfo(int Index) const;
    // Drops the rows, the folder, the cache and any scan in progress.
    void Clear();

    // Asked for a listing of Folder when the cache cannot serve it; leaving
    // Listing empty means there is none (the view stays as it was).
    TGetListingEvent OnGetListing;
    // A listing line that could not be read, in line order.
    TListingErrorEvent OnListingError;

protected:
    void Rescan() override;
    // Sorts the listing the rows came from, however old it is.
    void Resort() override;
    void OpenFolder(const QString& Path) override;
    int32_t FileIcon(const TScanItem& Item) override;
    void DoListingError(const QString& Line) override;

private:
    void Request(const QString& Folder);

    TReleasedThread<TVirtualDirScan> FScan;
};
