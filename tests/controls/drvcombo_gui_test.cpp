// The drive picker with a fake volume source: the items and their mount
// points in step, Path by the longest mount point, no OnChange from code and
// one from a user's pick, rebuilds that keep the selection by identity, and
// the filter of the real volume source.
#include "controls/uDrvComboBox.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A volume source whose volumes the test changes between builds.
class TFakeVolumes : public TVolumeSource
{
public:
    // Keeps a pointer to the test's list, not a copy, so a change to the list shows at the next
    // call of Volumes(). The list has to outlive this object.
    explicit TFakeVolumes(QList<TVolume>* AList) : FList(AList) {}
    QList<TVolume> Volumes() const override { return *FList; }

private:
    QList<TVolume>* FList;
};

class DrvComboTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Counts the calls, so a test can tell a user's pick from a change made by code, which
        // must leave Changes at 0.
        Combo.OnChange = [this](TObject* Sender) {
            EXPECT_EQ(Sender, &Combo);
            ++Changes;
        };
    }

    // Declared before Combo, whose source takes its address, and therefore also destroyed after
    // it.
    QList<TVolume> List = {
        {"/", "Root"}, {"/home", "home (/home)"}, {"/media/ann/USB", "USB (/media/ann/USB)"}};
    TDrvComboBox Combo{nullptr, std::make_unique<TFakeVolumes>(&List)};
    int Changes = 0;
};

TEST_F(DrvComboTest, ShowingBuildsOneItemPerVolumeInStep)
{
    // Constructing the box does not read the volumes yet; showing it does.
    EXPECT_FALSE(Combo.ListBuilt());
    Combo.show();
    ASSERT_TRUE(Combo.ListBuilt());
    ASSERT_EQ(Combo.count(), 3);
    EXPECT_EQ(Combo.Roots(), QStringList({"/", "/home", "/media/ann/USB"}));
    EXPECT_EQ(Combo.itemText(2), "USB (/media/ann/USB)");
    EXPECT_EQ(Combo.currentIndex(), 0);
    EXPECT_EQ(Combo.Drive(), "/");
    EXPECT_EQ(Combo.Path(), "/");
    EXPECT_EQ(Changes, 0);
}

TEST_F(DrvComboTest, PathSelectsTheLongestMountPointWithoutOnChange)
{
    struct Case
    {
        QString Path;
        QString Drive;
    };
    // A mount point counts only as whole folder names, so /homework/x belongs to "/" and not to
    // /home. Dots are resolved first: three steps up from /media/ann/USB reach the root, and
    // home/x then leads to /home.
    const Case Cases[] = {
        {"/home/ann/docs", "/home"}, {"/media/ann/USB", "/media/ann/USB"},
        {"/homework/x", "/"},        {"/media/ann/USB/../../../home/x", "/home"},
        {"/media/ann/USB2/a", "/"},  {"/media/ann/USB/", "/media/ann/USB"},
    };
    for (const Case& C : Cases) {
        Combo.SetPath(C.Path);
        EXPECT_EQ(Combo.Drive(), C.Drive) << C.Path.toStdString();
        EXPECT_EQ(Combo.Roots().value(Combo.currentIndex()), C.Drive);
    }
    EXPECT_TRUE(Combo.ListBuilt()) << "the first Path builds the list";
    // The path comes back as it was set, with its closing slash, although Drive has none.
    EXPECT_EQ(Combo.Path(), "/media/ann/USB/");
    EXPECT_EQ(Changes, 0);
}

TEST_F(DrvComboTest, PathOutsideEveryVolumeOrEmptyKeepsTheSelection)
{
    // There is no "/" here, so /etc/passwd lies on no volume. The list is replaced before the
    // first SetPath, which is what builds the items.
    List = {{"/home", "home"}, {"/srv", "srv"}};
    Combo.SetPath("/srv/ftp");
    Combo.SetPath("/etc/passwd");
    EXPECT_EQ(Combo.Drive(), "/srv");
    Combo.SetPath("");
    EXPECT_EQ(Combo.Drive(), "/srv");
    Combo.SetDrive("/nowhere");
    EXPECT_EQ(Combo.Drive(), "/srv");
    EXPECT_EQ(Combo.currentIndex(), 1);
    EXPECT_EQ(Changes, 0);
}

TEST_F(DrvComboTest, SettingTheCurrentDriveAgainRestoresItsItem)
{
    Combo.SetPath("/home");
    Combo.setCurrentIndex(0); // the items moved without a pick
    // The drive is already /home, written here with a slash, yet its item must be selected again.
    // Returning early because the drive is unchanged would leave item 0 showing.
    Combo.SetDrive("/home/");
    EXPECT_EQ(Combo.currentIndex(), 1);
    EXPECT_EQ(Changes, 0);
}

TEST_F(DrvComboTest, AUserPickRaisesOnChangeOnce)
{
    Combo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Combo));
    // A key press takes the user's way through the box, unlike setCurrentIndex, and moves from
    // item 0 to item 1.
    QTest::keyClick(&Combo, Qt::Key_Down);
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Combo.SelectedIndex(), 1);
    EXPECT_EQ(Combo.Drive(), "/home");
    // A pick sets the path to the drive's own folder, with a slash at the end.
    EXPECT_EQ(Combo.Path(), "/home/");
}

