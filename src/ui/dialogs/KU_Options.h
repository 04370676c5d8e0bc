// The options dialog. It edits working copies of the options, the display
// settings, the sound events and the file associations; Cancel leaves every
// one of them as it was. OK writes the sound events (the dialog's own part);
// the caller takes the options and display settings (RunOptionsDialog).
#pragma once

#include "engine/KU_Consts.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QStandardItemModel;
class QTabBar;
class QTreeWidget;
class QVBoxLayout;
class TBoundedSpinBox;
class TProxyEdits;
class TKxRichEdit;
class TReportView;

// One kind of log line on the Display page: its kind text (without the TAB)
// and colour.
struct TMessageLog
{
    std::string Text;
    TColor Color = clBlack;
};

// The look of one queue view on the Display page: the display settings' own
// record of it.
using TListViewOptions = TListViewLook;

class TfrmOptions : public QDialog
{
public:
    explicit TfrmOptions(QWidget* Owner = nullptr);
    ~TfrmOptions() override;

    // Takes a copy (the file associations too) and shows it; the sound events
    // are copied from SoundEvents.
    void SetOptions(const TOptions& Value);
    void SetDisplaySettings(const TDisplaySettings& Value);

    // The working copies, complete after OK. WorkingOptions().CustomExt is the
    // dialog's own list.
    const TOptions& WorkingOptions() const { return FOptions; }
    const TDisplaySettings& WorkingDisplaySettings() const { return FDisplaySettings; }

    // Message log types of the Display page.
    enum TLogType { ltInformation, ltCommand, ltResponse, ltResponseError, ltError, LogTypeCount };
    // Queue view tabs.
    enum TQueueTab { qtQueue, qtUploaded, qtDownloaded, QueueTabCount };

private:
    struct TBinding
    {
        std::function<void(const TOptions&)> Show;
        std::function<void(TOptions&)> Store;
    };
    // The controls of one list group of the List View page, and its fields.
    struct TListViewGroup
    {
        QRadioButton* UseLast = nullptr;
        QRadioButton* UseThis = nullptr;
        QWidget* Panel = nullptr;
        QComboBox* Style = nullptr;
        std::vector<QCheckBox*> Columns; // bits 2, 4 (and 8)
        bool TOptions::*Remember;
        int32_t TOptions::*ListStyle;
        int32_t TOptions::*VisibleColumn;
    };

    // Pages (KU_OptionsPages.cpp).
    void AddPage(const QString& Title, QWidget* Page);
    QWidget* BuildConnectionsPage();
    QWidget* BuildTransfersPage();
    QWidget* BuildFileTypesPage();
    QWidget* BuildFileOptionsPage();
    QWidget* BuildLogPage();
    QWidget* BuildProxyPage();
    QWidget* BuildFileEditingPage();
    QWidget* BuildSoundsPage();
    QWidget* BuildAntivirusPage();
    QWidget* BuildListViewPage();
    // Captions: the two choices, the two "Remember column" boxes and the labels
    // of the size format and the double click action; the page shows both
    // groups, so each caption has a hot key of its own.
    QWidget* BuildListViewGroup(TListViewGroup& Group, const QString& Title, const char* Side,
                                const QStringList& ColumnNames, const char* const (&Captions)[6]);
    QWidget* BuildSpeedLimitPage();
    QWidget* BuildMiscellaneousPage();
    TBoundedSpinBox* NumericEdit(QWidget* Parent, const char* Name, int Minimum, int Default, int Maximum,
                                 int32_t TOptions::*Field);
    // The time-out, retry and delay rows of the connection or the transfers.
    void AddRetryRows(QWidget* Parent, const char* const (&Names)[3], const char* const (&Labels)[3],
                      int32_t TOptions::*const (&Fields)[3]);
    void BindCheck(QCheckBox* Box, bool TOptions::*Field);
    void BindCheck(QCheckBox* Box, int32_t TOptions::*Field);
    void BindText(QLineEdit* Edit, std::string TOptions::*Field);
    void BindIndex(QComboBox* Box, int32_t TOptions::*Field);
    void BindRadio(const std::vector<std::pair<QRadioButton*, int32_t>>& Buttons, int32_t TOptions::*Field);
    // Radio buttons (objectName, caption, value) in a new group of the page,
    // bound to Field; the group's layout is returned.
    struct TChoice
    {
        const char* Name;
        const char* Caption;
        int32_t Value;
    };
    // A group of the page with a check box above the panel it switches on;
    // returns the panel.
    QWidget* SwitchedGroup(QVBoxLayout* Page, const QString& Title, QCheckBox*& Switch,
                           const char* SwitchName, const QString& Caption, const char* PanelName);
    QVBoxLayout* AddChoices(QVBoxLayout* Page, const QString& Title, std::initializer_list<TChoice> Choices,
                            int32_t TOptions::*Field);
    void BindSpecialFields();
    void UpdateEnabling();
    void ListViewUseLastClick(TListViewGroup& Group);

