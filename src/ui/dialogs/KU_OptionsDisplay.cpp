// The options dialog's Display page: the kinds of log line with their texts,
// colours and font and a preview, and the fonts and colours of the three
// queue views with a sample list.
#include "ui/dialogs/KU_Options.h"

#include "controls/KxColors.h"
#include "controls/KxRichEd.h"
#include "controls/uReportView.h"
#include "ui/widgets/ModalRunner.h"
#include "ui/widgets/KU_DialogParts.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// The colours keep blue in the high byte and red in the low one, so 0x0000FF is red and 0xFF0000
// is blue.
struct TNamedColor
{
    const char* Name;
    TColor Color;
};

// The colour box's list.
const TNamedColor StandardColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};

QIcon Swatch(TColor Color)
{
    QPixmap Pixmap(16, 12);
    Pixmap.fill(ColorToQColor(Color));
    // The temporary painter ends with this statement, as it must before the icon is made from the
    // pixmap.
    QPainter(&Pixmap).drawRect(0, 0, 15, 11);
    return QIcon(Pixmap);
}

void AddColorItem(QComboBox* Box, int Index, const QString& Name, TColor Color)
{
    // The cast to uint32_t comes before the widening, so a colour with its top bit set is stored
    // as a positive number; ItemColor undoes both steps.
    Box->insertItem(Index, Swatch(Color), Name, QVariant::fromValue<qint64>(static_cast<uint32_t>(Color)));
}

TColor ItemColor(const QComboBox* Box, int Index)
{
    return static_cast<TColor>(static_cast<uint32_t>(Box->itemData(Index).toLongLong()));
}

// Changes Color in place and returns true only when the dialog was accepted. On cancel Color keeps
// its value, so callers can pass a setting itself.
bool PickColor(QWidget* Owner, TColor& Color)
{
    QColorDialog Dialog(ColorToQColor(Color), Owner);
    Dialog.setObjectName("dlgColor");
    if (RunModal(Dialog) != QDialog::Accepted)
        return false;
    Color = QColorToColor(Dialog.currentColor());
    return true;
}

// The tab parts the kind text from the message in a log line and is hidden from the user.
// StoreDisplaySettings appends it again, so "Info" plus a tab is edited as "Info" and stored with
// the tab.
std::string WithoutFirstTab(std::string Text)
{
    const size_t Tab = Text.find('\t');
    if (Tab != std::string::npos)
        Text.erase(Tab, 1);
    return Text;
}

// RenderLogPreview indexes these by log type, so there must be LogTypeCount of them, in the order
// of the type constants.
const char* const PreviewMessages[] = {"Connecting...", "USER anonymous", "220 Welcome to FTP server",
                                       "530 Login or password incorrect!", "Upload failed"};

} // namespace

