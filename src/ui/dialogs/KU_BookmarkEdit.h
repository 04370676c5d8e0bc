// Renames one bookmark; the manage dialog copies Bookmark back after OK.
#pragma once

#include "engine/KU_Utilities.h"

#include <QDialog>

class QLabel;
class QLineEdit;

class TfrmEditBookmark : public QDialog
{
public:
    explicit TfrmEditBookmark(QWidget* Owner = nullptr);

    void SetBookmark(const TFtpBookmarkItem& Item);

    TFtpBookmarkItem Bookmark; // a copy; its Name is the edit's after OK

private:
    void OkClick();

    QLineEdit* eName;
    QLabel* lSite;
    QLabel* lDir;
};
