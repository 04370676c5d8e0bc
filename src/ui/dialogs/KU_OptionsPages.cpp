// The options dialog's pages and the rules that bind their controls to the
// fields of the options.
#include "ui/dialogs/KU_Options.h"

#include "engine/KU_Types.h"
#include "engine/KU_Utilities.h"
#include "platform/Folders.h"
#include "platform/Prompt.h"
#include "ui/dialogs/KU_ProxyEdits.h"
#include "ui/widgets/KU_BoundedSpin.h"
#include "ui/widgets/KU_DialogParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A page: its group boxes stacked from the top, 12 pixels apart.
QVBoxLayout* PageLayout(QWidget* Page, const char* Name)
{
    Page->setObjectName(Name);
    auto* Layout = new QVBoxLayout(Page);
    Layout->setSpacing(12);
    return Layout;
}

// The box is made without a parent. Adding it to a layout that is already set on the page gives it
// one, so the page then owns it.
QGroupBox* Group(const QString& Title, QVBoxLayout* Page)
{
    auto* Box = new QGroupBox(Title);
    Page->addWidget(Box);
    return Box;
}

// Makes a container without a layout, which the caller has to install. Since the controls are its
// children, disabling the panel disables them all at once.
QWidget* Panel(QWidget* Parent, const char* Name)
{
    auto* Widget = new QWidget(Parent);
    Widget->setObjectName(Name);
    return Widget;
}

// A row of widgets and texts, left-aligned.
QHBoxLayout* Row(std::initializer_list<QWidget*> Widgets)
{
    auto* Layout = new QHBoxLayout;
    // Some rows become the top layout of a panel, where the style's margins would otherwise indent
    // them against the check box above.
    Layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* Widget : Widgets)
        Layout->addWidget(Widget);
    Layout->addStretch();
    return Layout;
}

// A folder edit with its "..." button that opens the folder picker.
QHBoxLayout* FolderRow(QWidget* Parent, QLineEdit* Edit, const char* ButtonName)
{
    QPushButton* Browse = NewBrowseButton(Parent, ButtonName);
    // Edit is the context object, so the connection ends with it and the lambda cannot run on a
    // deleted edit. The text changes only when the prompt returns true.
    QObject::connect(Browse, &QPushButton::clicked, Edit, [Edit] {
        std::string Folder = Edit->text().toStdString();
        if (PromptForFolder("Select Folder:", Folder))
            Edit->setText(FromStd(Folder));
    });
    return EditWithButton(Edit, Browse);
}

// A program edit with its "..." button that opens a file dialog.
QHBoxLayout* ProgramRow(QWidget* Parent, QLineEdit* Edit, const char* ButtonName, const char* Title)
{
    QPushButton* Browse = NewBrowseButton(Parent, ButtonName);
    // Title is captured as a pointer, not as a copy of the text, so it has to live as long as the
    // connection. The callers pass string literals, which do.
    QObject::connect(Browse, &QPushButton::clicked, Edit, [Edit, Title] {
        TFileDialog Dialog;
        Dialog.Title = Title;
        Dialog.Filter = "All files (*)|*";
        Dialog.MustExist = true;
        Dialog.FileName = Edit->text().toStdString();
        if (PromptForFile(Dialog))
            Edit->setText(FromStd(Dialog.FileName));
    });
    return EditWithButton(Edit, Browse);
}

// A list of two columns beside a column of buttons, laid out in Parent.
QTreeWidget* ListWithButtons(QWidget* Parent, const char* Name, const QStringList& Headers,
                             std::initializer_list<QPushButton*> Buttons)
{
    auto* List = new QTreeWidget(Parent);
    List->setObjectName(Name);
    List->setHeaderLabels(Headers);
    List->setRootIsDecorated(false);
    List->header()->resizeSection(0, 120);
    // The list comes first in Tab order, then its buttons.
    auto* Column = new QVBoxLayout;
    // Before is the widget that the next button follows: with Add, Edit and Delete the chain
    // becomes list, Add, Edit, Delete.
    QWidget* Before = List;
    for (QPushButton* Button : Buttons) {
        Column->addWidget(Button);
        QWidget::setTabOrder(Before, Button);
        Before = Button;
    }
    Column->addStretch();
    // Installed on Parent, which must not have a layout yet. BuildSoundsPage reaches this one
    // again through pSound->layout().
    auto* Layout = new QHBoxLayout(Parent);
    Layout->addWidget(List, 1);
    Layout->addLayout(Column);
    return List;
}

QComboBox* Choices(QWidget* Parent, const char* Name, const QStringList& Items)
{
    auto* Box = new QComboBox(Parent);
    Box->setObjectName(Name);
    Box->addItems(Items);
    return Box;
}

} // namespace

