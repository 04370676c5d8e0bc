#include "KU_SyncCompare.h"

#include "ui/rules/KU_SelectionText.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

const QColor Green(0, 128, 0);
const QColor Blue(0, 0, 255);
const QColor Red(255, 0, 0);
const QColor Purple(128, 0, 128);
const QColor Navy(0, 0, 128);
const QColor Silver(192, 192, 192);

// Seconds a packed file date is exact to.
constexpr int64_t PackedDateStep = 2;

// One pass: the entries of one side looked up on the other.
struct TPass
{
    std::span<const TScanItem> Source;
    std::span<const TScanItem> Target;
    uint32_t PassFlag;
};

QString MatchKey(const QString& Name, bool NoCase)
{
    return NoCase ? Name.toLower() : Name;
}

// The first entry of each name that a source may match: links and the ".."
// row match nothing. A file may match a folder of the same name.
QHash<QString, const TScanItem*> IndexTargets(std::span<const TScanItem> Target, bool NoCase)
{
    QHash<QString, const TScanItem*> Index;
    Index.reserve(static_cast<qsizetype>(Target.size()));
    for (const TScanItem& Item : Target)
        if (!(Item.IsLink && Item.IsDir) && !IsParentRow(Item)) {
            const QString Key = MatchKey(Item.Name, NoCase);
            if (!Index.contains(Key))
                Index.insert(Key, &Item);
        }
    return Index;
}

bool IsSource(const TScanItem& Item, const TSyncOptions& Options)
{
    return !Item.IsLink && !IsParentRow(Item) && (!Item.IsDir || Options.IncludeDirs);
}

// Sizes say nothing of a text file: its two forms differ in their line ends.
bool SizesCompare(const TScanItem& Source, const TScanItem& Target, const TSyncOptions& Options)
{
    return Options.CompareSize && Source.Size >= 0 && Target.Size >= 0 &&
           !(Options.IsText && Options.IsText(Source.Name));
}

// The seconds a row's date stands for: a listed date its whole minute or
// day, a packed one the two seconds it was rounded down to. False for a
// packed value that is no date.
bool DateSpan(const TScanItem& Item, int64_t& Start, int64_t& Length)
{
    TDateTime Date = 0;
    if (!TryFileDateToDateTime(static_cast<int32_t>(Item.FileDate), Date))
        return false;
    Start = std::llround(Date * SecsPerDay);
    Length = std::max<int64_t>(Item.DateStep, PackedDateStep);
    return true;
}

// -1 when the source's date is before the target's, 1 after, 0 when the two
// spans meet: a local time inside the minute (or day) a listing gives is
// that date, since the listing cannot tell them apart.
int DateOrder(const TScanItem& Source, const TScanItem& Target)
{
    int64_t SourceStart = 0, SourceLength = 0, TargetStart = 0, TargetLength = 0;
    if (!DateSpan(Source, SourceStart, SourceLength) || !DateSpan(Target, TargetStart, TargetLength))
        return Source.FileDate < Target.FileDate ? -1 : Source.FileDate > Target.FileDate ? 1 : 0;
    if (SourceStart < TargetStart + TargetLength && TargetStart < SourceStart + SourceLength)
        return 0;
    return SourceStart < TargetStart ? -1 : 1;
}

// What differs between a source entry and its target. A folder on the
// target side is not compared; unknown sizes and missing dates neither.
uint32_t CompareEntries(const TScanItem& Source, const TScanItem* Target, const TSyncOptions& Options)
{
    if (!Target)
        return ssMissing;
    if (Target->IsDir)
        return 0;
    uint32_t Status = 0;
    if (SizesCompare(Source, *Target, Options)) {
        if (Source.Size < Target->Size)
            Status |= ssSizeDiffers | ssSourceSmaller;
        else if (Source.Size > Target->Size)
            Status |= ssSizeDiffers | ssSourceBigger;
    }
    if (Options.CompareDate && Source.FileDate != 0 && Target->FileDate != 0) {
        const int Order = DateOrder(Source, *Target);
        if (Order < 0)
            Status |= ssDateDiffers | ssSourceOlder;
        else if (Order > 0)
            Status |= ssDateDiffers | ssSourceNewer;
    }
    return Status;
}

// In a both-ways comparison the download pass only takes what is newer on
// the server, or missing here: an entry only the server has is downloaded.
uint32_t SkipUnlessNewer(uint32_t Status)
{
    if (Status == 0 || Status == ssMissing || (Status & (ssBadName | ssSourceNewer)))
        return Status;
    return Status | ssSkipped;
}

int32_t ActionOf(const TSyncRow& Row)
{
    if (Row.Status == 0 || (Row.Status & ssBadName))
        return siNoTransfer;
    if (Row.BothWays() && (Row.Status & (ssSourceOlder | ssSkipped)))
        return siNoTransfer;
    return Row.UploadPass() ? siUpload : siDownload;
}

