/*
 * Lets the user compare two folder listings and choose what to transfer. A click on a direction or
 * an option compares again and replaces the rows of CompareList; the first comparison waits until
 * the dialog is shown, because the caller sets the lists after construction. Either transfer
 * button turns the rows then on display into Uploads and Downloads before the dialog closes with
 * its result code. Once DisableTransfer has set FFrozen, the rows stay as they are.
 */
#include "ui/dialogs/KU_Synchronize.h"

#include "engine/KU_Consts.h"
#include "platform/Prompt.h"
#include "ui/dialogs/KU_SyncLV.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/rules/KU_SyncCompare.h"
#include "ui/widgets/KU_DialogParts.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int InitialWidth = 560;
constexpr int InitialHeight = 452;

// A list that was not set counts as an empty folder, so Compare needs no null checks.
std::span<const TScanItem> RowsOf(const TCustomFileListView* List)
{
    return List ? List->Rows() : std::span<const TScanItem>();
}

} // namespace

TfrmSync::TfrmSync(QWidget* Owner) : QDialog(Owner)
{
    setObjectName("frmSync");
    setWindowTitle(QString(AppFolderName) + " Synchronize Directory");
    auto* Top = new QHBoxLayout;
    Top->addWidget(BuildDirectionGroup(), 1);
    Top->addWidget(BuildOptionsGroup());

    auto* Panel2 = new QWidget(this);
    Panel2->setObjectName("Panel2");
    CompareList = new TSyncListView(Panel2);
    auto* PanelLayout = new QVBoxLayout(Panel2);
    PanelLayout->setContentsMargins(0, 0, 0, 0);
    PanelLayout->addWidget(CompareList);

    bQueue = NewButton(this, "bQueue", "Add To &Queue");
    bSync = NewButton(this, "bSync", "&Synchronize");
    bSync->setDefault(true);
    bCancel = NewButton(this, "bCancel", "Cancel");
    connect(bQueue, &QPushButton::clicked, this, [this] { Finish(SyncResultQueue); });
    connect(bSync, &QPushButton::clicked, this, [this] { Finish(SyncResultTransfer); });
    connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    for (QPushButton* Button : {bQueue, bSync, bCancel})
        Buttons->addWidget(Button);

    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Top);
    Layout->addWidget(Panel2, 1);
    Layout->addLayout(Buttons);
    resize(InitialWidth, InitialHeight);
    // Starts with upload. This needs the radio buttons from BuildDirectionGroup, and it does not
    // compare, as no lists are set yet.
    SetDirection(1);
}

QGroupBox* TfrmSync::BuildDirectionGroup()
{
    gbDirection = new QGroupBox("Synchronize Direction", this);
    gbDirection->setObjectName("gbDirection");
    rbUpload =
        NewRadio(gbDirection, "rbUpload", "Synchronize remote directory to match local directory (&Upload)");
    rbDownload = NewRadio(gbDirection, "rbDownload",
                          "Synchronize local directory to match remote directory (&Download)");
    rbBoth =
        NewRadio(gbDirection, "rbBoth", "Synchronize local and remote directories (Upload and D&ownload)");
    auto* Group = new QButtonGroup(gbDirection);
    auto* Layout = new QVBoxLayout(gbDirection);
    int Tag = 0;
    // The ids run 1, 2, 3 and reach SetDirection unchanged, so the order in the braces must follow
    // the values of Direction.
    for (QRadioButton* Button : {rbUpload, rbDownload, rbBoth}) {
        Group->addButton(Button, ++Tag);
        Layout->addWidget(Button);
    }
    // idClicked reports clicks, not calls of setChecked, so SetDirection can set the buttons
    // without starting another comparison.
    connect(Group, &QButtonGroup::idClicked, this, [this](int Value) {
        SetDirection(Value);
        Compare();
    });
    return gbDirection;
}

QGroupBox* TfrmSync::BuildOptionsGroup()
{
    gbOptions = new QGroupBox("Options", this);
    gbOptions->setObjectName("gbOptions");
    // The layout attaches itself to the box. NewOption reaches it through Box->layout(), so it
    // must exist before the first option is made.
    new QVBoxLayout(gbOptions);
    ckNoCase = NewOption(gbOptions, "ckNoCase", "Ignore &Case");
    ckIncludeDir = NewOption(gbOptions, "ckIncludeDir", "&Include Directories");
    ckFileSize = NewOption(gbOptions, "ckFileSize", "Compare File Si&ze");
    ckFileDate = NewOption(gbOptions, "ckFileDate", "Compare File D&ate");
    return gbOptions;
}

QCheckBox* TfrmSync::NewOption(QGroupBox* Box, const char* Name, const char* Text)
{
    QCheckBox* Check = NewCheck(Box, Name, Text);
    Check->setChecked(true);
    // clicked, unlike toggled, stays silent when code sets the box. Compare reads all four boxes,
    // so it must not run while they are still being made.
    connect(Check, &QCheckBox::clicked, this, [this] { Compare(); });
    Box->layout()->addWidget(Check);
    return Check;
}

TSyncOptions TfrmSync::Options() const
{
    TSyncOptions O;
    O.NoCase = ckNoCase->isChecked();
    O.IncludeDirs = ckIncludeDir->isChecked();
    O.CompareSize = ckFileSize->isChecked();
    O.CompareDate = ckFileDate->isChecked();
    O.IsText = IsTextFile;
    return O;
}

void TfrmSync::SetDirection(int Value)
{
    Direction = Value;
    rbUpload->setChecked(Value == sdUpload);
    rbDownload->setChecked(Value == sdDownload);
    rbBoth->setChecked(Value == sdBoth);
}

void TfrmSync::Compare()
{
    // Returning here keeps the rows of the last comparison; a dialog frozen before it was first
    // shown has none.
    if (FFrozen)
        return;
    CompareList->Model().SetRows(CompareFolders(RowsOf(LocalList), RowsOf(RemoteList), Direction, Options()));
}

void TfrmSync::BuildTransferLists()
{
    // The :: picks the free function, since the bare name means this method here. It works from
    // the rows on display and does not compare anew, so the user gets what the list showed. Both
    // results are replaced, so a second call does not add to the first.
    TSyncWork Work = ::BuildTransferLists(CompareList->Model().Rows(), LocalFolder, RemoteFolder);
    Uploads = std::move(Work.Upload);
    Downloads = std::move(Work.Download);
}

void TfrmSync::DisableTransfer()
{
    FFrozen = true;
    SetControlsEnabled(gbDirection, false, true);
    SetControlsEnabled(gbOptions, false, true);
    bQueue->setEnabled(false);
    bSync->setEnabled(false);
}

void TfrmSync::Finish(int Result)
{
    // Must come before done, which closes the dialog and lets the caller go on to read the lists.
    BuildTransferLists();
    done(Result);
}

void TfrmSync::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // A spontaneous event comes from the window system, for instance when a minimised window is
    // restored. The dialog then keeps its place and its rows.
    if (Event->spontaneous())
        return;
    CentreOnScreen(this);
    Compare();
}

void TfrmSync::reject()
{
    // QDialog's own reject would end with 0, not with the Cancel result callers expect.
    done(IDCANCEL);
}