TEST_F(DrvComboTest, RebuildKeepsTheSelectedVolumeByIdentity)
{
    Combo.SetPath("/media/ann/USB/photos");
    // The new first entry moves the USB volume from index 2 to 3, so keeping the old index would
    // select the wrong one.
    List.prepend({"/boot", "boot"});
    Combo.BuildDriveList();
    EXPECT_EQ(Combo.Drive(), "/media/ann/USB");
    EXPECT_EQ(Combo.Roots().value(Combo.currentIndex()), "/media/ann/USB");

    // The stick is pulled: the volume that now holds its mount point.
    List.removeLast();
    Combo.BuildDriveList();
    EXPECT_EQ(Combo.Drive(), "/");
    EXPECT_EQ(Combo.Path(), "/");

    // The selected "/" is gone and no remaining volume holds it, so the first item is taken.
    List = {{"/srv", "srv"}};
    Combo.BuildDriveList();
    EXPECT_EQ(Combo.Drive(), "/srv");

    List.clear();
    Combo.BuildDriveList();
    EXPECT_EQ(Combo.count(), 0);
    EXPECT_EQ(Combo.currentIndex(), -1);
    EXPECT_EQ(Combo.Drive(), "");
    EXPECT_EQ(Combo.Path(), "");
    // With no volumes there is nothing to match, and the path stays empty.
    Combo.SetPath("/srv/x");
    Combo.SetDrive("");
    EXPECT_EQ(Combo.Path(), "");
    EXPECT_EQ(Changes, 0);
}

TEST_F(DrvComboTest, FontChangeRebuildsItemsAndRootsTogether)
{
    Combo.SetPath("/home/ann");
    // The items still show the old list here. Four entries after the font change prove that it
    // caused a rebuild.
    List = {{"/", "Root"}, {"/data", "data"}, {"/home", "home"}, {"/mnt/backup", "backup"}};
    QFont Font = Combo.font();
    // The size has to differ, as setting an equal font would change nothing.
    Font.setPointSize(Font.pointSize() + 3);
    Combo.setFont(Font);
    ASSERT_EQ(Combo.count(), 4);
    ASSERT_EQ(Combo.Roots().size(), 4);
    for (int I = 0; I < 4; ++I)
        EXPECT_EQ(Combo.itemText(I), List[I].DisplayName);
    EXPECT_EQ(Combo.Drive(), "/home");
    // /home moved from index 1 to 2 and the selection moved with it.
    EXPECT_EQ(Combo.currentIndex(), 2);
}

TEST_F(DrvComboTest, IconsFollowShowIcons)
{
    Combo.show();
    EXPECT_FALSE(Combo.itemIcon(0).isNull());
    // Takes effect at once on the existing list, without losing items.
    Combo.SetShowIcons(false);
    EXPECT_TRUE(Combo.itemIcon(0).isNull());
    EXPECT_EQ(Combo.count(), 3);
}

TEST(DrvComboVolumes, OnlyVolumesAUserBrowsesAreListed)
{
    struct Case
    {
        const char* Root;
        const char* Device;
        const char* Type;
        bool Expected;
    };
    // The root is listed whatever its type, while an overlay elsewhere is not. A network share
    // counts without a /dev device. The snapd hostfs row has an ordinary disk and ext4, so its
    // path alone rules it out.
    const Case Cases[] = {
        {"/", "overlay", "overlay", true},
        {"/", "/dev/sda2", "ext4", true},
        {"/home", "/dev/sda3", "ext4", true},
        {"/media/ann/USB", "/dev/sdb1", "vfat", true},
        {"/mnt/share", "//server/share", "cifs", true},
        {"/proc", "proc", "proc", false},
        {"/sys", "sysfs", "sysfs", false},
        {"/dev/shm", "tmpfs", "tmpfs", false},
        {"/run/user/1000", "tmpfs", "tmpfs", false},
        {"/sys/fs/cgroup", "cgroup2", "cgroup2", false},
        {"/var/lib/docker/overlay2/x/merged", "overlay", "overlay", false},
        {"/mnt/iso", "/dev/loop3", "iso9660", false},
        {"/snap/core22/1122", "/dev/loop7", "squashfs", false},
        {"/snap/firefox/1", "snapfuse", "fuse.snapfuse", false},
        {"/var/lib/snapd/hostfs", "/dev/sda2", "ext4", false},
        {"/run/user/1000/gvfs", "gvfsd-fuse", "fuse.gvfsd-fuse", false},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(IsUserVolume(C.Root, C.Device, C.Type), C.Expected) << C.Root << " " << C.Type;
}

TEST(DrvComboVolumes, ThisComputerListsItsRootFirst)
{
    // Reads the mounts of the machine running the test, so only what holds on any such machine is
    // checked.
    const QList<TVolume> Volumes = TStorageVolumeSource().Volumes();
    ASSERT_FALSE(Volumes.isEmpty());
    EXPECT_EQ(Volumes.first().RootPath, "/");
    for (const TVolume& V : Volumes)
        EXPECT_FALSE(V.DisplayName.isEmpty());
}

TEST(DrvComboVolumes, LongestRootNeedsAWholeFolderName)
{
    const QStringList Roots = {"/", "/media", "/media/ann"};
    // The result is an index into Roots, or -1 when no root holds the path, as for a relative path
    // or an empty list.
    EXPECT_EQ(LongestRootOf(Roots, "/media/ann/x"), 2);
    EXPECT_EQ(LongestRootOf(Roots, "/media/anna"), 1);
    EXPECT_EQ(LongestRootOf(Roots, "/mediaX"), 0);
    EXPECT_EQ(LongestRootOf(Roots, "relative/path"), -1);
    EXPECT_EQ(LongestRootOf({}, "/"), -1);
}

} // namespace