// Makes the controls and pairs them with fields of TOptions; no value is loaded here. The
// directory cache's check box gets no BindCheck, because BindSpecialFields ties it to the lifetime
// as well.
QWidget* TfrmOptions::BuildConnectionsPage()
{
    auto* Page = new QWidget;
    QVBoxLayout* Layout = PageLayout(Page, "tsConnections");
    QGroupBox* Connection = Group("Connection", Layout);
    auto* Form = new QFormLayout(Connection);
    AddRetryRows(Connection, {"eTimeout", "eAttempt", "eDelay"},
                 {"Connection &Timeout:", "Number of &attempts:", "&Delay between retries:"},
                 {&TOptions::ConnTimeout, &TOptions::NumRetry, &TOptions::RetryDelay});
    Form->addRow("Max. number of t&hreads:",
                 NumericEdit(Connection, "eMaxThread", 1, 4, 10, &TOptions::MaxThread));
    QLineEdit* UserEmail = NewEdit(Connection, "eUserEmail");
    BindText(UserEmail, &TOptions::UserEmail);
    Form->addRow("Use this &password for anonymous FTP sites:", UserEmail);

    pKeepAlive =
        SwitchedGroup(Layout, "Keep Alive", ckKeepAlive, "ckKeepAlive", "Enable &Keep Alive", "pKeepAlive");
    // SwitchedGroup sets ckKeepAlive through a reference parameter, so the binding has to come
    // after that call.
    BindCheck(ckKeepAlive, &TOptions::EnableKeepAlive);
    pKeepAlive->setLayout(Row({new QLabel("Send a command after", pKeepAlive),
                               NumericEdit(pKeepAlive, "eKeep1", 1, 20, 1000, &TOptions::KeepAliveInteval1),
                               new QLabel("to", pKeepAlive),
                               NumericEdit(pKeepAlive, "eKeep2", 1, 30, 1000, &TOptions::KeepAliveInteval2),
                               new QLabel("idle seconds", pKeepAlive)}));

    pDirCache = SwitchedGroup(Layout, "Directory Cache", ckDirCache, "ckDirCache", "Enable Directory &Cache",
                              "pDirCache");
    // Minutes and seconds end at 59, so a longer lifetime is carried by the edit to the left: 90
    // minutes are entered as 1:30:00.
    pDirCache->setLayout(Row({new QLabel("Keep listings for", pDirCache),
                              NumericEdit(pDirCache, "eDirCacheH", 0, 0, 100, &TOptions::DirCacheHours),
                              new QLabel(":", pDirCache),
                              NumericEdit(pDirCache, "eDirCacheM", 0, 0, 59, &TOptions::DirCacheMinutes),
                              new QLabel(":", pDirCache),
                              NumericEdit(pDirCache, "eDirCacheS", 0, 0, 59, &TOptions::DirCacheSeconds),
                              new QLabel("(hours:minutes:seconds)", pDirCache)}));
    Layout->addStretch();
    return Page;
}

QWidget* TfrmOptions::BuildTransfersPage()
{
    auto* Page = new QWidget;
    QVBoxLayout* Layout = PageLayout(Page, "tsTransfers");
    QGroupBox* Transfer = Group("Transfer", Layout);
    auto* Form = new QFormLayout(Transfer);
    AddRetryRows(Transfer, {"eTransTimeout", "eTransRetry", "eTransDelay"},
                 {"Transfer &Timeout:", "Number of &retries:", "&Delay between retries:"},
                 {&TOptions::TransTimeout, &TOptions::TransRetry, &TOptions::TransDelay});
    QLineEdit* ExtraList = NewEdit(Transfer, "eExtraListCmd");
    BindText(ExtraList, &TOptions::ListExtraCmd);
    Form->addRow("FTP extra &LIST command parameter:", ExtraList);
    QCheckBox* Passive = NewCheck(Transfer, "ckPasv", "Enable &Passive mode");
    BindCheck(Passive, &TOptions::PassiveMode);
    Form->addRow(Passive);

    QGroupBox* Done = Group("When the queue is done", Layout);
    QCheckBox* Disconnect = NewCheck(Done, "ckDisconnect", "Disconnect from &server");
    QCheckBox* Close = NewCheck(Done, "ckCloseProgram", "&Close program");
    ckShutdown = NewCheck(Done, "ckShutdown", "Shutdo&wn the computer");
    ckHibernate = NewCheck(Done, "ckHibernate", "&Hibernate the computer");
    BindCheck(Disconnect, &TOptions::DisconnectFromServer);
    BindCheck(Close, &TOptions::CloseProgram);
    BindCheck(ckShutdown, &TOptions::ShutdownComputer);
    BindCheck(ckHibernate, &TOptions::HibernateComputer);
    auto* DoneLayout = new QVBoxLayout(Done);
    for (QCheckBox* Box : {Disconnect, Close, ckShutdown, ckHibernate})
        DoneLayout->addWidget(Box);
    // The computer can be shut down or hibernated, not both.
    connect(ckShutdown, &QCheckBox::toggled, this, [this](bool On) {
        // Only switching on acts on the other box. Its setChecked(false) runs the other handler
        // with On false, which does nothing, so the two do not call each other endlessly. Both may
        // be off.
        if (On)
            ckHibernate->setChecked(false);
    });
    connect(ckHibernate, &QCheckBox::toggled, this, [this](bool On) {
        if (On)
            ckShutdown->setChecked(false);
    });
    Layout->addStretch();
    return Page;
}

