// The folder synchronisation dialog: compares the folder the local file list
// shows with the folder the remote file list shows, entry by entry (no
// sub-folders are read: a missing folder is transferred whole), shows the
// result as a coloured list, and hands back the upload and download work lists.
// Results: 1 "Synchronize" (transfer at once), 6 "Add To Queue", 2 Cancel.
//
// The dialog never talks to the server. When the connection goes away while
// it is open, the main window calls DisableTransfer: the comparison is
// frozen and neither button that transfers can be pressed any more.
#pragma once

#include "ui/rules/KU_WorkItems.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class TCustomFileListView;
class TSyncListView;
struct TSyncOptions;

// Results besides Cancel (2).
constexpr int SyncResultTransfer = 1;
constexpr int SyncResultQueue = 6;

class TfrmSync : public QDialog
{
public:
    explicit TfrmSync(QWidget* Owner = nullptr);

    // Set by the caller before showing the dialog. The folders are those the
    // lists' rows belong to.
    QString LocalFolder;
    QString RemoteFolder;
    const TCustomFileListView* LocalList = nullptr;
    const TCustomFileListView* RemoteList = nullptr;
    // Whether a name's file goes as text (ASCII): its size is then not
    // compared. Unset: every file goes in binary.
    std::function<bool(const QString& Name)> IsTextFile;

    int Direction = 1; // 1 upload, 2 download, 3 both
    TSyncListView* CompareList = nullptr;
    // The results, valid after 1 or 6.
    TWorkList Uploads;
    TWorkList Downloads;

    // Compares the lists' rows again by the direction and options shown
    // (nothing once the transfer was disabled).
    void Compare();
    // The work lists of the rows that transfer something, in row order.
    void BuildTransferLists();
    // The connection is gone: the direction and options are frozen and the
    // two buttons that transfer are disabled.
    void DisableTransfer();

    // Escape and closing the window end with 2, as Cancel does.
    void reject() override;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QGroupBox* BuildDirectionGroup();
    QGroupBox* BuildOptionsGroup();
    QCheckBox* NewOption(QGroupBox* Box, const char* Name, const char* Text);
    TSyncOptions Options() const;
    void SetDirection(int Value);
    void Finish(int Result);

    QGroupBox* gbDirection = nullptr;
    QGroupBox* gbOptions = nullptr;
    QRadioButton* rbUpload = nullptr;
    QRadioButton* rbDownload = nullptr;
    QRadioButton* rbBoth = nullptr;
    QCheckBox* ckNoCase = nullptr;
    QCheckBox* ckIncludeDir = nullptr;
    QCheckBox* ckFileSize = nullptr;
    QCheckBox* ckFileDate = nullptr;
    QPushButton* bQueue = nullptr;
    QPushButton* bSync = nullptr;
    QPushButton* bCancel = nullptr;
    bool FFrozen = false; // the connection went away: the comparison stays as it is
};