QWidget* TfrmOptions::BuildDisplayPage()
{
    auto* Page = new QWidget;
    Page->setObjectName("tsDisplay");
    auto* Layout = new QVBoxLayout(Page);
    Layout->setSpacing(12);

    auto* Log = new QGroupBox("Message Log", Page);
    cbDispLogType = new QComboBox(Log);
    cbDispLogType->setObjectName("cbDispLogType");
    // The row number serves as the index into FMessageLogs, so the captions have to follow the
    // order of the type constants.
    cbDispLogType->addItems({"Information", "Command", "Response", "Response Error", "Error"});
    cbDispLogColor = new QComboBox(Log);
    cbDispLogColor->setObjectName("cbDispLogColor");
    for (const TNamedColor& Color : StandardColors)
        AddColorItem(cbDispLogColor, cbDispLogColor->count(), Color.Name, Color.Color);
    // This item carries no colour and has to stay last: DispLogColorChange and SelectLogColor know
    // it by its position, count() - 1.
    cbDispLogColor->addItem("Custom...");
    eDispLogText = NewEdit(Log, "eDispLogText");
    QPushButton* Font = NewButton(Log, "bDispLogFont", "Message Log &Font...");
    FPreview = new TKxRichEdit(Log);
    FPreview->setObjectName("FPreview");
    FPreview->setReadOnly(true);
    FPreview->SetWordWrap(false);
    FPreview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FPreview->setFixedHeight(110);
    auto* Form = new QFormLayout;
    Form->addRow("Message &type:", cbDispLogType);
    Form->addRow("&Color:", cbDispLogColor);
    Form->addRow("Te&xt:", eDispLogText);
    Form->addRow(Font);
    auto* LogLayout = new QHBoxLayout(Log);
    LogLayout->addLayout(Form);
    LogLayout->addWidget(FPreview, 1);
    Layout->addWidget(Log);

    auto* Queue = new QGroupBox("Queue", Page);
    tsQueue = new QTabBar(Queue);
    tsQueue->setObjectName("tsQueue");
    for (const char* Tab : {"Queue", "Uploaded", "Downloaded"})
        tsQueue->addTab(Tab);
    FQueueSampleModel = new QStandardItemModel(0, 2, Queue);
    FQueueSampleModel->setHorizontalHeaderLabels({"Filename", "Size"});
    for (const auto& [Name, Size] : {std::pair{"index.html", "2,048"}, std::pair{"readme.txt", "512"},
                                     std::pair{"archive.zip", "1,048,576"}})
        FQueueSampleModel->appendRow({new QStandardItem(Name), new QStandardItem(Size)});
    lvQueueSample = new TReportView(Queue);
    lvQueueSample->setObjectName("lvQueueSample");
    lvQueueSample->setModel(FQueueSampleModel);
    lvQueueSample->setFixedHeight(100);
    QPushButton* QueueFont = NewButton(Queue, "bQueueFont", "F&ont...");
    QPushButton* QueueFontColor = NewButton(Queue, "bQueueFontColor", "Font Colo&r...");
    QPushButton* QueueColor = NewButton(Queue, "bQueueColor", "Backgro&und...");
    ckQueueGrid = NewCheck(Queue, "ckQueueGrid", "&Grid Line");
    auto* QueueButtons = new QVBoxLayout;
    for (QWidget* Control :
         std::initializer_list<QWidget*>{QueueFont, QueueFontColor, QueueColor, ckQueueGrid})
        QueueButtons->addWidget(Control);
    QueueButtons->addStretch();
    auto* Sample = new QVBoxLayout;
    Sample->setSpacing(0);
    Sample->addWidget(tsQueue);
    Sample->addWidget(lvQueueSample);
    auto* QueueLayout = new QHBoxLayout(Queue);
    QueueLayout->addLayout(Sample, 1);
    QueueLayout->addLayout(QueueButtons);
    Layout->addWidget(Queue);
    Layout->addStretch();

    // Connected only after the boxes and tabs are filled, because the first item or tab added
    // becomes current and emits the change signal, which would run the handlers before any
    // settings are loaded.
    connect(cbDispLogType, &QComboBox::currentIndexChanged, this, &TfrmOptions::DispLogTypeChange);
    connect(eDispLogText, &QLineEdit::textEdited, this, &TfrmOptions::DispLogTextChange);
    connect(cbDispLogColor, &QComboBox::activated, this, &TfrmOptions::DispLogColorChange);
    connect(Font, &QPushButton::clicked, this, &TfrmOptions::DispLogFontClick);
    connect(tsQueue, &QTabBar::currentChanged, this, &TfrmOptions::QueueTabChange);
    connect(QueueFont, &QPushButton::clicked, this, &TfrmOptions::QueueFontClick);
    connect(QueueFontColor, &QPushButton::clicked, this, &TfrmOptions::QueueFontColorClick);
    connect(QueueColor, &QPushButton::clicked, this, &TfrmOptions::QueueColorClick);
    // Unlike toggled, clicked is not emitted by setChecked, so showing another tab's value in the
    // box does not count as an edit.
    connect(ckQueueGrid, &QCheckBox::clicked, this, [this](bool On) {
        FListViews[FShownQueueTab].GridLine = On;
        ShowQueueSample();
    });
    return Page;
}