QWidget* TfrmOptions::BuildFileTypesPage()
{
    auto* Page = new QWidget;
    QVBoxLayout* Layout = PageLayout(Page, "tsFileTypes");
    QVBoxLayout* TypeLayout = AddChoices(Layout, "Transfer Type",
                                         {{"rbAuto", "&Auto detect", ttAuto},
                                          {"rbASCII", "A&SCII", ttAscii},
                                          {"rbBinary", "&Binary", ttBinary}},
                                         &TOptions::TransferType);
    // AddChoices returns the layout of the group box it made. The parent widget of that layout is
    // the box, so the extensions edit can go under the radio buttons in the same frame.
    QWidget* Type = TypeLayout->parentWidget();
    // BindSpecialFields binds this edit, in capitals, and copies the pointer when it is called, so
    // this page has to be built before that.
    eASCIIType = NewEdit(Type, "eASCIIType");
    UpperCaseTyping(eASCIIType);
    auto* TypeLabel = new QLabel("ASCII file &extensions (automatic mode):", Type);
    // A box layout does not tie a label to its edit as a form layout's addRow does. Without the
    // buddy the label's hot key would have no target.
    TypeLabel->setBuddy(eASCIIType);
    TypeLayout->addWidget(TypeLabel);
    TypeLayout->addWidget(eASCIIType);
    Layout->addStretch();
    return Page;
}

QWidget* TfrmOptions::BuildFileOptionsPage()
{
    auto* Page = new QWidget;
    QVBoxLayout* Layout = PageLayout(Page, "tsFileOptions");
    AddChoices(Layout, "When the file exists",
               {{"rbOverwrite", "&Overwrite", rmOverwrite},
                {"rbResume", "&Resume", rmResume},
                {"rbSkip", "&Skip", rmSkip}},
               &TOptions::ReplaceMode);
    QGroupBox* Date = Group("Date", Layout);
    QCheckBox* ServerDate = NewCheck(Date, "CheckBox1", "&Get file date and time from server");
    BindCheck(ServerDate, &TOptions::SetDownloadedDate);
    (new QVBoxLayout(Date))->addWidget(ServerDate);
    Layout->addStretch();
    return Page;
}

QWidget* TfrmOptions::BuildLogPage()
{
    auto* Page = new QWidget;
    QVBoxLayout* Layout = PageLayout(Page, "tsLog");
    QGroupBox* Log = Group("Session Log", Layout);
    QCheckBox* Enabled = NewCheck(Log, "ckLog", "&Write session log to file, start new log:");
    QComboBox* Type = Choices(Log, "cbLogType", {"Every Day", "Every Month"});
    BindCheck(Enabled, &TOptions::LogEnabled);
    BindIndex(Type, &TOptions::LogType);
    auto* LogLayout = new QVBoxLayout(Log);
    LogLayout->addLayout(Row({Enabled, Type}));
    const std::pair<const char*, const char*> Kinds[] = {{"ckTimeStamp", "Display Time &Stamp"},
                                                         {"ckLogInfo", "Include &Info messages"},
                                                         {"ckLogCommand", "Include Client &commands"},
                                                         {"ckLogResponse", "Include Server &response"},
                                                         {"ckLogError", "Include &Error messages"}};
    int32_t TOptions::*const Fields[] = {&TOptions::LogTimeStamp, &TOptions::LogInfo, &TOptions::LogCommand,
                                         &TOptions::LogResponse, &TOptions::LogError};
    for (size_t I = 0; I < std::size(Fields); ++I) {
        QCheckBox* Box = NewCheck(Log, Kinds[I].first, Kinds[I].second);
        BindCheck(Box, Fields[I]);
        LogLayout->addWidget(Box);
    }
    // Left to BindSpecialFields, which puts in the default folder for an empty setting and adds
    // the trailing "/".
    eLogDir = NewEdit(Log, "eLogDir");
    auto* FolderLabel = new QLabel("Save log files to &directory:", Log);
    FolderLabel->setBuddy(eLogDir);
    LogLayout->addWidget(FolderLabel);
    LogLayout->addLayout(FolderRow(Log, eLogDir, "bLogBrowse"));
    Layout->addStretch();
    return Page;
}

QWidget* TfrmOptions::BuildProxyPage()
{
    auto* Page = new QWidget;
    QVBoxLayout* Layout = PageLayout(Page, "tsProxy");
    QGroupBox* Proxy = Group("Firewall / Proxy Server", Layout);
    // The options' port is kept as it is, 0 (no port) included.
    FProxy = std::make_unique<TProxyEdits>(Proxy, nullptr, 0);
    (new QVBoxLayout(Proxy))->addWidget(FProxy->Block);
    BindText(FProxy->Host, &TOptions::FtpProxyHost);
    TBoundedSpinBox* Port = FProxy->Port;
    // An entry of FBindings is a pair of functions: the first loads the control from the options,
    // the second stores it back. The port's pair is written out here, and the proxy type's is in
    // BindSpecialFields.
    FBindings.push_back({[Port](const TOptions& O) { Port->SetValue(O.FtpProxyPort); },
                         [Port](TOptions& O) { O.FtpProxyPort = Port->Value(); }});
    BindText(FProxy->User, &TOptions::FtpProxyUsername);
    BindText(FProxy->Password, &TOptions::FtpProxyPassword);
    Layout->addStretch();
    return Page;
}

