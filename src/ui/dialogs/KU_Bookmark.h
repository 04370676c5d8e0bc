// Names a new bookmark of the current local or remote folder. The Bookmarks
// menu presets the names (an empty name disables its choice) and the kind,
// runs the dialog and makes a local bookmark named LocalName or a remote one
// named RemoteName by BookmarkKind.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QRadioButton;

class TfrmBookmark : public QDialog
{
public:
    explicit TfrmBookmark(QWidget* Owner = nullptr);

    // 0 local, 1 remote: checks that choice and gives its edit the focus.
    void SetBookmarkKind(int Kind);
    // A non-empty name enables its choice; an empty one disables it and
    // chooses the other kind.
    void SetLocalName(const std::string& Name);
    void SetRemoteName(const std::string& Name);

    int BookmarkKind = 0;
    std::string LocalName;
    std::string RemoteName;

private:
    void SetName(bool Local, const std::string& Name);
    void OkClick();

    QRadioButton* rbLocal;
    QLineEdit* eLocal;
    QRadioButton* rbRemote;
    QLineEdit* eRemote;
};
