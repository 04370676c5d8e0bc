// The drive picker over the local file list. Linux has no drive letters, so
// it lists the mounted volumes a user browses (no pseudo, loop or snap
// mounts), each by its mount point. `Path` picks the volume with the longest
// mount point that holds the path. Setting `Path` or `Drive` in code never
// raises `OnChange`; a user's pick raises it once. GUI thread only.
#pragma once

#include "rtl/Classes.h"

#include <QByteArray>
#include <QComboBox>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// One mounted volume: its mount point ("/", "/media/ann/USB") and the name
// shown for it.
struct TVolume
{
    QString RootPath;
    QString DisplayName;
};

// Where the picker's volumes come from; tests hand in their own.
class TVolumeSource
{
public:
    virtual ~TVolumeSource() = default;
    virtual QList<TVolume> Volumes() const = 0;
};

// The mounted volumes of this computer (QStorageInfo), sorted by mount point.
class TStorageVolumeSource : public TVolumeSource
{
public:
    QList<TVolume> Volumes() const override;
};

// Whether a mount is one a user browses: the root file system always; not
// pseudo file systems, loop devices or snap packages.
bool IsUserVolume(const QString& RootPath, const QByteArray& Device, const QByteArray& FileSystemType);

// The index of the root that holds Path with the longest match, -1 for none.
// A root holds a path when they are equal or the path goes on with "/".
int LongestRootOf(const QStringList& Roots, const QString& Path);

class TDrvComboBox : public QComboBox, public TObject
{
public:
    // Without a source the picker lists this computer's volumes.
    explicit TDrvComboBox(QWidget* AParent = nullptr, std::unique_ptr<TVolumeSource> Source = nullptr);

    void SetVolumeSource(std::unique_ptr<TVolumeSource> Source);

    // The mount point of the selected volume, empty at first.
    QString Drive() const { return FDrive; }
    // Selects the first volume with that mount point; an unknown one changes
    // nothing; the current one re-selects SelectedIndex.
    void SetDrive(const QString& Value);
    // The selected volume's mount point with a trailing "/"; empty when
    // nothing is selected.
    QString Path() const;
    // Builds the list when it never was, then selects the volume that holds
    // the path (none: the selection stays). Empty: nothing.
    void SetPath(const QString& Value);

    bool ShowIcons() const { return FShowIcons; }
    void SetShowIcons(bool Value);

    // Item i is the volume mounted at Roots()[i].
    const QStringList& Roots() const { return FRoots; }
    int SelectedIndex() const { return FSelectedIndex; }
    bool ListBuilt() const { return FListBuilt; }

    // Reads the volumes again. The selected volume stays selected while it
    // is mounted; when it went away the volume that now holds its mount
    // point is selected, else the first.
    virtual void BuildDriveList();

    TNotifyEvent OnChange;

protected:
    void showEvent(QShowEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    void UserPicked(int Index);
    void Select(int Index);
    int RebuiltSelection(const QString& OldDrive) const;

    std::unique_ptr<TVolumeSource> FSource;
    QStringList FRoots;
    int FSelectedIndex = 0;
    QString FDrive;
    bool FListBuilt = false;
    bool FShowIcons = true;
};