QWidget* TfrmOptions::BuildFileEditingPage()
{
    auto* Page = new QWidget;
    QVBoxLayout* Layout = PageLayout(Page, "tsFileEditing");
    QGroupBox* Editor = Group("Editor", Layout);
    // The radio buttons and the program edit share the one field DefaultEditor, so they are not
    // bound singly. BindSpecialFields takes the field apart on load and joins it again on store.
    rbEditorInternal = NewRadio(Editor, "rbEditorInternal", "Use &internal viewer/editor");
    rbEditorExternal = NewRadio(Editor, "rbEditorExternal", "Use &external program:");
    pEditor = Panel(Editor, "pEditor");
    eEditor = NewEdit(pEditor, "eEditor");
    pEditor->setLayout(ProgramRow(pEditor, eEditor, "bEditorBrowse", "Open"));
    auto* EditorLayout = new QVBoxLayout(Editor);
    EditorLayout->addWidget(rbEditorInternal);
    EditorLayout->addWidget(rbEditorExternal);
    EditorLayout->addWidget(pEditor);

    QGroupBox* Associations = Group("Custom File Association", Layout);
    QPushButton* Add = NewButton(Associations, "bEditorAdd", "&Add");
    QPushButton* Edit = NewButton(Associations, "bEditorEdit", "E&dit");
    QPushButton* Delete = NewButton(Associations, "bEditorDelete", "De&lete");
    lvCustomExt = ListWithButtons(Associations, "lvCustomExt", {"Extension", "Program"}, {Add, Edit, Delete});
    // EditorDeleteClick removes all selected rows together, while EditorEditClick does nothing
    // unless exactly one is selected.
    lvCustomExt->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvCustomExt->setMinimumHeight(140);
    connect(Add, &QPushButton::clicked, this, &TfrmOptions::EditorAddClick);
    connect(Edit, &QPushButton::clicked, this, &TfrmOptions::EditorEditClick);
    connect(Delete, &QPushButton::clicked, this, &TfrmOptions::EditorDeleteClick);
    for (QRadioButton* Button : {rbEditorInternal, rbEditorExternal})
        connect(Button, &QRadioButton::toggled, this, &TfrmOptions::UpdateEnabling);
    Layout->addStretch();
    return Page;
}

QWidget* TfrmOptions::BuildSoundsPage()
{
    auto* Page = new QWidget;
    QVBoxLayout* Layout = PageLayout(Page, "tsSounds");
    pSound = SwitchedGroup(Layout, "Sounds", ckSound, "ckSound", "&Enable sounds", "pSound");
    BindCheck(ckSound, &TOptions::UseSound);
    QPushButton* Edit = NewButton(pSound, "bSoundEdit", "E&dit");
    QPushButton* Remove = NewButton(pSound, "bSoundRemove", "&Remove");
    QPushButton* Play = NewButton(pSound, "bSoundPlay", "&Play");
    lvSound = ListWithButtons(pSound, "lvSound", {"Event", "Sound"}, {Edit, Remove, Play});
    // pSound gets its layout inside ListWithButtons, so the margins can be cleared only after that
    // call. They would add to those of the group box around it.
    pSound->layout()->setContentsMargins(0, 0, 0, 0);
    // With the selection cleared SelectedSound returns -1, so the handlers of the three buttons
    // have no event to act on while sounds are off.
    connect(ckSound, &QCheckBox::toggled, this, [this](bool On) {
        if (!On)
            lvSound->clearSelection();
    });
    connect(Edit, &QPushButton::clicked, this, &TfrmOptions::SoundEditClick);
    connect(Remove, &QPushButton::clicked, this, &TfrmOptions::SoundRemoveClick);
    connect(Play, &QPushButton::clicked, this, &TfrmOptions::SoundPlayClick);
    Layout->addStretch();
    return Page;
}