void TfrmOptions::SetDisplaySettings(const TDisplaySettings& Value)
{
    FDisplaySettings = Value;
    const TDisplaySettings& D = FDisplaySettings;
    FMessageLogs[ltInformation] = {WithoutFirstTab(D.LogInfoText), D.LogInfoColor};
    FMessageLogs[ltCommand] = {WithoutFirstTab(D.LogCommandText), D.LogCommandColor};
    FMessageLogs[ltResponse] = {WithoutFirstTab(D.LogResponseText), D.LogResponseColor};
    FMessageLogs[ltResponseError] = {WithoutFirstTab(D.LogResponseText), D.LogResponseErrColor};
    FMessageLogs[ltError] = {WithoutFirstTab(D.LogErrorText), D.LogErrorColor};
    FListViews[qtQueue] = D.LVQueue;
    FListViews[qtUploaded] = D.LVUpload;
    FListViews[qtDownloaded] = D.LVDownload;
    cbDispLogType->setCurrentIndex(ltInformation);
    // Called directly, because setCurrentIndex emits nothing when this type is already current,
    // and the old text and colour would stay on show.
    DispLogTypeChange();
    FShownQueueTab = qtQueue;
    {
        // Without the blocker a change of tab would run QueueTabChange, which saves the check box,
        // still in its old state, over the grid setting just loaded for the queue tab.
        QSignalBlocker Quiet(tsQueue);
        tsQueue->setCurrentIndex(qtQueue);
    }
    ckQueueGrid->setChecked(FListViews[qtQueue].GridLine);
    ShowQueueSample();
    RenderLogPreview();
}

// Gathers the working copies back into FDisplaySettings. The log font is not among them, since
// DispLogFontClick changes it there directly, and error replies have only a colour to store, as
// their text is the response's.
void TfrmOptions::StoreDisplaySettings()
{
    TDisplaySettings& D = FDisplaySettings;
    D.LogInfoText = FMessageLogs[ltInformation].Text + "\t";
    D.LogCommandText = FMessageLogs[ltCommand].Text + "\t";
    D.LogResponseText = FMessageLogs[ltResponse].Text + "\t";
    D.LogErrorText = FMessageLogs[ltError].Text + "\t";
    D.LogInfoColor = FMessageLogs[ltInformation].Color;
    D.LogCommandColor = FMessageLogs[ltCommand].Color;
    D.LogResponseColor = FMessageLogs[ltResponse].Color;
    D.LogResponseErrColor = FMessageLogs[ltResponseError].Color;
    D.LogErrorColor = FMessageLogs[ltError].Color;
    D.LVQueue = FListViews[qtQueue];
    D.LVUpload = FListViews[qtUploaded];
    D.LVDownload = FListViews[qtDownloaded];
}

void TfrmOptions::DispLogTypeChange()
{
    const int Type = cbDispLogType->currentIndex();
    if (Type < 0)
        return;
    eDispLogText->setText(QString::fromStdString(FMessageLogs[Type].Text));
    // A reply that reports an error is marked with the reply's text.
    SetControlEnabled(eDispLogText, Type != ltResponseError, true);
    SelectLogColor(FMessageLogs[Type].Color);
}

void TfrmOptions::DispLogTextChange()
{
    const int Type = cbDispLogType->currentIndex();
    if (Type < 0)
        return;
    FMessageLogs[Type].Text = eDispLogText->text().toStdString();
    FMessageLogs[ltResponseError].Text = FMessageLogs[ltResponse].Text;
    RenderLogPreview();
}

// Color refers into FMessageLogs, so both branches change the setting itself. SelectLogColor runs
// in either case: after a cancelled dialog it moves the box from "Custom..." back to the colour
// still in force.
void TfrmOptions::DispLogColorChange(int Index)
{
    const int Type = cbDispLogType->currentIndex();
    if (Type < 0)
        return;
    TColor& Color = FMessageLogs[Type].Color;
    if (Index == cbDispLogColor->count() - 1)
        PickColor(this, Color); // "Custom..."
    else
        Color = ItemColor(cbDispLogColor, Index);
    SelectLogColor(FMessageLogs[Type].Color);
    RenderLogPreview();
}