    // Associations and sounds (KU_OptionsLists.cpp).
    void ShowAssociations(const TStringList* List);
    void StoreAssociations();
    bool AssociationTaken(const QString& Extension, int ExceptRow) const;
    void EditorAddClick();
    void EditorEditClick();
    void EditorDeleteClick();
    void ShowSounds();
    int SelectedSound() const;
    void SoundEditClick();
    void SoundRemoveClick();
    void SoundPlayClick();

    // Display page (KU_OptionsDisplay.cpp).
    QWidget* BuildDisplayPage();
    void DispLogTypeChange();
    void DispLogTextChange();
    void DispLogColorChange(int Index);
    void SelectLogColor(TColor Color);
    void DispLogFontClick();
    void RenderLogPreview();
    void QueueTabChange(int Index);
    void ShowQueueSample();
    void QueueFontClick();
    void QueueFontColorClick();
    void QueueColorClick();
    void StoreDisplaySettings();

    bool LogFolderGiven();
    void OkClick();

    TOptions FOptions;
    TDisplaySettings FDisplaySettings;
    TSoundEvents FSoundEvents;
    TMessageLog FMessageLogs[LogTypeCount];
    TListViewOptions FListViews[QueueTabCount];
    int FShownQueueTab = 0;
    std::vector<TBinding> FBindings;

    QListWidget* lvPages;
    QStackedWidget* pcOptions;
    // Controls with rules of their own.
    QCheckBox* ckKeepAlive;
    QWidget* pKeepAlive;
    QCheckBox* ckDirCache;
    QWidget* pDirCache;
    QCheckBox* ckShutdown;
    QCheckBox* ckHibernate;
    QLineEdit* eASCIIType;
    QLineEdit* eLogDir;
    std::unique_ptr<TProxyEdits> FProxy;
    QRadioButton* rbEditorInternal;
    QRadioButton* rbEditorExternal;
    QLineEdit* eEditor;
    QWidget* pEditor;
    QTreeWidget* lvCustomExt;
    QCheckBox* ckSound;
    QWidget* pSound;
    QTreeWidget* lvSound;
    QCheckBox* ckAntivirus;
    QWidget* pAntivirus;
    QCheckBox* ckAVType;
    QLineEdit* eAVType;
    TListViewGroup FLocalView;
    TListViewGroup FRemoteView;
    QRadioButton* rbULLimit;
    TBoundedSpinBox* eULLimit;
    QRadioButton* rbDLLimit;
    TBoundedSpinBox* eDLLimit;
    QRadioButton* rbRememberFolder;
    QRadioButton* rbDefaultFolder;
    QWidget* pDefaultFolder;
    QLineEdit* eDefaultFolder;
    QComboBox* cbDispLogType;
    QComboBox* cbDispLogColor;
    QLineEdit* eDispLogText;
    TKxRichEdit* FPreview;
    QTabBar* tsQueue;
    TReportView* lvQueueSample;
    QStandardItemModel* FQueueSampleModel;
    QCheckBox* ckQueueGrid;
};

// The options command of the main window: the dialog on copies of Options
// and DisplaySettings. After OK both become the dialog's (the association
// list object stays the same one, with the new lines), the sound events are
// written, and Options and "Options\CustomExt" are written to the registry;
// the caller then applies them. False after Cancel, with nothing changed.
bool RunOptionsDialog(QWidget* Owner);