QWidget* TfrmOptions::BuildAntivirusPage()
{
    auto* Page = new QWidget;
    QVBoxLayout* Layout = PageLayout(Page, "tsAntivirus");
    pAntivirus = SwitchedGroup(Layout, "Antivirus", ckAntivirus, "ckAntivirus",
                               "&Enable antivirus protection", "pAntivirus");
    BindCheck(ckAntivirus, &TOptions::UseAntiVirus);
    QLineEdit* Scanner = NewEdit(pAntivirus, "eAVScanner");
    QLineEdit* CommandLine = NewEdit(pAntivirus, "eAVCmdLine");
    ckAVType = NewCheck(pAntivirus, "ckAVType", "&Only for this type");
    eAVType = NewEdit(pAntivirus, "eAVType");
    UpperCaseTyping(eAVType);
    BindText(Scanner, &TOptions::AVScanner);
    BindText(CommandLine, &TOptions::AVCmdLine);
    BindCheck(ckAVType, &TOptions::AVTypeOnly);
    auto* Form = new QFormLayout(pAntivirus);
    Form->setContentsMargins(0, 0, 0, 0);
    // The field of this row is a layout holding an edit and a button. QFormLayout makes a buddy
    // only of a widget, so the edit is passed along as the target of the label's hot key.
    AddBuddyRow(Form,
                "Virus &scanner:", ProgramRow(pAntivirus, Scanner, "bAVBrowse", "Select antivirus software"),
                Scanner);
    Form->addRow("&Command line:", CommandLine);
    // The check box stands in the place of the row's label. The edit is bound in
    // BindSpecialFields, in capitals like the ASCII extensions.
    Form->addRow(ckAVType, eAVType);
    connect(ckAVType, &QCheckBox::toggled, this, &TfrmOptions::UpdateEnabling);
    Layout->addStretch();
    return Page;
}

QWidget* TfrmOptions::BuildListViewPage()
{
    auto* Page = new QWidget;
    QVBoxLayout* Layout = PageLayout(Page, "tsListView");
    // Both groups run the same code and differ in these pointers to members. The bindings made in
    // BuildListViewGroup read them on each load and store, so they have to be set before the first
    // load.
    FLocalView.Remember = &TOptions::RememberLocalListView;
    FLocalView.ListStyle = &TOptions::LocalListViewStyle;
    FLocalView.VisibleColumn = &TOptions::LocalVisibleColumn;
    FRemoteView.Remember = &TOptions::RememberRemoteListView;
    FRemoteView.ListStyle = &TOptions::RemoteListViewStyle;
    FRemoteView.VisibleColumn = &TOptions::RemoteVisibleColumn;
    // Both groups are on one page, so their hot keys must not clash: R, U, W, O, F and C here, and
    // B, H, M, T, Z and A for the remote side. A changed caption needs a letter that is still
    // free.
    Layout->addWidget(BuildListViewGroup(
        FLocalView, "Local", "Local", {"Filesize", "Last modified"},
        {"&Remember last used configuration", "Always &use this configuration:", "Remember column &width",
         "Remember column sort &order", "&Filesize format in Details style:", "Double &Click Action:"}));
    Layout->addWidget(BuildListViewGroup(
        FRemoteView, "Remote", "Remote", {"Filesize", "Date", "Flags"},
        {"Remem&ber last used configuration", "Always use t&his configuration:", "Remember colu&mn width",
         "Remember column sor&t order", "Filesi&ze format in Details style:", "Double Click &Action:"}));
    // The controls are found by the names that BuildListViewGroup puts together, such as "cb" +
    // "Local" + "SizeFormat". findChild searches below the page, so the groups have to be added to
    // it first, and it returns null for a name that does not match.
    QComboBox* LocalFormat = Page->findChild<QComboBox*>("cbLocalSizeFormat");
    QComboBox* RemoteFormat = Page->findChild<QComboBox*>("cbRemoteSizeFormat");
    BindIndex(LocalFormat, &TOptions::LocalSizeFormat);
    BindIndex(RemoteFormat, &TOptions::RemoteSizeFormat);
    BindIndex(Page->findChild<QComboBox*>("cbLocalDblClick"), &TOptions::LocalDblClickAction);
    BindIndex(Page->findChild<QComboBox*>("cbRemoteDblClick"), &TOptions::RemoteDblClickAction);
    BindCheck(Page->findChild<QCheckBox*>("ckLocalColWidth"), &TOptions::RememberLocalColWidth);
    BindCheck(Page->findChild<QCheckBox*>("ckLocalColSort"), &TOptions::RememberLocalColSort);
    BindCheck(Page->findChild<QCheckBox*>("ckRemoteColWidth"), &TOptions::RememberRemoteColWidth);
    BindCheck(Page->findChild<QCheckBox*>("ckRemoteColSort"), &TOptions::RememberRemoteColSort);
    Layout->addStretch();
    return Page;
}

