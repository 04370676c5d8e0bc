// The site manager's pages: showing a record, storing the edits back into
// it, and the check boxes that hide values.
#include "ui/dialogs/KU_SiteManager.h"

#include "engine/KU_Utilities.h"
#include "platform/Prompt.h"
#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"
#include "ui/dialogs/KU_ProxyEdits.h"
#include "ui/widgets/KU_BoundedSpin.h"
#include "ui/widgets/KU_DialogParts.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

namespace {

// The rate in units of 1024 bytes per second: 2048 bytes in 4 seconds give 0.5. A time of zero or
// less gives a plain zero, so a site without transfers causes no division by zero.
std::string Speed(int64_t Bytes, double Seconds)
{
    return Seconds > 0 ? FormatDecimal(2, static_cast<double>(Bytes) / 1024.0 / Seconds) : "0.00";
}

} // namespace

// Fills the pages from a node. Null, the root and folders have no site data, so for them the boxes
// are blanked and the pages and Connect disabled. Edits still in the boxes are overwritten, so
// callers store them first if they are to be kept.
void TfrmSiteManager::ShowNode(TSiteItem* Node)
{
    pcSite->setCurrentIndex(0);
    if (Node && Node->IsSite()) {
        pcSite->setEnabled(true);
        ShowSite(Node->Info);
        bConnect->setEnabled(!eHost->text().isEmpty());
        return;
    }
    ckAnonymous->setChecked(false);
    ckPrompt->setChecked(false);
    for (QLineEdit* Edit : {eHost, eUser, ePassword, eLocalDir, eRemoteDir})
        Edit->clear();
    ePort->clear();
    pcSite->setEnabled(false);
    bConnect->setEnabled(false);
}

void TfrmSiteManager::ShowSite(const TFtpSiteInfo& Site)
{
    const TSiteDetail& D = Site.Detail;
    // This copy remembers what a check box hides: the click handlers park values in it and fetch
    // them back, and StoreSite takes a group's own values from it. It must belong to the site on
    // display.
    WorkingRecord = Site;
    // An anonymous login overrides the prompt flag, so both boxes cannot show ticked at once.
    const bool Prompt = D.PromptPassword && !D.Anonymous;
    ckAnonymous->setChecked(D.Anonymous);
    ckPrompt->setChecked(Prompt);
    eHost->setText(FromStd(D.Host));
    ePort->SetValue(D.Port);
    eUser->setText(D.Anonymous ? QStringLiteral("anonymous") : FromStd(D.User));
    // An empty password on an anonymous site stands for the options' address; StoreSite turns that
    // address back into an empty password.
    if (D.Anonymous && D.Password.empty())
        ePassword->setText(FromStd(DialogOptions.UserEmail));
    else
        ePassword->setText(Prompt ? QString() : FromStd(D.Password));
    // For an anonymous login the password is normally a mail address, so it is shown in clear
    // text.
    ePassword->setEchoMode(D.Anonymous ? QLineEdit::Normal : QLineEdit::Password);
    SetControlEnabled(eUser, !D.Anonymous, true);
    SetControlEnabled(ePassword, !Prompt, true);
    ckPrompt->setEnabled(!D.Anonymous);
    eLocalDir->setText(FromStd(D.LocalDir));
    eRemoteDir->setText(FromStd(D.RemoteDir));
    ckPassive->setChecked(D.Passive);
    ShowStatistics(Site);
    ShowGroup(FConn, Site);
    ShowGroup(FTrans, Site);
    FProxy->Show(Site.Proxy);
}

