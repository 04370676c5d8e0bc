// The options dialog through its real widgets: the round trip of every field
// of the options, the display settings, the sound events and the file
// associations, Cancel, and the rules of its pages.
#include "ui/dialogs/KU_Options.h"

#include "controls/KxRichEd.h"
#include "controls/uReportView.h"
#include "engine/KU_Types.h"
#include "engine/KU_Utilities.h"
#include "platform/Folders.h"
#include "platform/Prompt.h"
#include "platform/Sound.h"
#include "ui/widgets/ModalRunner.h"
#include "ui/widgets/KU_BoundedSpin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Every field of TOptions, for the guard and for naming what differs.
#define KX_OPTION_FIELDS(X)                                                                                  \
    X(ConnTimeout)                                                                                           \
    X(NumRetry)                                                                                              \
    X(RetryDelay) X(TransTimeout) X(TransRetry) X(TransDelay) X(MaxThread) X(ListExtraCmd) X(TransferType)   \
        X(ASCIIType) X(ReplaceMode) X(LocalFolder) X(EnableKeepAlive) X(KeepAliveInteval1) X(                \
            KeepAliveInteval2) X(UseNOOPCommand) X(PassiveMode) X(LogFolder) X(LogEnabled) X(LogType)        \
            X(LogTimeStamp) X(LogInfo) X(LogCommand) X(LogResponse) X(LogError) X(UserEmail) X(              \
                SetDownloadedDate) X(DefaultEditor) X(UseSound) X(UseAntiVirus) X(AVScanner) X(AVCmdLine)    \
                X(AVTypeOnly) X(AVType) X(FtpProxyType) X(FtpProxyHost) X(FtpProxyPort) X(FtpProxyUsername)  \
                    X(FtpProxyPassword) X(DirCacheEnabled) X(DirCacheHours) X(DirCacheMinutes)               \
                        X(DirCacheSeconds) X(UploadLimitEnabled) X(UploadSpeedLimit) X(DownloadLimitEnabled) \
                            X(DownloadSpeedLimit) X(MinimizeToTray) X(RememberWindow) X(RememberLastFolder)  \
                                X(DefaultFolder) X(RememberLocalListView) X(LocalListViewStyle)              \
                                    X(LocalVisibleColumn) X(LocalLastListStyle) X(LocalLastVisibleColumn)    \
                                        X(RememberLocalColWidth) X(RememberLocalColSort) X(LocalColumnWidth) \
                                            X(LocalColumnSortIdx) X(LocalColumnSortOrder) X(LocalSizeFormat) \
                                                X(LocalDblClickAction) X(RememberRemoteListView)             \
                                                    X(RemoteListViewStyle) X(RemoteVisibleColumn)            \
                                                        X(RemoteLastListStyle) X(RemoteLastVisibleColumn) X( \
                                                            RememberRemoteColWidth) X(RememberRemoteColSort) \
                                                            X(RemoteColumnWidth) X(RemoteColumnSortIdx)      \
                                                                X(RemoteColumnSortOrder) X(RemoteSizeFormat) \
                                                                    X(RemoteDblClickAction)                  \
                                                                        X(DisconnectFromServer)              \
                                                                            X(CloseProgram)                  \
                                                                                X(ShutdownComputer)          \
                                                                                    X(HibernateComputer)     \
                                                                                        X(ScheduleStart)     \
                                                                                            X(ScheduleStop)

// The number of fields of an aggregate: the most initializers it takes.
struct TAnyField
{
    // Declared without a body: it is used in a requires expression, which is not evaluated, so the
    // conversion needs to exist for the compiler but is not called.
    template <class T> operator T() const;
};
// Adds one TAnyField at a time until T can no longer be initialized with the list, and returns the
// length of the last list that fitted. For a record of 4 fields the lists of 1 to 4 compile, the
// fifth does not, and sizeof...(Fields) is 4.
template <class T, class... Fields> constexpr size_t FieldCount()
{
    if constexpr (requires { T{Fields{}..., TAnyField{}}; })
        return FieldCount<T, Fields..., TAnyField>();
    else
        return sizeof...(Fields);
}

// The list names every field of the record but the associations, so a field
// added to the record cannot escape the round trip unnoticed.
#define KX_COUNT(Field) +1
// The leading 1 stands for CustomExt, which the list leaves out; each listed field then adds its
// own +1. The expansion reads 1 +1 +1 and so on, and needs no parentheses because + binds tighter
// than ==.
static_assert(FieldCount<TOptions>() == 1 KX_OPTION_FIELDS(KX_COUNT), "a field of TOptions is not listed");
// These records have no field list, so the bare number is the guard. For this one it is the 12 log
// settings and the 3 list views that DisplayA fills in. Whoever adds a field has to extend the
// test values and the comparisons with the defaults along with the number.
static_assert(FieldCount<TDisplaySettings>() == 15, "a field of TDisplaySettings is not checked");
static_assert(FieldCount<TListViewLook>() == 6, "a field of TListViewLook is not checked");
// SoundsA sets three of these four fields and takes the remaining one over from
// DefaultSoundEvents.
static_assert(FieldCount<TSoundEvent>() == 4, "a field of TSoundEvent is not checked");
#undef KX_COUNT