// Builds the group for one side. View must live as long as the bindings, which keep its address,
// and must come with empty Columns, since check boxes are appended. Captions holds the texts for
// the two radio buttons, column width, column sort, size format and double click, in this order.
QWidget* TfrmOptions::BuildListViewGroup(TListViewGroup& View, const QString& Title, const char* Side,
                                         const QStringList& ColumnNames, const char* const (&Captions)[6])
{
    auto* Box = new QGroupBox(Title);
    const QByteArray Name(Side);
    View.UseLast = NewRadio(Box, "rb" + Name + "UseLast", Captions[0]);
    View.UseThis = NewRadio(Box, "rb" + Name + "UseThis", Captions[1]);
    View.Panel = Panel(Box, "p" + Name + "View");
    // The binding below stores the row number of this box, so the order of the styles is part of
    // the stored options.
    View.Style =
        Choices(View.Panel, "cb" + Name + "Style", {"Details", "List", "Large Icons", "Small Icons"});
    auto* Columns = new QHBoxLayout;
    Columns->addWidget(new QLabel("List style:", View.Panel));
    Columns->addWidget(View.Style);
    // The keys go into the object names and need not match the captions: the local "Last modified"
    // becomes ckLocalDate. As there are three keys, ColumnNames may hold at most three names.
    const char* const ColumnKeys[] = {"Size", "Date", "Flags"};
    for (qsizetype I = 0; I < ColumnNames.size(); ++I) {
        View.Columns.push_back(NewCheck(View.Panel, "ck" + Name + ColumnKeys[I], ColumnNames[I]));
        Columns->addWidget(View.Columns.back());
    }
    Columns->addStretch();
    View.Panel->setLayout(Columns);
    QCheckBox* Width = NewCheck(Box, "ck" + Name + "ColWidth", Captions[2]);
    QCheckBox* Sort = NewCheck(Box, "ck" + Name + "ColSort", Captions[3]);
    QComboBox* Format = Choices(Box, "cb" + Name + "SizeFormat", {"Auto", "Bytes", "KB", "MB"});
    QComboBox* Click = Choices(Box, "cb" + Name + "DblClick", {"None", "Transfer", "View/Edit"});
    auto* Form = new QFormLayout;
    Form->addRow(Captions[4], Format);
    Form->addRow(Captions[5], Click);
    auto* Layout = new QVBoxLayout(Box);
    Layout->addWidget(View.UseLast);
    Layout->addWidget(View.UseThis);
    Layout->addWidget(View.Panel);
    Layout->addLayout(Row({Width, Sort}));
    Layout->addLayout(Form);

    // The lambdas are kept after this call, so they hold the group's address. The caller passes
    // the members FLocalView and FRemoteView.
    TListViewGroup* Group = &View;
    FBindings.push_back({[this, Group](const TOptions& O) {
                             // The radio buttons exclude each other, and a checked one cannot be
                             // unchecked on its own. It is the call with true that switches the
                             // pair.
                             Group->UseLast->setChecked(O.*Group->Remember);
                             Group->UseThis->setChecked(!(O.*Group->Remember));
                             Group->Style->setCurrentIndex(O.*Group->ListStyle);
                             for (size_t I = 0; I < Group->Columns.size(); ++I)
                                 Group->Columns[I]->setChecked(O.*Group->VisibleColumn & (2 << I));
                             // Has to come last, because it replaces the style and the columns
                             // just loaded.
                             if (O.*Group->Remember)
                                 ListViewUseLastClick(*Group);
                         },
                         [Group](TOptions& O) {
                             O.*Group->Remember = Group->UseLast->isChecked();
                             // A stored style outside the list selects no row, and the index is
                             // -1. The field then keeps its value instead of taking the -1.
                             if (Group->Style->currentIndex() >= 0)
                                 O.*Group->ListStyle = Group->Style->currentIndex();
                             // The lowest bit has no check box and is always set. Size and date
                             // ticked give 1 | 2 | 4 = 7; nothing ticked gives 1.
                             int32_t Visible = 1;
                             for (size_t I = 0; I < Group->Columns.size(); ++I)
                                 Visible |= Group->Columns[I]->isChecked() ? 2 << I : 0;
                             O.*Group->VisibleColumn = Visible;
                         }});
    connect(View.UseLast, &QRadioButton::clicked, this, [this, Group] { ListViewUseLastClick(*Group); });
    connect(View.UseThis, &QRadioButton::toggled, this, &TfrmOptions::UpdateEnabling);
    return Box;
}

// Runs when the user clicks the first radio button and when a load finds Remember set. It brings
// the controls to "Details" with all columns ticked and does not touch the radio buttons.
void TfrmOptions::ListViewUseLastClick(TListViewGroup& View)
{
    // The fixed configuration shows what a remembered one starts from.
    View.Style->setCurrentIndex(0);
    for (QCheckBox* Column : View.Columns)
        Column->setChecked(true);
}

