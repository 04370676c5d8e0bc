/*
 * Fills a combo box with mounted volumes and keeps its items in step with a parallel list of
 * cleaned mount points, the selected index and the selected mount point. The volumes come from a
 * replaceable source; the standard one filters and sorts what the system reports. The list is
 * built late, at the first show or the first path set, and later changes of source, icons or font
 * rebuild it only once it exists. Selection made in code goes through Select, a user's pick
 * through UserPicked.
 */
#include "uDrvComboBox.h"

#include <QDir>
#include <QEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>

namespace {

// File systems of the kernel and the desktop that hold nothing to browse.
const QSet<QByteArray>& PseudoFileSystems()
{
    static const QSet<QByteArray> Types = {
        "autofs",      "binfmt_misc",   "bpf",       "cgroup",     "cgroup2",    "configfs",
        "debugfs",     "devpts",        "devtmpfs",  "efivarfs",   "fusectl",    "fuse.gvfsd-fuse",
        "fuse.portal", "fuse.snapfuse", "hugetlbfs", "mqueue",     "nsfs",       "overlay",
        "proc",        "pstore",        "ramfs",     "rpc_pipefs", "securityfs", "selinuxfs",
        "squashfs",    "sysfs",         "tmpfs",     "tracefs"};
    return Types;
}

QString ShownName(const QStorageInfo& Info)
{
    const QString Label = Info.name();
    return Label.isEmpty() ? Info.rootPath() : QStringLiteral("%1 (%2)").arg(Label, Info.rootPath());
}

} // namespace

bool IsUserVolume(const QString& RootPath, const QByteArray& Device, const QByteArray& FileSystemType)
{
    // This test comes before the file system test, so a root that is itself an "overlay" mount, as
    // in a container, is still listed.
    if (RootPath == QLatin1String("/"))
        return true;
    if (Device.startsWith("/dev/loop"))
        return false;
    if (RootPath == QLatin1String("/snap") || RootPath.startsWith(QLatin1String("/snap/")) ||
        RootPath.startsWith(QLatin1String("/var/lib/snapd/")))
        return false;
    return !PseudoFileSystems().contains(FileSystemType);
}

int LongestRootOf(const QStringList& Roots, const QString& Path)
{
    int Best = -1;
    for (int I = 0; I < Roots.size(); ++I) {
        const QString& Root = Roots[I];
        // The added "/" keeps "/media/ab" from matching the root "/media/a". The root "/" already
        // ends with one and would otherwise become "//".
        const QString Prefix = Root.endsWith(QLatin1Char('/')) ? Root : Root + QLatin1Char('/');
        const bool Holds = Path == Root || Path.startsWith(Prefix);
        if (Holds && (Best < 0 || Root.size() > Roots[Best].size()))
            Best = I;
    }
    return Best;
}

QList<TVolume> TStorageVolumeSource::Volumes() const
{
    QList<TVolume> Result;
    for (const QStorageInfo& Info : QStorageInfo::mountedVolumes()) {
        // Bind mounts of single files (containers mount /etc/hosts so) are
        // not volumes.
        if (!Info.isValid() || !QFileInfo(Info.rootPath()).isDir() ||
            !IsUserVolume(Info.rootPath(), Info.device(), Info.fileSystemType()))
            continue;
        Result.append({Info.rootPath(), ShownName(Info)});
    }
    // "/" is a prefix of every absolute path and so sorts first, which makes it the volume a
    // rebuild falls back to at index 0.
    std::sort(Result.begin(), Result.end(),
              [](const TVolume& A, const TVolume& B) { return A.RootPath < B.RootPath; });
    return Result;
}

// --------------------------------------------------------------- TDrvComboBox

TDrvComboBox::TDrvComboBox(QWidget* AParent, std::unique_ptr<TVolumeSource> Source) : QComboBox(AParent)
{
    SetVolumeSource(std::move(Source));
    setIconSize(QSize(16, 16));
    // activated is raised only by the user, never by a change made in code.
    connect(this, &QComboBox::activated, this, [this](int Index) { UserPicked(Index); });
}

