// The shared records and code tables: the values other units and the store
// files rely on.
#include "engine/KU_Types.h"

#include <gtest/gtest.h>

namespace {

TEST(TransferFlags, HoldTheElementsAtBitValues2To8)
{
    EXPECT_EQ((TTransferFlags{tfDownload}.Bits()), 2);
    EXPECT_EQ((TTransferFlags{tfUpload}.Bits()), 4);
    EXPECT_EQ((TTransferFlags{tfDownload, tfMove}.Bits()), 10);
    EXPECT_EQ((TTransferFlags{tfUpload, tfMove}.Bits()), 12);
    const TTransferFlags MovingDownload = TTransferFlags::FromBits(10);
    EXPECT_TRUE(MovingDownload.Contains(tfDownload));
    EXPECT_TRUE(MovingDownload.Contains(tfMove));
    EXPECT_FALSE(MovingDownload.Contains(tfUpload));
    EXPECT_EQ(TTransferFlags::FromBits(0xFF).Bits(), 14); // bit value 1 and the high bits are never set
    TTransferFlags Flags;
    EXPECT_TRUE(Flags.Empty());
    Flags.Include(tfUpload);
    Flags.Include(tfMove);
    Flags.Exclude(tfMove);
    EXPECT_EQ(Flags, TTransferFlags{tfUpload});
}

TEST(SharedCodes, KeepTheirNumbers)
{
    // These numbers are stored in queue files and passed between the threads.
    EXPECT_EQ(qsNew, 0);
    EXPECT_EQ(qsDownloaded, 3);
    EXPECT_EQ(qsExploring, 5);
    EXPECT_EQ(qsStopped, 8);
    EXPECT_EQ(qsRetryWait, 11);
    EXPECT_EQ(rmResume, 3);
    EXPECT_EQ(ttBinary, 2);
    EXPECT_EQ(tcExplore, 4);
    EXPECT_EQ(tcDownloadMove, tcDownload | 8);
    EXPECT_EQ(trExplored, 2);
    EXPECT_EQ(trSkipped, 10);
    EXPECT_EQ(trFailed, 12);
    EXPECT_EQ(StoreEndMarker, 0x5E17C392u);
}

TEST(SharedRecords, ANewItemIsZeroAndEmpty)
{
    const TItemInfo Item;
    EXPECT_EQ(Item.State, qsNew);
    EXPECT_TRUE(Item.Flags.Empty());
    EXPECT_EQ(Item.Thread, nullptr);
    EXPECT_EQ(Item.ListItem, nullptr);
    EXPECT_TRUE(Item.Children.empty());
    EXPECT_EQ(Item.Info.ReplaceMode, rmSkip);
    EXPECT_EQ(Item.Info.Size, 0);
    EXPECT_FALSE(Item.CutTransfer.Known());
    EXPECT_EQ(Item.CutTransfer.Size, 0);
    EXPECT_EQ(Item.CutTransfer.Date, 0.0);
    const TFtpSiteInfo Site;
    EXPECT_EQ(Site.Site.Id, 0);
    EXPECT_EQ(Site.LastConnected, 0.0);
}

} // namespace