QWidget* TfrmOptions::BuildSpeedLimitPage()
{
    auto* Page = new QWidget;
    QVBoxLayout* Layout = PageLayout(Page, "tsSpeedLimit");
    // The two groups are on one page, so their choices have hot keys of their own.
    const auto Limit = [&](const QString& Title, const char* Prefix, const char* NoLimitCaption,
                           const char* LimitCaption, QRadioButton*& Limited, TBoundedSpinBox*& Edit,
                           uint8_t TOptions::*Enabled, int32_t TOptions::*Speed) {
        QGroupBox* Box = Group(Title, Layout);
        const QByteArray Name(Prefix);
        QRadioButton* None = NewRadio(Box, "rb" + Name + "NoLimit", NoLimitCaption);
        Limited = NewRadio(Box, "rb" + Name + "Limit", LimitCaption);
        Edit = new TBoundedSpinBox(1, 10, 10000, Box);
        Edit->setObjectName("e" + Name + "Limit");
        Edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
        auto* BoxLayout = new QVBoxLayout(Box);
        BoxLayout->addWidget(None);
        BoxLayout->addLayout(Row({Limited, Edit, new QLabel("KB/s", Box)}));
        // On and Value copy the pointers, so the lambdas kept in FBindings refer to the controls
        // themselves and not to the reference parameters of this call.
        QRadioButton* On = Limited;
        TBoundedSpinBox* Value = Edit;
        FBindings.push_back({[None, On, Value, Enabled, Speed](const TOptions& O) {
                                 (O.*Enabled ? On : None)->setChecked(true);
                                 Value->SetValue(O.*Speed);
                             },
                             [On, Value, Enabled, Speed](TOptions& O) {
                                 O.*Enabled = On->isChecked() ? 1 : 0;
                                 // Stored even when no limit is chosen, so the number is there
                                 // again if the user turns the limit on later.
                                 O.*Speed = Value->Value();
                             }});
        connect(On, &QRadioButton::toggled, this, &TfrmOptions::UpdateEnabling);
    };
    // The references are to the dialog's members rbULLimit and eULLimit, which are set by this
    // call; the last two arguments are the fields that its bindings load and store.
    Limit("Upload", "UL", "&No Limit", "Constant &Speed Limit of", rbULLimit, eULLimit,
          &TOptions::UploadLimitEnabled, &TOptions::UploadSpeedLimit);
    Limit("Download", "DL", "N&o Limit", "Constant S&peed Limit of", rbDLLimit, eDLLimit,
          &TOptions::DownloadLimitEnabled, &TOptions::DownloadSpeedLimit);
    Layout->addStretch();
    return Page;
}

QWidget* TfrmOptions::BuildMiscellaneousPage()
{
    auto* Page = new QWidget;
    QVBoxLayout* Layout = PageLayout(Page, "tsMiscellaneous");
    QGroupBox* Window = Group("Main Window", Layout);
    QCheckBox* Tray = NewCheck(Window, "ckMinimizeToTray", "&Minimize to tray instead of taskbar");
    QCheckBox* Remember = NewCheck(Window, "ckRememberWindow", "&Remember window size and position");
    BindCheck(Tray, &TOptions::MinimizeToTray);
    BindCheck(Remember, &TOptions::RememberWindow);
    auto* WindowLayout = new QVBoxLayout(Window);
    WindowLayout->addWidget(Tray);
    WindowLayout->addWidget(Remember);

    QGroupBox* Folder = Group("Local Folder", Layout);
    // The two radio buttons are not bound here: which one is checked depends on RememberLastFolder
    // and DefaultFolder together, as BindSpecialFields works out.
    rbRememberFolder = NewRadio(Folder, "rbRememberFolder", "Remember &last used folder");
    rbDefaultFolder = NewRadio(Folder, "rbDefaultFolder", "Always use this folder as &default folder:");
    pDefaultFolder = Panel(Folder, "pDefaultFolder");
    eDefaultFolder = NewEdit(pDefaultFolder, "eDefaultFolder");
    pDefaultFolder->setLayout(FolderRow(pDefaultFolder, eDefaultFolder, "bDefaultFolder"));
    auto* FolderLayout = new QVBoxLayout(Folder);
    FolderLayout->addWidget(rbRememberFolder);
    FolderLayout->addWidget(rbDefaultFolder);
    FolderLayout->addWidget(pDefaultFolder);
    connect(rbDefaultFolder, &QRadioButton::toggled, this, &TfrmOptions::UpdateEnabling);
    Layout->addStretch();
    return Page;
}

// Makes a group box with a check box and, below it, the panel that it governs. The check box is
// handed out through Switch and the panel is the result, still without a layout, which the caller
// has to install. UpdateEnabling runs on each change of the check box, also when a load causes it.
QWidget* TfrmOptions::SwitchedGroup(QVBoxLayout* Page, const QString& Title, QCheckBox*& Switch,
                                    const char* SwitchName, const QString& Caption, const char* PanelName)
{
    QGroupBox* Box = Group(Title, Page);
    Switch = NewCheck(Box, SwitchName, Caption);
    QWidget* Switched = Panel(Box, PanelName);
    auto* Layout = new QVBoxLayout(Box);
    Layout->addWidget(Switch);
    Layout->addWidget(Switched);
    connect(Switch, &QCheckBox::toggled, this, &TfrmOptions::UpdateEnabling);
    return Switched;
}

// Makes one radio button for each choice and binds them together to Field, each standing for its
// own value. The layout is returned so that the caller can put more controls under the buttons, as
// BuildFileTypesPage does.
QVBoxLayout* TfrmOptions::AddChoices(QVBoxLayout* Page, const QString& Title,
                                     std::initializer_list<TChoice> Choices, int32_t TOptions::*Field)
{
    QGroupBox* Box = Group(Title, Page);
    auto* Layout = new QVBoxLayout(Box);
    std::vector<std::pair<QRadioButton*, int32_t>> Buttons;
    for (const TChoice& Choice : Choices) {
        Buttons.emplace_back(NewRadio(Box, Choice.Name, Choice.Caption), Choice.Value);
        Layout->addWidget(Buttons.back().first);
    }
    BindRadio(Buttons, Field);
    return Layout;
}