void RunPass(const TPass& Pass, uint32_t Mode, const TSyncOptions& Options, std::vector<TSyncRow>& Rows)
{
    const QHash<QString, const TScanItem*> Targets = IndexTargets(Pass.Target, Options.NoCase);
    const bool BothWaysDownload = Mode == sfBothWays && Pass.PassFlag == sfDownloadPass;
    for (const TScanItem& Source : Pass.Source) {
        if (!IsSource(Source, Options))
            continue;
        TSyncRow Row;
        Row.Item = Source;
        Row.IsFile = Source.IsDir ? siFolder : siFile;
        Row.Flags = Mode | Pass.PassFlag;
        const TScanItem* Target = Targets.value(MatchKey(Source.Name, Options.NoCase));
        Row.TargetName = Target ? Target->Name : Source.Name;
        Row.Status = IsTransferableName(Source.Name) ? CompareEntries(Source, Target, Options) : ssBadName;
        if (BothWaysDownload)
            Row.Status = SkipUnlessNewer(Row.Status);
        Row.Action = ActionOf(Row);
        Rows.push_back(std::move(Row));
    }
}

QString DateText(const TSyncRow& Row)
{
    if (!(Row.Status & ssDateDiffers))
        return {};
    if (!Row.BothWays())
        return QStringLiteral("Date Different");
    if (Row.Status & ssSourceOlder)
        return QStringLiteral("Don't transfer, source older");
    return (Row.Status & ssSourceNewer) ? QStringLiteral("Date Newer") : QString();
}

// A folder's remote path ends with "/", which is what marks it as a folder.
} // namespace

std::vector<TSyncRow> CompareFolders(std::span<const TScanItem> Local, std::span<const TScanItem> Remote,
                                     int Direction, const TSyncOptions& Options)
{
    std::vector<TSyncRow> Rows;
    const TPass Upload{Local, Remote, sfUploadPass};
    const TPass Download{Remote, Local, sfDownloadPass};
    switch (Direction) {
    case sdUpload:
        RunPass(Upload, sdUpload, Options, Rows);
        break;
    case sdDownload:
        RunPass(Download, sdDownload, Options, Rows);
        break;
    case sdBoth:
        RunPass(Upload, sfBothWays, Options, Rows);
        RunPass(Download, sfBothWays, Options, Rows);
        break;
    default:
        break;
    }
    return Rows;
}

bool IsTransferableName(const QString& Name)
{
    static const QString Refused = QStringLiteral("/\\\r\n");
    if (Name.isEmpty() || Name == u"." || Name == QStringView(ParentRowName))
        return false;
    for (const QChar C : Name)
        if (C.isNull() || Refused.contains(C))
            return false;
    return true;
}

QString SyncStatusText(const TSyncRow& Row)
{
    const uint32_t Status = Row.Status;
    if (Status == 0)
        return QStringLiteral("OK, don't transfer");
    if (Status & ssBadName)
        return QStringLiteral("Name cannot be transferred");
    if (Status & ssSkipped)
        return QStringLiteral("Skipped");
    if (Status == ssMissing)
        return Row.IsFile == siFile ? QStringLiteral("File Missing") : QStringLiteral("Directory Missing");
    const QString Date = DateText(Row);
    const bool SourceOlderBothWays = Row.BothWays() && (Status & ssSourceOlder);
    if (!(Status & ssSizeDiffers) || SourceOlderBothWays)
        return Date;
    return Date.isEmpty() ? QStringLiteral("Size Different") : QStringLiteral("Size Different and ") + Date;
}

QColor SyncStatusColor(uint32_t Status)
{
    if (Status == 0 || (Status & ssSkipped))
        return Green;
    if (Status == ssMissing)
        return Blue;
    if ((Status & ssSizeDiffers) && (Status & ssDateDiffers))
        return Red;
    if (Status & ssSizeDiffers)
        return Purple;
    if (Status & ssDateDiffers)
        return Red;
    return {};
}

// The source side and the Info text carry the status colour, the target side
// of a transfer is grey; what a both-ways comparison will not send because
// the source is older is navy.
QColor SyncCellColor(const TSyncRow& Row, int Column)
{
    if (Column == scAction)
        return {};
    if (Row.Status == 0)
        return Green;
    if (Row.BothWays()) {
        if (Row.Status & ssSourceOlder)
            return Navy;
        const bool Grey = Column == scLocal ? !Row.UploadPass() && !(Row.Status & ssSkipped)
                                            : Column == scRemote && Row.UploadPass();
        return Grey ? Silver : SyncStatusColor(Row.Status);
    }
    const int TargetColumn = Row.UploadPass() ? scRemote : scLocal;
    return Column == TargetColumn ? Silver : SyncStatusColor(Row.Status);
}

TSyncWork BuildTransferLists(const std::vector<TSyncRow>& Rows, const QString& LocalFolder,
                             const QString& RemoteFolder)
{
    TSyncWork Work;
    for (const TSyncRow& Row : Rows) {
        if (Row.Status == 0)
            continue;
        if (Row.Action == siUpload)
            Work.Upload.push_back(WorkItemOf(LocalFolder, Row.Item, false));
        else if (Row.Action == siDownload)
            Work.Download.push_back(WorkItemOf(RemoteFolder, Row.Item, true));
    }
    return Work;
}