// Fills the figures from the given record and leaves the edit boxes alone. Column 0 of the table
// is skipped, and the six cells to its right must already have items, because item() gives null
// for a cell without one.
void TfrmSiteManager::ShowStatistics(const TFtpSiteInfo& Site)
{
    const std::string Cells[3][2] = {
        {FormatInteger(Site.UploadCount), FormatInteger(Site.DownloadCount)},
        {FormatInteger(Site.UploadBytes), FormatInteger(Site.DownloadBytes)},
        {Speed(Site.UploadBytes, Site.UploadSeconds), Speed(Site.DownloadBytes, Site.DownloadSeconds)},
    };
    for (int Row = 0; Row < 3; ++Row)
        for (int Column = 0; Column < 2; ++Column)
            sgTransfer->item(Row, Column + 1)->setText(FromStd(Cells[Row][Column]));
    lConnections->setText(QString("%1 / %2").arg(Site.Connections).arg(Site.Attempts));
    lTimeConnected->setText(FromStd(FormatDuration(Site.ConnectedTime)));
    lLastConnected->setText(Site.LastConnected > 0
                                ? FromStd(FormatDateTime("ddddd hh:nn", Site.LastConnected))
                                : QStringLiteral("<not available>"));
}

// Serves both settings groups through the member pointers in Group. Boxes, Fields and Defaults
// must list the same three settings in the same order. Any Own value other than 1 counts as using
// the defaults.
void TfrmSiteManager::ShowGroup(const TSettingsGroup& Group, const TFtpSiteInfo& Site)
{
    const bool Own = Site.*Group.Own == 1;
    Group.Default->setChecked(!Own);
    SetControlsEnabled(Group.Panel, Own, true);
    if (Own) {
        ShowGroupValues(Group, Site);
        return;
    }
    for (int I = 0; I < 3; ++I)
        Group.Boxes[I]->SetValue(DialogOptions.*Group.Defaults[I]);
}

// Shows a site's own three values, from the stored record in ShowGroup or from WorkingRecord in
// DefaultClick. Field 0 must be the time-out: a stored 0 appears as 30, and StoreSite then saves
// that 30 if the group is in use.
void TfrmSiteManager::ShowGroupValues(const TSettingsGroup& Group, const TFtpSiteInfo& Site)
{
    for (int I = 0; I < 3; ++I)
        Group.Boxes[I]->SetValue(Site.*Group.Fields[I]);
    // A time-out below 1 second would mean none at all.
    if (Site.*Group.Fields[0] < 1)
        Group.Boxes[0]->SetValue(30);
}

// Copies the pages into the node's record; the store itself changes later, in WriteBack. The pages
// and WorkingRecord must still belong to this node, or one site's values would land in another.
// Null and folders are ignored, so callers need not check.
void TfrmSiteManager::StoreSite(TSiteItem* Node)
{
    if (!Node || !Node->IsSite())
        return;
    // Has to come before the number boxes are read through Value() below.
    CommitNumericEdits(this);
    TFtpSiteInfo& Site = Node->Info;
    TSiteDetail& D = Site.Detail;
    D.Host = eHost->text().toStdString();
    D.Port = ePort->Value();
    D.User = eUser->text().toStdString();
    // With the prompt ticked no password goes into the record, although WorkingRecord may still
    // hold one for unticking the box.
    D.Password = ckPrompt->isChecked() ? std::string() : ePassword->text().toStdString();
    // An anonymous site that logs in with the options' address keeps no
    // password of its own, so it follows a change of that address.
    if (ckAnonymous->isChecked() && D.Password == DialogOptions.UserEmail)
        D.Password.clear();
    D.RemoteDir = eRemoteDir->text().toStdString();
    D.LocalDir = eLocalDir->text().toStdString();
    D.Anonymous = ckAnonymous->isChecked();
    D.PromptPassword = ckPrompt->isChecked();
    D.Passive = ckPassive->isChecked();
    FProxy->Store(Site.Proxy);
    for (const TSettingsGroup* Group : {&FConn, &FTrans}) {
        const bool Own = !Group->Default->isChecked();
        // Example: a site has its own time-out of 60 and Default gets ticked. DefaultClick parks
        // the 60 in WorkingRecord and shows the default; here Own becomes 0 while the field stays
        // 60, so unticking Default later brings 60 back.
        Site.*Group->Own = Own ? 1 : 0;
        // While the defaults are used the site keeps its own values for later.
        for (int I = 0; I < 3; ++I)
            Site.*Group->Fields[I] = Own ? Group->Boxes[I]->Value() : WorkingRecord.*Group->Fields[I];
    }
}

