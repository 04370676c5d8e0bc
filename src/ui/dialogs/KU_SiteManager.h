// The site manager: the site store as a tree of folders and sites that the
// user adds to, renames, deletes and edits. "Save && Exit" (result 11) and
// "Connect" (result 12, with ConnectSiteId) write the tree back to the store
// and save its file; Cancel (result 2) changes nothing. While the dialog is
// open transfers go on and the main window counts them in the store, so the
// store's statistics are taken over when the tree is written back (except
// what "Reset Stats" reset).
#pragma once

#include "engine/KU_Consts.h"
#include "engine/KU_Types.h"
#include "ui/dialogs/KU_SiteTree.h"

#include <QDialog>
#include <QTreeWidgetItem>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class TBoundedSpinBox;
class TProxyEdits;

// Results beyond OK and Cancel.
constexpr int mrSaveExit = 11;
constexpr int mrConnect = 12;

// A node of the tree view: a copy of its record (none for the root).
class TSiteItem : public QTreeWidgetItem
{
public:
    explicit TSiteItem(const TFtpSiteInfo* Record);

    bool IsRoot() const { return FRoot; }
    bool IsSite() const { return !FRoot && !Info.Site.IsFolder; }
    bool operator<(const QTreeWidgetItem& Other) const override;

    TFtpSiteInfo Info;
    // "Reset Stats" was used: these statistics stay as reset.
    bool ResetTransfer = false;
    bool ResetConnection = false;

private:
    bool FRoot;
};

class TfrmSiteManager : public QDialog
{
public:
    explicit TfrmSiteManager(QWidget* Owner = nullptr);
    ~TfrmSiteManager() override;

    // Cancel and Escape end with 2, as the other results keep their numbers.
    void reject() override { done(2); }

    int32_t ConnectSiteId = 0; // the site "Connect" chose; 0 for none

protected:
    // The tree has the focus when the dialog opens: the user picks a site first.
    void showEvent(QShowEvent* Event) override;

private:
    // The connection or the transfer values of a site: "Use default values",
    // the panel of the three boxes, and the fields they edit.
    struct TSettingsGroup
    {
        QCheckBox* Default = nullptr;
        QWidget* Panel = nullptr;
        TBoundedSpinBox* Boxes[3] = {};
        int32_t TFtpSiteInfo::*Own;
        int32_t TFtpSiteInfo::*Fields[3];
        int32_t TOptions::*Defaults[3];
    };

    // Building (KU_SiteManager.cpp).
    QWidget* BuildSitePage();
    QWidget* BuildConnectionPage();
    // Captions: "Use default values" and the labels of the three boxes, each
    // with a hot key of its own on the page.
    QWidget* BuildGroup(TSettingsGroup& Group, const QString& Title, const char* Prefix,
                        const char* const (&Captions)[4]);
    QWidget* BuildProxyPage();
    QWidget* BuildStatisticPage();
    QLayout* BuildTreePane();
    void BuildTree();
    TSiteItem* AddNode(QTreeWidgetItem* Parent, const TFtpSiteInfo& Record);

    // Showing and storing a record (KU_SiteManagerPages.cpp).
    void ShowNode(TSiteItem* Node);
    void ShowSite(const TFtpSiteInfo& Site);
    void ShowStatistics(const TFtpSiteInfo& Site);
    void ShowGroup(const TSettingsGroup& Group, const TFtpSiteInfo& Site);
    void ShowGroupValues(const TSettingsGroup& Group, const TFtpSiteInfo& Site);
    void StoreSite(TSiteItem* Node);
    void AnonymousClick(bool On);
    void PromptClick(bool On);
    void DefaultClick(const TSettingsGroup& Group, bool On);
    void ResetStatsClick(bool Transfer);

    // The tree and the buttons (KU_SiteManagerTree.cpp).
    TSiteItem* Selected() const;
    TSiteItem* Root() const;
    void CurrentChanged(QTreeWidgetItem* Current, QTreeWidgetItem* Previous);
    bool MayLeave(TSiteItem* Node);
    bool HostMissing();
    bool ProxyRuleHolds();
    void SelectNode(TSiteItem* Node);
    void LabelEdited(QTreeWidgetItem* Item);
    void SortSites();
    void NewNodeClick(bool Folder);
    void DeleteClick();
    void SaveExitClick();
    void ConnectClick();
    bool WriteBack();
    TSiteNode NodeOf(const TSiteItem* Item) const;

    TOptions DialogOptions;
    TSiteItem* FCurrentNode = nullptr;
    // What a ticked check box hides, kept so that clearing it brings it back.
    TFtpSiteInfo WorkingRecord;
    bool FQuietSelection = false;

    QTreeWidget* tvSites;
    QTabWidget* pcSite;
    QLineEdit* eHost;
    TBoundedSpinBox* ePort;
    QLineEdit* eUser;
    QLineEdit* ePassword;
    QLineEdit* eLocalDir;
    QLineEdit* eRemoteDir;
    QCheckBox* ckAnonymous;
    QCheckBox* ckPrompt;
    QCheckBox* ckPassive;
    TSettingsGroup FConn;
    TSettingsGroup FTrans;
    std::unique_ptr<TProxyEdits> FProxy;
    QTableWidget* sgTransfer;
    QLabel* lConnections;
    QLabel* lTimeConnected;
    QLabel* lLastConnected;
    QPushButton* bConnect;
};

// The record of a new site: the defaults of the options for its connection
// and transfer values, an anonymous login with UserEmail.
TFtpSiteInfo InitSiteRecord(const TOptions& Options);