void TDrvComboBox::SetVolumeSource(std::unique_ptr<TVolumeSource> Source)
{
    FSource = Source ? std::move(Source) : std::make_unique<TStorageVolumeSource>();
    // The flag is still false when the constructor calls this, so the virtual BuildDriveList does
    // not run before a derived class is complete.
    if (FListBuilt)
        BuildDriveList();
}

void TDrvComboBox::SetDrive(const QString& Value)
{
    // The stored roots went through cleanPath too, so "/media/usb/" finds "/media/usb".
    const QString Root = QDir::cleanPath(Value);
    if (Root != FDrive) {
        const int Index = FRoots.indexOf(Root);
        if (Index >= 0)
            Select(Index);
    } else if (!FRoots.isEmpty()) {
        // Two volumes can share a mount point. Going by the index keeps the second one selected,
        // where a search would jump to the first.
        Select(std::clamp(FSelectedIndex, 0, int(FRoots.size()) - 1));
    }
}

QString TDrvComboBox::Path() const
{
    const int Index = currentIndex();
    if (Index < 0 || Index >= FRoots.size())
        return QString();
    const QString& Root = FRoots[Index];
    return Root.endsWith(QLatin1Char('/')) ? Root : Root + QLatin1Char('/');
}

void TDrvComboBox::SetPath(const QString& Value)
{
    if (Value.isEmpty())
        return;
    // The roots must be there before the search, which would otherwise find nothing in an empty
    // list.
    if (!FListBuilt)
        BuildDriveList();
    const int Index = LongestRootOf(FRoots, QDir::cleanPath(Value));
    if (Index >= 0)
        SetDrive(FRoots[Index]);
}

void TDrvComboBox::SetShowIcons(bool Value)
{
    FShowIcons = Value;
    if (FListBuilt)
        BuildDriveList();
}

void TDrvComboBox::BuildDriveList()
{
    const QString OldDrive = FDrive;
    const QList<TVolume> Volumes = FSource->Volumes();
    const QIcon Icon = FShowIcons ? QFileIconProvider().icon(QFileIconProvider::Drive) : QIcon();
    clear();
    FRoots.clear();
    // Items and roots are appended in pairs, because an item's index is used directly as an index
    // into FRoots.
    for (const TVolume& Volume : Volumes) {
        addItem(Icon, Volume.DisplayName);
        FRoots.append(QDir::cleanPath(Volume.RootPath));
    }
    FListBuilt = true;
    Select(RebuiltSelection(OldDrive));
}

// Tries the same mount point first, then the longest root that holds it, then index 0: when
// "/media/ann/USB" is gone and "/" and "/home" remain, "/" is chosen. Without an old drive the
// kept index is used if it still fits. An empty list gives -1.
int TDrvComboBox::RebuiltSelection(const QString& OldDrive) const
{
    if (FRoots.isEmpty())
        return -1;
    if (OldDrive.isEmpty())
        return FSelectedIndex >= 0 && FSelectedIndex < FRoots.size() ? FSelectedIndex : 0;
    const int Same = FRoots.indexOf(OldDrive);
    if (Same >= 0)
        return Same;
    return std::max(LongestRootOf(FRoots, OldDrive), 0);
}

// Index must be -1 or a valid index into FRoots, so the roots have to be filled before this is
// called.
void TDrvComboBox::Select(int Index)
{
    FSelectedIndex = Index;
    FDrive = Index >= 0 ? FRoots[Index] : QString();
    setCurrentIndex(Index);
}

// The combo box has already moved to the item, so only the fields follow. Picking the current item
// again raises OnChange too.
void TDrvComboBox::UserPicked(int Index)
{
    if (Index >= 0 && Index < FRoots.size()) {
        FSelectedIndex = Index;
        FDrive = FRoots[Index];
    }
    if (OnChange)
        OnChange(this);
}

void TDrvComboBox::showEvent(QShowEvent* Event)
{
    if (!FListBuilt)
        BuildDriveList();
    QComboBox::showEvent(Event);
}

void TDrvComboBox::changeEvent(QEvent* Event)
{
    // The rebuild reads the volumes again as well, so a font change can also move the selection
    // when a volume went away.
    if (Event->type() == QEvent::FontChange && FListBuilt)
        BuildDriveList();
    QComboBox::changeEvent(Event);
}