void TfrmSiteManager::AnonymousClick(bool On)
{
    if (On) {
        WorkingRecord.Detail.User = eUser->text().toStdString();
        // With the prompt ticked the password box is blank and the password already sits in
        // WorkingRecord; copying the box would wipe it.
        if (!ckPrompt->isChecked())
            WorkingRecord.Detail.Password = ePassword->text().toStdString();
        eUser->setText("anonymous");
        ePassword->setText(FromStd(DialogOptions.UserEmail));
        ePassword->setEchoMode(QLineEdit::Normal);
        SetControlEnabled(ePassword, true, true);
        ckPrompt->setChecked(false);
    } else {
        eUser->setText(FromStd(WorkingRecord.Detail.User));
        ePassword->setText(FromStd(WorkingRecord.Detail.Password));
        ePassword->setEchoMode(QLineEdit::Password);
        ckPrompt->setChecked(WorkingRecord.Detail.PromptPassword);
        // PromptClick takes the password from the box before it clears it, so the box had to be
        // filled from WorkingRecord first.
        if (ckPrompt->isChecked())
            PromptClick(true);
    }
    SetControlEnabled(eUser, !On, true);
    ckPrompt->setEnabled(!On);
}

void TfrmSiteManager::PromptClick(bool On)
{
    WorkingRecord.Detail.PromptPassword = On;
    if (On) {
        // The password is parked before the box is cleared; unticking the prompt reads it back
        // from there.
        WorkingRecord.Detail.Password = ePassword->text().toStdString();
        ePassword->clear();
    } else {
        ePassword->setText(FromStd(WorkingRecord.Detail.Password));
    }
    SetControlEnabled(ePassword, !On, true);
}

void TfrmSiteManager::DefaultClick(const TSettingsGroup& Group, bool On)
{
    SetControlsEnabled(Group.Panel, !On, true);
    if (!On) {
        ShowGroupValues(Group, WorkingRecord);
        return;
    }
    for (int I = 0; I < 3; ++I) {
        // Each own value is saved before the default replaces it in the same box; the other way
        // round the site's value would be lost.
        WorkingRecord.*Group.Fields[I] = Group.Boxes[I]->Value();
        Group.Boxes[I]->SetValue(DialogOptions.*Group.Defaults[I]);
    }
}

// Resets the figures in the node's record after a confirmation. The store follows when the dialog
// writes back, so leaving without that keeps the old figures there.
void TfrmSiteManager::ResetStatsClick(bool Transfer)
{
    if (!FCurrentNode || !FCurrentNode->IsSite())
        return;
    const std::string Question =
        Format("Do you want to reset all %s statistics for this site?", Transfer ? "transfer" : "connection");
    if (MessageDlg(Question, mtConfirmation, MB_YESNO) != IDYES)
        return;
    TFtpSiteInfo& Site = FCurrentNode->Info;
    if (Transfer) {
        Site.UploadCount = Site.DownloadCount = 0;
        Site.UploadBytes = Site.DownloadBytes = 0;
        Site.UploadSeconds = Site.DownloadSeconds = 0;
        // Tells NodeOf to keep these zeros instead of taking the store's live figures over them.
        FCurrentNode->ResetTransfer = true;
    } else {
        Site.Connections = Site.Attempts = 0;
        Site.ConnectedTime = 0;
        // ShowStatistics shows a date for values above 0, so -1 reads as not available.
        Site.LastConnected = -1.0;
        FCurrentNode->ResetConnection = true;
    }
    // Only the figures are shown again: the pages may hold edits not yet stored.
    ShowStatistics(Site);
}