// Expands the field list into one comparison for each field and returns the names of those that
// differ, in the order of the list. Tests that expect certain names depend on that order.
// CustomExt is not covered: it is a shared pointer, whose == compares addresses, so the tests
// compare the entries with Lines.
std::vector<std::string> DifferentFields(const TOptions& A, const TOptions& B)
{
    std::vector<std::string> Names;
#define KX_COMPARE(Field)                                                                                    \
    if (!(A.Field == B.Field))                                                                               \
        Names.push_back(#Field);
    KX_OPTION_FIELDS(KX_COMPARE)
#undef KX_COMPARE
    return Names;
}

// Copies the entries out, so the result keeps the old content when the list itself is changed
// later. A null list gives an empty vector, the same as a list without entries.
std::vector<std::string> Lines(const TStringList* List)
{
    std::vector<std::string> Result;
    for (int I = 0; List && I < List->Count(); ++I)
        Result.push_back(List->Get(I));
    return Result;
}

// Values that differ from the defaults and that the dialog can show as they
// are (extension lists in capitals, the log folder with its "/").
TOptions OptionsA()
{
    TOptions O;
    O.ConnTimeout = 77;
    O.NumRetry = 7;
    O.RetryDelay = 11;
    O.TransTimeout = 99;
    O.TransRetry = 4;
    O.TransDelay = 13;
    O.MaxThread = 7;
    O.ListExtraCmd = "-la";
    O.TransferType = ttAscii;
    // In capitals because the dialog turns extensions into capitals: "txt;log" would come back as
    // "TXT;LOG" and count as a difference.
    O.ASCIIType = "TXT;LOG";
    O.ReplaceMode = rmOverwrite;
    O.LocalFolder = "/srv/local/";
    O.EnableKeepAlive = 0;
    O.KeepAliveInteval1 = 25;
    O.KeepAliveInteval2 = 35;
    O.UseNOOPCommand = 1;
    O.PassiveMode = 1;
    // With the trailing slash that OK would otherwise add, which would make the field differ after
    // the round trip.
    O.LogFolder = "/var/log/kx/";
    O.LogEnabled = 0;
    O.LogType = 1;
    O.LogTimeStamp = 0;
    O.LogInfo = 0;
    O.LogCommand = 0;
    O.LogResponse = 0;
    O.LogError = 0;
    O.UserEmail = "me@example.org";
    O.SetDownloadedDate = 0;
    // The leading "*" marks the internal editor as chosen while the program's path is kept behind
    // it.
    O.DefaultEditor = "*/usr/bin/vim";
    // A new list on every call, so two records from OptionsA do not share their associations.
    O.CustomExt = std::make_shared<TStringList>();
    O.CustomExt->Add("TXT=/usr/bin/kate");
    O.CustomExt->Add("LOG=/usr/bin/less");
    O.UseSound = true;
    O.UseAntiVirus = true;
    O.AVScanner = "/usr/bin/clamscan";
    O.AVCmdLine = "--quiet %filename";
    O.AVTypeOnly = false;
    O.AVType = "EXE;ZIP";
    // Has to be a type the dialog offers: an unknown one such as 9 is shown as None and stored as
    // 0.
    O.FtpProxyType = 3;
    O.FtpProxyHost = "fw.example";
    O.FtpProxyPort = 8021;
    O.FtpProxyUsername = "fwu";
    O.FtpProxyPassword = "fwp";
    // An enabled cache needs a lifetime other than 0:00:00, or OK switches it off.
    O.DirCacheEnabled = 1;
    O.DirCacheHours = 2;
    O.DirCacheMinutes = 3;
    O.DirCacheSeconds = 4;
    O.UploadLimitEnabled = 1;
    O.UploadSpeedLimit = 25;
    O.DownloadLimitEnabled = 1;
    O.DownloadSpeedLimit = 50;
    O.MinimizeToTray = true;
    O.RememberWindow = true;
    O.RememberLastFolder = true;
    O.DefaultFolder = "/srv/dl";
    // Off, so that the style 2 and the columns 5 below survive OK. When the layout is remembered,
    // the dialog stores style 0 and columns 7 whatever was loaded.
    O.RememberLocalListView = false;
    O.LocalListViewStyle = 2;
    O.LocalVisibleColumn = 5;
    O.LocalLastListStyle = 3;
    O.LocalLastVisibleColumn = 1;
    O.RememberLocalColWidth = true;
    O.RememberLocalColSort = true;
    // Ten different numbers, also different from the remote widths, so a swapped or shifted column
    // or a mix-up of the two lists shows up.
    O.LocalColumnWidth = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    O.LocalColumnSortIdx = 2;
    O.LocalColumnSortOrder = 1;
    O.LocalSizeFormat = 2;
    O.LocalDblClickAction = 1;
    O.RememberRemoteListView = false;
    O.RemoteListViewStyle = 3;
    O.RemoteVisibleColumn = 1;
    O.RemoteLastListStyle = 1;
    O.RemoteLastVisibleColumn = 3;
    O.RememberRemoteColWidth = true;
    O.RememberRemoteColSort = true;
    O.RemoteColumnWidth = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    O.RemoteColumnSortIdx = 1;
    O.RemoteColumnSortOrder = 1;
    O.RemoteSizeFormat = 3;
    O.RemoteDblClickAction = 2;
    O.DisconnectFromServer = true;
    O.CloseProgram = true;
    // Set without HibernateComputer, since the two exclude each other and a record with both would
    // lose one of them on OK. OptionsB holds the opposite pair.
    O.ShutdownComputer = true;
    O.HibernateComputer = false;
    // No page shows the schedule and it is not stored with the options, so the tests treat these
    // two fields apart when they compare a stored record.
    O.ScheduleStart = 45000.5;
    O.ScheduleStop = 45001.5;
    return O;
}

// The values that exclude those of A: the other transfer and replace modes,
// an external editor, remembered list layouts (which fix the style and the
// columns), hibernation instead of shutting down, a fixed local folder.
TOptions OptionsB()
{
    // Starts from A, so the fields not named below have the same values in both records and are
    // tested with them twice.
    TOptions O = OptionsA();
    O.CustomExt = std::make_shared<TStringList>();
    // One association in place of A's two, so the round trip also runs with a list of another
    // length.
    O.CustomExt->Add("C=/usr/bin/gedit");
    O.TransferType = ttBinary;
    O.ReplaceMode = rmSkip;
    // Without the leading "*" the same field means an external editor.
    O.DefaultEditor = "/usr/bin/kate";
    O.RememberLocalListView = true;
    // Style 0 and columns 7 are what OK stores for a remembered local layout, so these values come
    // back unchanged; other ones would be overwritten. The remote list below has its own full
    // column value, 15.
    O.LocalListViewStyle = 0;
    O.LocalVisibleColumn = 7;
    O.RememberRemoteListView = true;
    O.RemoteListViewStyle = 0;
    O.RemoteVisibleColumn = 15;
    O.ShutdownComputer = false;
    O.HibernateComputer = true;
    // With this off, A's DefaultFolder "/srv/dl" becomes the fixed folder the dialog shows.
    O.RememberLastFolder = false;
    return O;
}

// Fills the record by position, so the order has to follow its declaration. The seed keeps the
// three views apart: Look(1) has size 10, style 2 and colours 0x102031 and 0x405061, Look(2) has
// size 11 and style 3. GridLine is false because the default is true.
TListViewLook Look(int Seed)
{
    return {"DejaVu Serif", 9 + Seed, 1 + Seed, 0x102030 + Seed, 0x405060 + Seed, false};
}

TDisplaySettings DisplayA()
{
    TDisplaySettings D;
    D.LogFontName = "DejaVu Sans Mono";
    D.LogFontSize = 11;
    D.LogFontStyle = FontStyleItalic | FontStyleUnderline;
    // The log texts end in a tab. The Display page shows them without it and OK puts it back, so
    // "Info" alone would not survive the round trip.
    D.LogInfoText = "Info\t";
    // Colours are held as 0xBBGGRR, with red in the lowest byte: this one is blue 0x80, green 0x80
    // and no red.
    D.LogInfoColor = 0x808000;
    D.LogCommandText = "Cmd\t";
    D.LogCommandColor = 0x123456;
    D.LogResponseText = "Reply\t";
    D.LogResponseColor = 0x00FFFF;
    D.LogResponseErrColor = 0xABCDEF;
    D.LogErrorText = "Oops\t";
    D.LogErrorColor = 0x800080;
    D.LVQueue = Look(1);
    D.LVUpload = Look(2);
    D.LVDownload = Look(3);
    return D;
}

// Starts from the defaults and varies three fields by index: Type alternates 1, 2, while System
// runs 1, 2, 3, 4 and starts again. Event 0 gets 1 and 1, event 3 gets 2 and 4, event 4 gets 1 and
// 1 again. The file names are all different, so events that change places are noticed.
TSoundEvents SoundsA()
{
    TSoundEvents Events = DefaultSoundEvents;
    for (int I = 0; I < SoundEventCount; ++I) {
        Events[I].Type = 1 + I % 2;
        Events[I].System = 1 + I % 4;
        Events[I].Filename = "/snd/e" + std::to_string(I) + ".wav";
    }
    return Events;
}

// The input controls of the option pages (the Display page edits the display
// settings), each with its state as text.
std::map<QString, QString> ControlStates(QWidget& Dialog)
{
    std::map<QString, QString> States;
    // Needed to leave that page out: its controls do not show fields of TOptions, so they would
    // count as controls that show no loaded field.
    const QWidget* Display = Dialog.findChild<QWidget*>("tsDisplay");
    for (QWidget* W : Dialog.findChildren<QWidget*>()) {
        const QString Name = W->objectName();
        // Names starting with "qt_" are those Qt gives to the inner parts of its own widgets, such
        // as the line edit inside a spin box. They would list the same value a second time.
        if (Name.isEmpty() || Name.startsWith("qt_") || Display->isAncestorOf(W))
            continue;
        // Covers check boxes and radio buttons alike. Plain push buttons are not checkable, match
        // none of the later casts either and so leave no entry.
        if (auto* Check = qobject_cast<QAbstractButton*>(W); Check && Check->isCheckable())
            States[Name] = Check->isChecked() ? "on" : "off";
        else if (auto* Spin = qobject_cast<TBoundedSpinBox*>(W))
            States[Name] = Spin->text();
        else if (auto* Edit = qobject_cast<QLineEdit*>(W))
            States[Name] = Edit->text();
        else if (auto* Box = qobject_cast<QComboBox*>(W); Box && Name != "cbDispLogType")
            States[Name] = QString::number(Box->currentIndex());
    }
    // Keyed by object name, so the states of two dialogs can be matched control by control, and a
    // state read here can be put back by CopyControlStates.
    return States;
}

// Sets the input controls of To as they stand in From, as a user would.
void CopyControlStates(QWidget& From, QWidget& To)
{
    // Works in three passes because the switches act on other controls. Choosing a remembered
    // layout, for instance, fixes the style box and the column boxes, so check boxes and radio
    // buttons have to stand before the values are filled in.
    const std::map<QString, QString> States = ControlStates(From);
    for (const auto& [Name, State] : States)
        if (auto* Check = To.findChild<QCheckBox*>(Name))
            Check->setChecked(State == "on");
    // Just the buttons that are on are set. Switching one on clears the others of its group, while
    // a checked button of an exclusive group cannot be cleared by itself.
    for (const auto& [Name, State] : States)
        if (auto* Radio = To.findChild<QRadioButton*>(Name); Radio && State == "on")
            Radio->setChecked(true);
    // The switches handled above match none of these types and fall through. Combo boxes are
    // carried over by index, as ControlStates wrote them.
    for (const auto& [Name, State] : States) {
        if (auto* Spin = To.findChild<TBoundedSpinBox*>(Name))
            Spin->SetValue(State.toInt());
        else if (auto* Edit = To.findChild<QLineEdit*>(Name))
            Edit->setText(State);
        else if (auto* Box = To.findChild<QComboBox*>(Name))
            Box->setCurrentIndex(State.toInt());
    }
}

// Runs the dialog with scripted prompts, scripted inner dialogs and a sound player that records
// its requests. The dialog works on the program's global records, so the fixture saves Options,
// DisplaySettings and SoundEvents before a test and puts them back afterwards.
class OptionsDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetPromptService(Prompt);
        SetModalRunner(Runner);
        SetSoundPlayer(Player);
        // This copies the pointer to the associations, not the list, so TearDown gives Options
        // back the same list object it had.
        SavedOptions = Options;
        SavedDisplay = DisplaySettings;
        SavedSounds = SoundEvents;
    }
    void TearDown() override
    {
        // The scripts must have been used up exactly: an unexpected dialog leaves an error, and an
        // expected dialog that did not open leaves a pending answer. Both fail the test, even when
        // its own checks passed.
        EXPECT_TRUE(Prompt->Errors().empty());
        EXPECT_EQ(Prompt->PendingAnswers(), 0u);
        EXPECT_TRUE(Runner->Errors().isEmpty()) << Runner->Errors().join("; ").toStdString();
        EXPECT_EQ(Runner->PendingAnswers(), 0u);
        Options = SavedOptions;
        DisplaySettings = SavedDisplay;
        SoundEvents = SavedSounds;
        SetPromptService(nullptr);
        SetModalRunner(nullptr);
        SetSoundPlayer(nullptr);
    }

    // The program's current records and the registry hold the values.
    static void Install(const TOptions& O, const TDisplaySettings& D, const TSoundEvents& S)
    {
        // The globals are set first because SaveSoundEvents takes no argument and works on
        // SoundEvents. The display settings are put into memory but not saved here.
        Options = O;
        DisplaySettings = D;
        SoundEvents = S;
        SaveOptions(O);
        // The associations are kept in a registry list of their own, so they are saved, and later
        // loaded, apart from the other options.
        SaveRegistryList("Options\\CustomExt", O.CustomExt);
        SaveSoundEvents();
    }

    // Finds a control by type and object name. A missing one is reported by name before the caller
    // gets the null pointer. EXPECT is used because ASSERT returns without a value and so does not
    // compile in a function that returns one.
    template <class T> static T* Child(QWidget& D, const char* Name)
    {
        T* Widget = D.findChild<T*>(Name);
        EXPECT_NE(Widget, nullptr) << Name;
        return Widget;
    }
    // Selects a page by its exact title in the page list, as a click on it would. For an unknown
    // title value(0) gives null and no page is selected.
    static void Page(QWidget& D, const char* Title)
    {
        QListWidget* Pages = Child<QListWidget>(D, "lvPages");
        Pages->setCurrentItem(Pages->findItems(Title, Qt::MatchExactly).value(0));
    }
    static void Ok(QWidget& D) { Child<QPushButton>(D, "bOk")->click(); }
    // Replaces the text by key strokes instead of setting it, so the edit's own rules for typed
    // input, such as bounds and capitals, take part. With an empty Text what remains is the
    // deletion.
    static void TypeInto(QWidget* Edit, const QString& Text)
    {
        Edit->setFocus();
        QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Edit, Qt::Key_Delete);
        QTest::keyClicks(Edit, Text);
    }

    std::shared_ptr<TScriptedPrompt> Prompt = std::make_shared<TScriptedPrompt>();
    std::shared_ptr<TScriptedModalRunner> Runner = std::make_shared<TScriptedModalRunner>();
    std::shared_ptr<TRecordingSoundPlayer> Player = std::make_shared<TRecordingSoundPlayer>();
    TOptions SavedOptions;
    TDisplaySettings SavedDisplay;
    TSoundEvents SavedSounds;
};

} // namespace