// Selects the item with this colour and adds one if none matches. With the 16 standard colours
// "Custom..." is row 16; an unlisted colour is inserted there as "Custom", moves "Custom..." to
// 17, and is found at 16 the next time.
void TfrmOptions::SelectLogColor(TColor Color)
{
    int Index = 0;
    const int CustomItem = cbDispLogColor->count() - 1;
    while (Index < CustomItem && ItemColor(cbDispLogColor, Index) != Color)
        ++Index;
    if (Index == CustomItem)
        AddColorItem(cbDispLogColor, Index, "Custom", Color);
    cbDispLogColor->setCurrentIndex(Index);
}

void TfrmOptions::DispLogFontClick()
{
    TDisplaySettings& D = FDisplaySettings;
    if (PickFont(this, D.LogFontName, D.LogFontSize, D.LogFontStyle))
        RenderLogPreview();
}

void TfrmOptions::RenderLogPreview()
{
    const TDisplaySettings& D = FDisplaySettings;
    const QFont Font = FontFromStored(QString::fromStdString(D.LogFontName), D.LogFontSize, D.LogFontStyle);
    FPreview->Clear();
    FPreview->DefAttributes()->Assign(Font);
    // The messages line up behind the widest kind text, as in the log pane.
    int Widest = 0;
    // Error replies are left out because they share the response's text. The two spaces keep a gap
    // before the messages.
    for (int Type : {ltInformation, ltCommand, ltResponse, ltError})
        Widest =
            std::max(Widest, TextWidthInFont(Font, QString::fromStdString(FMessageLogs[Type].Text) + "  "));
    // Converts pixels to points, 72 to the inch: 80 pixels at 96 dots per inch give 60. The max
    // prevents a division by zero.
    FPreview->Paragraph()->SetTab(0, Widest * 72 / std::max(1, FPreview->logicalDpiX()));
    for (int Type = 0; Type < LogTypeCount; ++Type) {
        // The insertion point goes to the end first, so that the attributes set next apply to the
        // line about to be added.
        FPreview->SetSelStart(FPreview->TextLength());
        FPreview->SelAttributes()->SetSize(D.LogFontSize);
        FPreview->SelAttributes()->SetStyle(D.LogFontStyle);
        FPreview->SelAttributes()->SetColor(ColorToQColor(FMessageLogs[Type].Color));
        FPreview->Lines()->Add(FMessageLogs[Type].Text + "\t" + PreviewMessages[Type]);
    }
}

// When this runs the check box still shows the previous tab's state. It is saved under
// FShownQueueTab before the index moves on; in the other order the new tab would get the old one's
// grid setting.
void TfrmOptions::QueueTabChange(int Index)
{
    FListViews[FShownQueueTab].GridLine = ckQueueGrid->isChecked();
    FShownQueueTab = Index;
    ckQueueGrid->setChecked(FListViews[Index].GridLine);
    ShowQueueSample();
}

// The sample rows are the same for each tab; only the look is taken from the shown tab's working
// copy.
void TfrmOptions::ShowQueueSample()
{
    const TListViewOptions& Look = FListViews[FShownQueueTab];
    lvQueueSample->setFont(
        FontFromStored(QString::fromStdString(Look.FontName), Look.FontSize, Look.FontStyle));
    lvQueueSample->SetFontColor(ColorToQColor(Look.FontColor));
    lvQueueSample->SetColor(ColorToQColor(Look.Color));
    lvQueueSample->SetGridLines(Look.GridLine);
}

void TfrmOptions::QueueFontClick()
{
    TListViewOptions& Look = FListViews[FShownQueueTab];
    if (PickFont(this, Look.FontName, Look.FontSize, Look.FontStyle))
        ShowQueueSample();
}

void TfrmOptions::QueueFontColorClick()
{
    if (PickColor(this, FListViews[FShownQueueTab].FontColor))
        ShowQueueSample();
}

void TfrmOptions::QueueColorClick()
{
    if (PickColor(this, FListViews[FShownQueueTab].Color))
        ShowQueueSample();
}