// Adds the bindings that join several controls or fields, or change a value on its way. It has to
// be called after the pages are built, because the loop over eASCIIType and eAVType copies these
// pointers at once, and because some entries here build on what the pages' own bindings have done.
void TfrmOptions::BindSpecialFields()
{
    // The cache with a lifetime of 0:00:00 is no cache.
    FBindings.push_back({[this](const TOptions& O) { ckDirCache->setChecked(O.DirCacheEnabled != 0); },
                         [this](TOptions& O) {
                             // The lifetime is read from O and not from the edits, so the bindings
                             // of the three edits must have stored before this one. A ticked box
                             // with 0:00:00 stores 0; with 0:00:30 it stores 1.
                             const bool Lifetime = O.DirCacheHours || O.DirCacheMinutes || O.DirCacheSeconds;
                             O.DirCacheEnabled = ckDirCache->isChecked() && Lifetime ? 1 : 0;
                         }});
    // Capitals are applied in both directions: a stored "txt" is shown as "TXT" and is stored that
    // way.
    for (auto [Edit, Field] :
         {std::pair{eASCIIType, &TOptions::ASCIIType}, std::pair{eAVType, &TOptions::AVType}})
        FBindings.push_back(
            {[Edit, Field](const TOptions& O) { Edit->setText(FromStd(O.*Field).toUpper()); },
             [Edit, Field](TOptions& O) { O.*Field = Edit->text().toUpper().toStdString(); }});
    // Shown and kept as a folder: with its trailing "/". An empty stored
    // folder is the default one, and shown as such.
    FBindings.push_back(
        {[this](const TOptions& O) {
             // The default has to replace an empty folder before the "/" is added, since with the
             // "/" it would no longer be empty.
             eLogDir->setText(FromStd(IncludeTrailingChar(Folders::LogFolderOrDefault(O.LogFolder), '/')));
         },
         // OK has refused an empty folder.
         [this](TOptions& O) { O.LogFolder = IncludeTrailingChar(eLogDir->text().toStdString(), '/'); }});
    // A type the list does not offer is "None".
    FBindings.push_back({[this](const TOptions& O) {
                             // The options passed in are const here, so the correction goes to the
                             // member FOptions.
                             if (!SelectProxyType(FProxy->Type, O.FtpProxyType))
                                 FOptions.FtpProxyType = 0;
                         },
                         [this](TOptions& O) { O.FtpProxyType = uint8_t(SelectedProxyType(FProxy->Type)); }});
    // A leading "*" chooses the internal editor and keeps the program named.
    FBindings.push_back({[this](const TOptions& O) {
                             const bool Internal = O.DefaultEditor.empty() || O.DefaultEditor[0] == '*';
                             (Internal ? rbEditorInternal : rbEditorExternal)->setChecked(true);
                             // The test for an empty setting guards substr(1), which throws on an
                             // empty string. For "*" alone it gives an empty text.
                             eEditor->setText(FromStd(Internal && !O.DefaultEditor.empty()
                                                          ? O.DefaultEditor.substr(1)
                                                          : O.DefaultEditor));
                         },
                         [this](TOptions& O) {
                             const std::string Program = eEditor->text().toStdString();
                             // The internal editor without a program is stored as "*", which loads
                             // the same way as an empty setting.
                             O.DefaultEditor = rbEditorInternal->isChecked() ? "*" + Program : Program;
                         }});
    FBindings.push_back({[this](const TOptions& O) {
                             // Without a default folder there is nothing to open each time, so the
                             // first button is checked even when RememberLastFolder is 0.
                             const bool Remember = O.RememberLastFolder || O.DefaultFolder.empty();
                             (Remember ? rbRememberFolder : rbDefaultFolder)->setChecked(true);
                             eDefaultFolder->setText(FromStd(O.DefaultFolder));
                         },
                         [this](TOptions& O) {
                             O.RememberLastFolder = rbRememberFolder->isChecked();
                             // The folder is stored whichever button is checked, so it is still
                             // there when the user returns to the second one.
                             O.DefaultFolder = eDefaultFolder->text().toStdString();
                         }});
    // Loaded with both set, shutting down wins (they exclude each other).
    FBindings.push_back({[this](const TOptions& O) {
                             // Loading hibernate as checked unticks shutdown through the toggled
                             // handler. Ticking shutdown again here unticks hibernate in the same
                             // way. This holds only once both boxes are loaded, so the entry
                             // belongs behind their bindings. Its store function is empty because
                             // BindCheck already covers both fields.
                             if (O.ShutdownComputer)
                                 ckShutdown->setChecked(true);
                         },
                         [](TOptions&) {}});
}