// Guards the round trip tests: a field that holds its default in both A and B would seem to come
// back correctly even if the dialog ignored it.
TEST_F(OptionsDialog, TheTestValuesChangeEveryField)
{
    const TOptions Defaults;
    const std::vector<std::string> InA = DifferentFields(OptionsA(), Defaults);
    const std::vector<std::string> InB = DifferentFields(OptionsB(), Defaults);
    std::vector<std::string> Unchanged;
// One of the two records is enough. HibernateComputer is false in A and true in B, so whichever
// the default is, one of them differs from it.
#define KX_UNCHANGED(Field)                                                                                  \
    if (std::count(InA.begin(), InA.end(), #Field) + std::count(InB.begin(), InB.end(), #Field) == 0)        \
        Unchanged.push_back(#Field);
    KX_OPTION_FIELDS(KX_UNCHANGED)
#undef KX_UNCHANGED
    EXPECT_EQ(Unchanged, std::vector<std::string>());
    // Checked by itself, because the field list does not contain the associations.
    EXPECT_FALSE(Lines(OptionsA().CustomExt.get()).empty());
    // The field list covers the record: two records equal in every listed
    // field but the associations are equal.
    TOptions X = OptionsA();
    // Cleared in both records: the two lists are separate objects, and their pointers would make
    // the records unequal.
    X.CustomExt = nullptr;
    TOptions Y = OptionsB();
    Y.CustomExt = nullptr;
#define KX_COPY(Field) Y.Field = X.Field;
    // Complements the static_assert, which only counts: one field listed twice and another left
    // out would give the right number. Here the forgotten field would keep B's value in Y and,
    // where A and B differ in it, make the records unequal.
    KX_OPTION_FIELDS(KX_COPY)
#undef KX_COPY
    EXPECT_TRUE(X == Y);

    // There is one set of display values, not two, so here each checked field has to differ from
    // its default by itself.
    const TDisplaySettings Display = DisplayA();
    const TDisplaySettings DefaultDisplay;
    EXPECT_NE(Display.LogFontName, DefaultDisplay.LogFontName);
    EXPECT_NE(Display.LogFontSize, DefaultDisplay.LogFontSize);
    EXPECT_NE(Display.LogFontStyle, DefaultDisplay.LogFontStyle);
    // The first pair is spelled out because it gives the list its element type; the braces after
    // it have no type of their own.
    for (const auto& [Text, Default] : {std::pair{Display.LogInfoText, DefaultDisplay.LogInfoText},
                                        {Display.LogCommandText, DefaultDisplay.LogCommandText},
                                        {Display.LogResponseText, DefaultDisplay.LogResponseText},
                                        {Display.LogErrorText, DefaultDisplay.LogErrorText}})
        EXPECT_NE(Text, Default);
    for (const auto& [Color, Default] : {std::pair{Display.LogInfoColor, DefaultDisplay.LogInfoColor},
                                         {Display.LogCommandColor, DefaultDisplay.LogCommandColor},
                                         {Display.LogResponseColor, DefaultDisplay.LogResponseColor},
                                         {Display.LogResponseErrColor, DefaultDisplay.LogResponseErrColor},
                                         {Display.LogErrorColor, DefaultDisplay.LogErrorColor}})
        EXPECT_NE(Color, Default);
    for (const TListViewLook* View : {&Display.LVQueue, &Display.LVUpload, &Display.LVDownload}) {
        const TListViewLook Default;
        EXPECT_NE(View->FontName, Default.FontName);
        EXPECT_NE(View->FontSize, Default.FontSize);
        EXPECT_NE(View->FontStyle, Default.FontStyle);
        EXPECT_NE(View->FontColor, Default.FontColor);
        EXPECT_NE(View->Color, Default.Color);
        EXPECT_NE(View->GridLine, Default.GridLine);
    }
    for (int I = 0; I < SoundEventCount; ++I) {
        EXPECT_NE(SoundsA()[I].Type, DefaultSoundEvents[I].Type);
        EXPECT_NE(SoundsA()[I].System, DefaultSoundEvents[I].System);
        EXPECT_NE(SoundsA()[I].Filename, DefaultSoundEvents[I].Filename);
    }
}

// Loads a record into the dialog, presses OK without touching anything, and expects the same
// values in memory and in the registry.
TEST_F(OptionsDialog, OkGivesBackEveryFieldAsItWasLoaded)
{
    for (const TOptions& Values : {OptionsA(), OptionsB()}) {
        SCOPED_TRACE(Values.TransferType == ttAscii ? "values A" : "values B");
        Install(Values, DisplayA(), SoundsA());
        // Holds the list object from before the dialog. OK has to fill this object and not put a
        // new one in its place, or other holders of the pointer would keep the old entries.
        const std::shared_ptr<TStringList> Associations = Options.CustomExt;
        Runner->Answer("frmOptions", [](QDialog& D) { Ok(D); });
        ASSERT_TRUE(RunOptionsDialog(nullptr));

        EXPECT_EQ(DifferentFields(Options, Values), std::vector<std::string>());
        EXPECT_EQ(Options.CustomExt, Associations) << "the same list object";
        EXPECT_EQ(Lines(Options.CustomExt.get()), Lines(Values.CustomExt.get()));
        EXPECT_TRUE(DisplaySettings == DisplayA());
        EXPECT_TRUE(SoundEvents == SoundsA());

        // Written: the options, the associations and the sound events.
        TOptions Stored;
        LoadOptions(Stored);
        // Set by hand so that the two unstored fields do not appear among the differences below.
        Stored.ScheduleStart = Values.ScheduleStart; // not stored
        Stored.ScheduleStop = Values.ScheduleStop;
        EXPECT_EQ(DifferentFields(Stored, Values), std::vector<std::string>());
        std::shared_ptr<TStringList> StoredExt;
        LoadRegistryList("Options\\CustomExt", StoredExt);
        EXPECT_EQ(Lines(StoredExt.get()), Lines(Values.CustomExt.get()));
        // Set back to the defaults first, so that the values compared below can only come from the
        // registry.
        SoundEvents = DefaultSoundEvents;
        LoadSoundEvents();
        EXPECT_TRUE(SoundEvents == SoundsA());
    }
}

// Compares the controls of three dialogs loaded with the defaults, A and B, then copies the
// controls of one dialog to another to find the fields that no control stands for.
TEST_F(OptionsDialog, EveryControlShowsItsFieldAndOkStoresWhatItShows)
{
    TfrmOptions Defaults, WithA, WithB;
    Defaults.SetOptions(TOptions());
    WithA.SetOptions(OptionsA());
    WithB.SetOptions(OptionsB());
    const auto States0 = ControlStates(Defaults);
    const auto StatesA = ControlStates(WithA);
    const auto StatesB = ControlStates(WithB);
    // Makes sure the walk through the widgets found the controls at all; with an empty map the
    // loop below would pass without checking anything.
    ASSERT_GT(States0.size(), 60u);
    QStringList Unmoved;
    // A control whose state is the same for the defaults, A and B does not follow its field. One
    // differing state is enough, as some fields change in just one of the records.
    for (const auto& [Name, State] : States0)
        if (StatesA.at(Name) == State && StatesB.at(Name) == State)
            Unmoved << Name;
    EXPECT_EQ(Unmoved.join(" ").toStdString(), "") << "controls that show no loaded field";

    // The controls of the defaults set in the dialog that shows A: OK stores
    // what they show, so only the fields no page shows keep A's values.
    CopyControlStates(Defaults, WithA);
    // OK is pressed in both dialogs because it also adjusts values, for example by completing the
    // log folder with a slash. Both records then went through the same conversion and remaining
    // differences are real ones.
    Ok(Defaults);
    Ok(WithA);
    // These fields have no control, so each dialog keeps what it was loaded with. The names stand
    // in the order of KX_OPTION_FIELDS; a field that gets a control has to leave the list.
    EXPECT_EQ(DifferentFields(WithA.WorkingOptions(), Defaults.WorkingOptions()),
              (std::vector<std::string>{"LocalFolder", "UseNOOPCommand", "LocalLastListStyle",
                                        "LocalLastVisibleColumn", "LocalColumnWidth", "LocalColumnSortIdx",
                                        "LocalColumnSortOrder", "RemoteLastListStyle",
                                        "RemoteLastVisibleColumn", "RemoteColumnWidth", "RemoteColumnSortIdx",
                                        "RemoteColumnSortOrder", "ScheduleStart", "ScheduleStop"}));
}

// Edits something of each kind the dialog holds (options, sounds, associations and display
// settings) and then cancels. Neither the globals nor the stored values may change.
TEST_F(OptionsDialog, CancelChangesNothingAnywhere)
{
    Install(OptionsA(), DisplayA(), SoundsA());
    // Taken as text, since a pointer to the list would show a change made inside it on both sides
    // of the comparison.
    const std::vector<std::string> Associations = Lines(Options.CustomExt.get());
    Runner->Answer("frmOptions", [this](QDialog& D) {
        TypeInto(Child<TBoundedSpinBox>(D, "eTimeout"), "5");
        Child<QCheckBox>(D, "ckKeepAlive")->click();
        Child<QLineEdit>(D, "eUserEmail")->setText("other@example.org");
        Page(D, "Sounds");
        QTreeWidget* Sounds = Child<QTreeWidget>(D, "lvSound");
        Sounds->setCurrentItem(Sounds->topLevelItem(2));
        Child<QPushButton>(D, "bSoundRemove")->click();
        // Queued inside the running step, before the click on bEditorAdd, because that click opens
        // the inner dialog and needs its answer at once.
        Runner->Answer("frmInputExt", [](QDialog& E) {
            E.findChild<QLineEdit*>("eExt")->setText("md");
            E.findChild<QLineEdit*>("eProgram")->setText("/usr/bin/ghostwriter");
            E.findChild<QPushButton*>("bOk")->click();
        });
        Child<QPushButton>(D, "bEditorAdd")->click();
        // A's two associations and the new one: this proves the edit arrived, so that Cancel has
        // something to discard.
        EXPECT_EQ(Child<QTreeWidget>(D, "lvCustomExt")->topLevelItemCount(), 3);
        Child<QComboBox>(D, "cbDispLogType")->setCurrentIndex(TfrmOptions::ltError);
        TypeInto(Child<QLineEdit>(D, "eDispLogText"), "ERR");
        Child<QPushButton>(D, "bCancel")->click();
    });
    EXPECT_FALSE(RunOptionsDialog(nullptr));
    EXPECT_EQ(DifferentFields(Options, OptionsA()), std::vector<std::string>());
    EXPECT_EQ(Lines(Options.CustomExt.get()), Associations);
    EXPECT_TRUE(DisplaySettings == DisplayA());
    EXPECT_TRUE(SoundEvents == SoundsA());
    // Memory still equals SoundsA at this point, so it is overwritten before loading; otherwise
    // the last comparison could pass without reading the registry.
    SoundEvents = DefaultSoundEvents;
    LoadSoundEvents();
    EXPECT_TRUE(SoundEvents == SoundsA()) << "nothing was written";
    TOptions Stored;
    LoadOptions(Stored);
    // The 77 of OptionsA. The 5 typed into eTimeout would be found here if the dialog had saved
    // it.
    EXPECT_EQ(Stored.ConnTimeout, 77);
}

TEST_F(OptionsDialog, FieldsThatCannotStayAsTheyAreComeOutSound)
{
    // One case changes a default record with Load, works the visible dialog with Edit, and looks
    // at the working options after OK with Check.
    struct TCase
    {
        const char* Name;
        std::function<void(TOptions&)> Load;
        std::function<void(TfrmOptions&)> Edit;
        std::function<void(const TOptions&)> Check;
    };
    const TCase Cases[] = {
        {"a firewall type that is not offered is None", [](TOptions& O) { O.FtpProxyType = 9; },
         [](TfrmOptions& D) {
             EXPECT_EQ(Child<QComboBox>(D, "cbProxyType")->currentText(), "None");
             EXPECT_FALSE(Child<QLineEdit>(D, "eProxyHost")->isEnabled());
         },
         [](const TOptions& O) { EXPECT_EQ(O.FtpProxyType, 0); }},
        {"a cache of 0:00:00 is no cache",
         [](TOptions& O) {
             // The box is still shown as checked for the loaded zero time; it is OK that turns the
             // setting off.
             O.DirCacheEnabled = 1;
             O.DirCacheHours = O.DirCacheMinutes = O.DirCacheSeconds = 0;
         },
         [](TfrmOptions& D) { EXPECT_TRUE(Child<QCheckBox>(D, "ckDirCache")->isChecked()); },
         [](const TOptions& O) { EXPECT_EQ(O.DirCacheEnabled, 0); }},
        {"shutting down clears hibernating and the other way round",
         [](TOptions& O) { O.HibernateComputer = true; },
         [](TfrmOptions& D) {
             // Hibernating was loaded as on. The first click moves the choice to shutting down,
             // the second one moves it back, so hibernating is what gets stored.
             Child<QCheckBox>(D, "ckShutdown")->click();
             EXPECT_FALSE(Child<QCheckBox>(D, "ckHibernate")->isChecked());
             Child<QCheckBox>(D, "ckHibernate")->click();
             EXPECT_FALSE(Child<QCheckBox>(D, "ckShutdown")->isChecked());
         },
         [](const TOptions& O) { EXPECT_TRUE(O.HibernateComputer && !O.ShutdownComputer); }},
        {"loaded with both, shutting down stays",
         [](TOptions& O) { O.HibernateComputer = O.ShutdownComputer = true; }, [](TfrmOptions&) {},
         [](const TOptions& O) { EXPECT_TRUE(O.ShutdownComputer && !O.HibernateComputer); }},
        {"remembering the layout fixes Details with every column",
         [](TOptions& O) {
             // Style 2 and columns 1 are loaded to show that the choice below really replaces them
             // with 0 and 7.
             O.LocalListViewStyle = 2;
             O.LocalVisibleColumn = 1;
         },
         [](TfrmOptions& D) {
             Page(D, "List View");
             EXPECT_EQ(Child<QComboBox>(D, "cbLocalStyle")->currentIndex(), 2);
             Child<QRadioButton>(D, "rbLocalUseLast")->click();
             EXPECT_FALSE(Child<QComboBox>(D, "cbLocalStyle")->isEnabled());
         },
         [](const TOptions& O) {
             EXPECT_TRUE(O.RememberLocalListView);
             EXPECT_EQ(O.LocalListViewStyle, 0);
             EXPECT_EQ(O.LocalVisibleColumn, 7);
         }},
        {"typed extensions are capitals", [](TOptions& O) { O.ASCIIType = "txt;htm"; },
         [](TfrmOptions& D) {
             QLineEdit* Edit = Child<QLineEdit>(D, "eASCIIType");
             EXPECT_EQ(Edit->text(), "TXT;HTM");
             // The cursor goes to the end first, so that the typed ";nfo" is appended and becomes
             // ";NFO".
             QTest::keyClick(Edit, Qt::Key_End);
             QTest::keyClicks(Edit, ";nfo");
         },
         [](const TOptions& O) { EXPECT_EQ(O.ASCIIType, "TXT;HTM;NFO"); }},
        {"the internal editor keeps the program named", [](TOptions& O) { O.DefaultEditor = "/usr/bin/vim"; },
         [](TfrmOptions& D) {
             EXPECT_TRUE(Child<QLineEdit>(D, "eEditor")->isEnabled());
             Child<QRadioButton>(D, "rbEditorInternal")->click();
             EXPECT_FALSE(Child<QLineEdit>(D, "eEditor")->isEnabled());
         },
         [](const TOptions& O) { EXPECT_EQ(O.DefaultEditor, "*/usr/bin/vim"); }},
        {"a log folder gets its trailing slash", [](TOptions& O) { O.LogFolder = "/var/log/k"; },
         [](TfrmOptions&) {}, [](const TOptions& O) { EXPECT_EQ(O.LogFolder, "/var/log/k/"); }},
        {"a stored empty log folder is the default one", [](TOptions& O) { O.LogFolder = ""; },
         [](TfrmOptions& D) {
             EXPECT_EQ(Child<QLineEdit>(D, "eLogDir")->text().toStdString(),
                       Folders::LogFolderDefault() + "/");
         },
         [](const TOptions& O) { EXPECT_EQ(O.LogFolder, Folders::LogFolderDefault() + "/"); }},
        {"a fixed folder needs its own choice",
         [](TOptions& O) {
             // Neither remembering nor a fixed folder is given. The dialog then shows the remember
             // choice, and a fixed folder takes effect once its own button is chosen.
             O.RememberLastFolder = false;
             O.DefaultFolder = "";
         },
         [](TfrmOptions& D) {
             EXPECT_TRUE(Child<QRadioButton>(D, "rbRememberFolder")->isChecked());
             Child<QRadioButton>(D, "rbDefaultFolder")->click();
             Child<QLineEdit>(D, "eDefaultFolder")->setText("/data");
         },
         [](const TOptions& O) {
             EXPECT_FALSE(O.RememberLastFolder);
             EXPECT_EQ(O.DefaultFolder, "/data");
         }},
        {"the numeric edits keep their bounds", [](TOptions&) {},
         [](TfrmOptions& D) {
             // Four kinds of bad input: 1001 ends as 100, an emptied edit as 1, 0 as 1, and a
             // letter, which leaves no number, as 5.
             TypeInto(Child<TBoundedSpinBox>(D, "eTimeout"), "1001");
             TypeInto(Child<TBoundedSpinBox>(D, "eAttempt"), "");
             TypeInto(Child<TBoundedSpinBox>(D, "eMaxThread"), "0");
             TypeInto(Child<TBoundedSpinBox>(D, "eDelay"), "x");
         },
         [](const TOptions& O) {
             EXPECT_EQ(O.ConnTimeout, 100);
             EXPECT_EQ(O.NumRetry, 1);
             EXPECT_EQ(O.MaxThread, 1);
             EXPECT_EQ(O.RetryDelay, 5);
         }},
    };
    // Every case gets a new record and a new dialog, so no edit reaches the next case. The dialog
    // is shown without a modal loop, so the keys and clicks run straight from the test and
    // result() can be read after OK.
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TOptions O;
        C.Load(O);
        TfrmOptions D;
        D.SetOptions(O);
        D.show();
        C.Edit(D);
        Ok(D);
        EXPECT_EQ(D.result(), QDialog::Accepted);
        C.Check(D.WorkingOptions());
    }
}

// A log folder emptied in the dialog would put the session logs into the
// root folder: OK tells so, shows the Log page with the box to fill in, and
// closes once a folder is named.
TEST_F(OptionsDialog, AnEmptiedLogFolderIsRefusedUntilOneIsNamed)
{
    TfrmOptions D;
    D.SetOptions(OptionsA());
    D.show();
    QLineEdit* Folder = Child<QLineEdit>(D, "eLogDir");
    // Spaces and tabs count as empty too.
    for (const char* Blank : {"", " ", "\t "}) {
        SCOPED_TRACE(std::string("\"") + Blank + "\"");
        // Leaves the Log page on each round, so finding it current afterwards shows that the
        // refused OK switched to it.
        Page(D, "Connections");
        Folder->setText(Blank);
        // Has to be queued before OK, which opens the warning and waits for its answer.
        Prompt->AnswerMessageBox(IDOK);
        Ok(D);
        EXPECT_NE(D.result(), QDialog::Accepted);
        ASSERT_FALSE(Prompt->Calls().empty());
        EXPECT_EQ(Prompt->Calls().back().Caption, "Warning");
        EXPECT_NE(Prompt->Calls().back().Text.find("Save log files to directory"), std::string::npos);
        EXPECT_EQ(Child<QListWidget>(D, "lvPages")->currentItem()->text(), "Log");
        EXPECT_TRUE(Folder->isVisible());
        EXPECT_EQ(D.WorkingOptions().LogFolder, OptionsA().LogFolder) << "nothing stored";
    }
    // The refused OK left the dialog open with the edit visible, so typing can go on from there;
    // the slash is added when OK is accepted.
    TypeInto(Folder, "/srv/logs");
    Ok(D);
    EXPECT_EQ(D.result(), QDialog::Accepted);
    EXPECT_EQ(D.WorkingOptions().LogFolder, "/srv/logs/");
}

TEST_F(OptionsDialog, PanelsFollowTheirSwitches)
{
    TfrmOptions D;
    D.SetOptions(TOptions());
    D.show();
    struct TCase
    {
        const char* Switch;
        const char* Control;
    };
    const TCase Cases[] = {
        {"ckKeepAlive", "eKeep1"}, {"ckDirCache", "eDirCacheH"},  {"ckSound", "lvSound"},
        {"ckAVType", "eAVType"},   {"ckAntivirus", "eAVScanner"},
    };
    // Needed for the ckAVType row, whose edit is enabled only with both boxes on. The ckAntivirus
    // row comes last, so switching that box off does not disturb the rows before it.
    Child<QCheckBox>(D, "ckAntivirus")->setChecked(true);
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Switch);
        QCheckBox* Switch = Child<QCheckBox>(D, C.Switch);
        QWidget* Control = Child<QWidget>(D, C.Control);
        Switch->setChecked(true);
        EXPECT_TRUE(Control->isEnabled());
        Switch->setChecked(false);
        EXPECT_FALSE(Control->isEnabled());
    }
    Child<QCheckBox>(D, "ckAVType")->setChecked(true);
    Child<QCheckBox>(D, "ckAntivirus")->setChecked(false);
    EXPECT_FALSE(Child<QLineEdit>(D, "eAVType")->isEnabled()) << "needs both boxes";

    QComboBox* Type = Child<QComboBox>(D, "cbProxyType");
    // Looked up by the type stored with the entry and not by its row, so the test does not depend
    // on the order of the list.
    Type->setCurrentIndex(Type->findData(5));
    EXPECT_TRUE(Child<QLineEdit>(D, "eProxyUser")->isEnabled());
    Type->setCurrentIndex(0);
    EXPECT_FALSE(Child<QLineEdit>(D, "eProxyUser")->isEnabled());
    // The upload and the download limit have separate switches: this one must leave the download
    // edit disabled.
    Child<QRadioButton>(D, "rbULLimit")->click();
    EXPECT_TRUE(Child<QWidget>(D, "eULLimit")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(D, "eDLLimit")->isEnabled());
    Child<QRadioButton>(D, "rbULNoLimit")->click();
    EXPECT_FALSE(Child<QWidget>(D, "eULLimit")->isEnabled());
    // A remembered layout shows all columns, so the box is checked and locked until the other
    // choice is made.
    Child<QRadioButton>(D, "rbRemoteUseLast")->click();
    EXPECT_FALSE(Child<QCheckBox>(D, "ckRemoteFlags")->isEnabled());
    EXPECT_TRUE(Child<QCheckBox>(D, "ckRemoteFlags")->isChecked());
    Child<QRadioButton>(D, "rbRemoteUseThis")->click();
    EXPECT_TRUE(Child<QCheckBox>(D, "ckRemoteFlags")->isEnabled());
    D.reject();
}

// Adds, edits and deletes associations through the inner dialog. Starting from TXT and LOG, it
// adds MD, is refused a second TXT, changes LOG and deletes TXT.
TEST_F(OptionsDialog, AssociationsRefuseDuplicatesAndAreStoredInCapitals)
{
    TOptions O;
    O.CustomExt = std::make_shared<TStringList>();
    O.CustomExt->Add("TXT=/usr/bin/kate");
    O.CustomExt->Add("LOG=/usr/bin/less");
    TfrmOptions D;
    D.SetOptions(O);
    D.show();
    QTreeWidget* Rows = Child<QTreeWidget>(D, "lvCustomExt");
    // Queues the answer to one opening of the inner dialog. The extension is typed key by key so
    // that the edit's rules apply: ".md" ends up as "MD", without the dot and in capitals.
    const auto Answer = [this](const char* Ext, const char* Program) {
        Runner->Answer("frmInputExt", [Ext, Program](QDialog& E) {
            QLineEdit* Edit = E.findChild<QLineEdit*>("eExt");
            Edit->clear();
            QTest::keyClicks(Edit, Ext);
            E.findChild<QLineEdit*>("eProgram")->setText(Program);
            E.findChild<QPushButton*>("bOk")->click();
        });
    };
    Answer(".md", "/usr/bin/ghostwriter");
    Child<QPushButton>(D, "bEditorAdd")->click();
    // Becomes "TXT" in the edit and so meets the existing entry, although it was typed in small
    // letters. The message box needs its own answer, and the list stays at three rows.
    Answer("txt", "/usr/bin/vim");
    Prompt->AnswerMessageBox(IDOK);
    Child<QPushButton>(D, "bEditorAdd")->click();
    EXPECT_EQ(Rows->topLevelItemCount(), 3);
    ASSERT_EQ(Prompt->Calls().size(), 1u);
    EXPECT_EQ(Prompt->Calls()[0].Text, "The extension \"TXT\" already has a program.");

    Child<QPushButton>(D, "bEditorEdit")->click(); // nothing selected: nothing
    Rows->setCurrentItem(Rows->topLevelItem(1));
    Runner->Answer("frmInputExt", [](QDialog& E) {
        EXPECT_EQ(E.findChild<QLineEdit*>("eExt")->text(), "LOG");
        EXPECT_EQ(E.findChild<QLineEdit*>("eProgram")->text(), "/usr/bin/less");
        E.findChild<QLineEdit*>("eProgram")->setText("/usr/bin/more");
        E.findChild<QPushButton*>("bOk")->click();
    });
    Child<QPushButton>(D, "bEditorEdit")->click();
    // Adds row 0 to the selected row 1. No answer is queued, so a dialog opened by the next click
    // would be reported as an error by the runner.
    Rows->topLevelItem(0)->setSelected(true);
    Child<QPushButton>(D, "bEditorEdit")->click(); // two selected: nothing
    Rows->clearSelection();
    Rows->topLevelItem(0)->setSelected(true);
    Child<QPushButton>(D, "bEditorDelete")->click();
    Ok(D);
    // LOG moved to the front because TXT was deleted, and it has the new program; MD was appended
    // by the first Add.
    EXPECT_EQ(Lines(D.WorkingOptions().CustomExt.get()),
              (std::vector<std::string>{"LOG=/usr/bin/more", "MD=/usr/bin/ghostwriter"}));
    EXPECT_EQ(Lines(O.CustomExt.get()), (std::vector<std::string>{"TXT=/usr/bin/kate", "LOG=/usr/bin/less"}))
        << "the caller's list is untouched by the dialog";
    // Two openings come from Add, the refused one included, and one from Edit. The Edit clicks
    // with no row or two rows selected opened nothing.
    EXPECT_EQ(Runner->Shown(), (QStringList{"frmInputExt", "frmInputExt", "frmInputExt"}));
}

// Follows two events through the sound page: event 1 gets a system sound that is later removed,
// event 4 gets a file. The program's SoundEvents may not change before OK.
TEST_F(OptionsDialog, SoundsAreEditedOnTheWorkingCopyAndPlayedFromIt)
{
    SoundEvents = DefaultSoundEvents;
    TOptions O;
    O.UseSound = true;
    TfrmOptions D;
    D.SetOptions(O);
    D.show();
    QTreeWidget* Rows = Child<QTreeWidget>(D, "lvSound");
    ASSERT_EQ(Rows->topLevelItemCount(), SoundEventCount);
    EXPECT_EQ(Rows->topLevelItem(1)->text(0), "Connected");
    EXPECT_EQ(Rows->topLevelItem(1)->text(1), "NoSound");
    Child<QPushButton>(D, "bSoundPlay")->click(); // nothing selected
    Rows->setCurrentItem(Rows->topLevelItem(1));
    Child<QPushButton>(D, "bSoundPlay")->click(); // no sound: nothing played
    Runner->Answer("frmSound", [](QDialog& S) {
        EXPECT_EQ(S.findChild<QLabel*>("lCaption")->text(), "Sound Event for Connected");
        EXPECT_TRUE(S.findChild<QRadioButton*>("rbNoSound")->isChecked());
        S.findChild<QRadioButton*>("rbSystem")->click();
        QComboBox* List = S.findChild<QComboBox*>("cbSystem");
        List->setFocus();
        QTest::keyClick(List, Qt::Key_Down); // Asterisk
        S.findChild<QPushButton*>("bOk")->click();
    });
    Child<QPushButton>(D, "bSoundEdit")->click();
    EXPECT_EQ(Rows->topLevelItem(1)->text(1), "SystemAsterisk");
    Child<QPushButton>(D, "bSoundPlay")->click();
    // A single request: the Play clicks without a selection and on an event without a sound
    // reached no player.
    ASSERT_EQ(Player->Requests().size(), 1u);
    EXPECT_EQ(Player->Requests()[0].Sound, "SystemAsterisk");
    EXPECT_EQ(Player->Requests()[0].Flags, 0x12011u);
    EXPECT_EQ(SoundEvents[1].Type, skNone) << "the program's events wait for OK";

    Runner->Answer("frmSound", [this](QDialog& S) {
        S.findChild<QRadioButton*>("rbFile")->click();
        // The file prompt opens within the click on bBrowse, so its answer has to be queued just
        // before, inside the step.
        Prompt->AnswerFile(true, "/snd/ding.wav");
        S.findChild<QPushButton*>("bBrowse")->click();
        S.findChild<QPushButton*>("bOk")->click();
    });
    Rows->setCurrentItem(Rows->topLevelItem(4));
    Child<QPushButton>(D, "bSoundEdit")->click();
    EXPECT_EQ(Rows->topLevelItem(4)->text(1), "/snd/ding.wav");
    Rows->setCurrentItem(Rows->topLevelItem(1));
    // Sets the event back to no sound but leaves its System value, so the earlier choice is still
    // there if a system sound is chosen again.
    Child<QPushButton>(D, "bSoundRemove")->click();
    EXPECT_EQ(Rows->topLevelItem(1)->text(1), "NoSound");
    // Switches the sounds off, which also clears the selection. OK still stores the edited events
    // along with UseSound false.
    Child<QCheckBox>(D, "ckSound")->click();
    EXPECT_TRUE(Rows->selectedItems().isEmpty());
    Ok(D);
    EXPECT_EQ(SoundEvents[1].Type, skNone);
    EXPECT_EQ(SoundEvents[1].System, syAsterisk) << "Remove keeps the choice underneath";
    EXPECT_EQ(SoundEvents[4].Type, skFile);
    EXPECT_EQ(SoundEvents[4].Filename, "/snd/ding.wav");
    EXPECT_FALSE(D.WorkingOptions().UseSound);
}

TEST_F(OptionsDialog, TheDisplayPageEditsKindsColoursFontsAndQueueViews)
{
    TfrmOptions D;
    D.SetOptions(TOptions());
    D.SetDisplaySettings(TDisplaySettings());
    D.show();
    Page(D, "Display");
    QComboBox* Type = Child<QComboBox>(D, "cbDispLogType");
    QLineEdit* Text = Child<QLineEdit>(D, "eDispLogText");
    QComboBox* Color = Child<QComboBox>(D, "cbDispLogColor");
    // The record holds "~" and a tab; the edit shows the text without the tab.
    EXPECT_EQ(Text->text(), "~");
    EXPECT_EQ(Color->currentText(), "Black");
    Type->setCurrentIndex(TfrmOptions::ltResponse);
    TypeInto(Text, "<<");
    // Replies and error replies share one text and differ in colour. The error kind therefore
    // shows the "<<" just typed, in a disabled edit that is changed through the other kind.
    Type->setCurrentIndex(TfrmOptions::ltResponseError);
    EXPECT_EQ(Text->text(), "<<");
    EXPECT_FALSE(Text->isEnabled());
    EXPECT_EQ(Color->currentText(), "Maroon");
    Color->setFocus();
    QTest::keyClick(Color, Qt::Key_Home); // Black
    Runner->Answer("dlgColor", [](QDialog& C) {
        static_cast<QColorDialog&>(C).setCurrentColor(QColor(0x12, 0x34, 0x56));
        C.accept();
    });
    Type->setCurrentIndex(TfrmOptions::ltError);
    // Emitted directly, because setCurrentIndex does not send activated, the signal Qt reserves
    // for a choice made by the user. The colour dialog's answer has to be queued before this.
    Color->activated(Color->count() - 1); // "Custom..."
    EXPECT_EQ(Color->currentText(), "Custom");

    TKxRichEdit* Preview = Child<TKxRichEdit>(D, "FPreview");
    ASSERT_EQ(Preview->Lines()->Count(), 5);
    EXPECT_EQ(Preview->Lines()->Get(2), "<<\t220 Welcome to FTP server");
    EXPECT_EQ(Preview->Lines()->Get(3), "<<\t530 Login or password incorrect!");
    EXPECT_EQ(Preview->Lines()->Get(4), "!\tUpload failed");

    // A family whose upright face of normal weight the font dialog takes as
    // such: for some (a face named "Roman", or none at all) it takes a bold or
    // italic face, and the test would store styles it did not choose.
    QString Family;
    for (const QString& Candidate : QFontDatabase::families()) {
        QFontDialog Probe;
        Probe.setCurrentFont(QFont(Candidate, 13));
        if (!Probe.currentFont().bold() && !Probe.currentFont().italic()) {
            Family = Candidate;
            break;
        }
    }
    ASSERT_FALSE(Family.isEmpty());
    Runner->Answer("dlgFont", [Family](QDialog& F) {
        QFont Font(Family, 13);
        // Underline and strike-out are set and bold and italic are not, so the stored style must
        // be exactly these two flags.
        Font.setUnderline(true);
        Font.setStrikeOut(true);
        static_cast<QFontDialog&>(F).setCurrentFont(Font);
        F.accept();
    });
    Child<QPushButton>(D, "bDispLogFont")->click();

    // Only the grid line of the Uploaded tab changes, then a background.
    QTabBar* Tabs = Child<QTabBar>(D, "tsQueue");
    QCheckBox* Grid = Child<QCheckBox>(D, "ckQueueGrid");
    // The grid box belongs to the selected tab: it is switched off for Uploaded, and must show the
    // untouched value again when the tab changes to Downloaded.
    Tabs->setCurrentIndex(TfrmOptions::qtUploaded);
    Grid->click();
    EXPECT_FALSE(Child<TReportView>(D, "lvQueueSample")->GridLines());
    Tabs->setCurrentIndex(TfrmOptions::qtDownloaded);
    EXPECT_TRUE(Grid->isChecked());
    Runner->Answer("dlgColor", [](QDialog& C) {
        static_cast<QColorDialog&>(C).setCurrentColor(QColor(0xFF, 0x80, 0x00));
        C.accept();
    });
    Child<QPushButton>(D, "bQueueColor")->click();
    // A cancelled colour dialog must leave the font colour as it was, which is checked as
    // clWindowText at the end.
    Runner->Answer("dlgColor", [](QDialog& C) { C.reject(); });
    Child<QPushButton>(D, "bQueueFontColor")->click();
    Ok(D);

    const TDisplaySettings& S = D.WorkingDisplaySettings();
    EXPECT_EQ(S.LogResponseText, "<<\t");
    EXPECT_EQ(S.LogResponseErrColor, clBlack);
    // The chosen red 0x12, green 0x34 and blue 0x56 are stored with blue first. In the same way
    // the background 0xFF, 0x80, 0x00 becomes 0x0080FF.
    EXPECT_EQ(S.LogErrorColor, 0x563412);
    EXPECT_EQ(S.LogInfoText, "~\t");
    EXPECT_EQ(S.LogFontName, Family.toStdString());
    EXPECT_EQ(S.LogFontSize, 13);
    EXPECT_EQ(S.LogFontStyle, FontStyleUnderline | FontStyleStrikeOut);
    EXPECT_TRUE(S.LVQueue.GridLine);
    EXPECT_FALSE(S.LVUpload.GridLine);
    EXPECT_TRUE(S.LVDownload.GridLine);
    EXPECT_EQ(S.LVDownload.Color, 0x0080FF);
    EXPECT_EQ(S.LVDownload.FontColor, clWindowText);
}

// Each Browse button is given a scripted answer before its click; the recorded calls then show
// what the desktop dialogs were asked for.
TEST_F(OptionsDialog, BrowseButtonsFillTheirEditsFromTheDesktopsDialogs)
{
    TfrmOptions D;
    D.SetOptions(TOptions());
    D.show();
    Prompt->AnswerFolder(true, "/var/log/kestrix");
    Child<QPushButton>(D, "bLogBrowse")->click();
    EXPECT_EQ(Child<QLineEdit>(D, "eLogDir")->text(), "/var/log/kestrix");
    // The option is chosen before its Browse button is used, since click() does nothing on a
    // disabled button.
    Child<QRadioButton>(D, "rbDefaultFolder")->click();
    Prompt->AnswerFolder(false);
    Child<QPushButton>(D, "bDefaultFolder")->click();
    Child<QCheckBox>(D, "ckAntivirus")->click();
    Prompt->AnswerFile(true, "/usr/bin/clamscan");
    Child<QPushButton>(D, "bAVBrowse")->click();
    EXPECT_EQ(Child<QLineEdit>(D, "eAVScanner")->text(), "/usr/bin/clamscan");
    Child<QRadioButton>(D, "rbEditorExternal")->click();
    Prompt->AnswerFile(true, "/usr/bin/kate");
    Child<QPushButton>(D, "bEditorBrowse")->click();
    EXPECT_EQ(Child<QLineEdit>(D, "eEditor")->text(), "/usr/bin/kate");

    const std::vector<TPromptCall>& Calls = Prompt->Calls();
    // Two folder prompts and then two file prompts, in the order of the clicks; the cancelled one
    // is recorded as well.
    ASSERT_EQ(Calls.size(), 4u);
    EXPECT_EQ(Calls[0].Caption, "Select Folder:");
    EXPECT_EQ(Calls[1].Caption, "Select Folder:");
    EXPECT_EQ(Calls[2].File.Title, "Select antivirus software");
    // Programs on this system carry no extension: every file is offered.
    EXPECT_EQ(Calls[2].File.Filter, "All files (*)|*");
    EXPECT_TRUE(Calls[2].File.MustExist);
    EXPECT_TRUE(Calls[3].File.MustExist);
    Ok(D);
    // The edit showed the folder as it was picked; the slash is added on OK.
    EXPECT_EQ(D.WorkingOptions().LogFolder, "/var/log/kestrix/");
    EXPECT_EQ(D.WorkingOptions().DefaultEditor, "/usr/bin/kate");
}
