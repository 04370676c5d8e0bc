/*
 * Asks the user through modal Qt dialogs and translates between the program's Windows-style
 * requests and Qt. Flags, filters and texts pass through small helpers, the dialog runs in
 * RunModal, and the answer comes back as an ID number or through the caller's reference. A
 * cancelled input box or file dialog leaves the caller's value as it was. The file and folder
 * prompts hold a guard that puts the process's current folder back when they return.
 */
#include "ui/app/QtPrompt.h"

#include "ui/widgets/ModalRunner.h"
#include "ui/dialogs/ufSelectFolder.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

// The threshold is QtWarningMsg, so the info messages below appear only when a logging rule turns
// this category's info level on.
Q_LOGGING_CATEGORY(lcPrompt, "kestrix.prompt", QtWarningMsg)

namespace {

struct TButtonId
{
    QMessageBox::StandardButton Button;
    int Id;
};

// Pairs each Qt button used here with the ID that callers expect. A button added to Buttons()
// needs a row here too, or IdOf() reports it as 0.
const TButtonId ButtonIds[] = {{QMessageBox::Ok, IDOK},         {QMessageBox::Cancel, IDCANCEL},
                               {QMessageBox::Abort, IDABORT},   {QMessageBox::Retry, IDRETRY},
                               {QMessageBox::Ignore, IDIGNORE}, {QMessageBox::Yes, IDYES},
                               {QMessageBox::No, IDNO}};

// The buttons of each MB_ type, in the order MB_DEFBUTTONn counts them.
std::vector<QMessageBox::StandardButton> Buttons(unsigned flags)
{
    // The list is never empty, since plain OK and unknown types both end in the default case;
    // MessageBox relies on that when it falls back to element 0.
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {QMessageBox::Ok, QMessageBox::Cancel};
    case MB_ABORTRETRYIGNORE:
        return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
    case MB_YESNOCANCEL:
        return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case MB_YESNO:
        return {QMessageBox::Yes, QMessageBox::No};
    case MB_RETRYCANCEL:
        return {QMessageBox::Retry, QMessageBox::Cancel};
    default:
        return {QMessageBox::Ok};
    }
}

QMessageBox::Icon Icon(unsigned flags)
{
    switch (flags & MB_ICONMASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int IdOf(QMessageBox::StandardButton button)
{
    for (const TButtonId& entry : ButtonIds)
        if (entry.Button == button)
            return entry.Id;
    return 0;
}

// Prefers the modal dialog already open, so a question raised from within it stacks on top of it.
// With no active window the result is null and the dialog has no parent.
QWidget* DialogParent()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

// Line breaks as the program writes them: CR LF, or CR alone.
QString FromWindowsText(const std::string& text)
{
    // CR LF must go first: replaced the other way round, "a\r\nb" would get two line breaks
    // instead of one.
    return QString::fromStdString(text).replace("\r\n", "\n").replace(u'\r', u'\n');
}

// Keeps the process's current folder whatever a dialog does to it.
class TCurrentFolderGuard
{
public:
    ~TCurrentFolderGuard() { QDir::setCurrent(FFolder); }

private:
    // Read when the guard is constructed, so the guard is declared before the dialog; it is then
    // also destroyed after it.
    QString FFolder = QDir::currentPath();
};

// InitialDir wins over the folder of the proposed name. Without it, "/tmp/a.txt" starts in "/tmp",
// and a bare "a.txt" or an empty name in the current folder.
QString StartFolder(const TFileDialog& request)
{
    if (!request.InitialDir.empty())
        return QString::fromStdString(request.InitialDir);
    const QFileInfo proposed(QString::fromStdString(request.FileName));
    return proposed.path().isEmpty() ? QDir::currentPath() : proposed.absolutePath();
}

void SetUpFileDialog(QFileDialog& dialog, const TFileDialog& request)
{
    dialog.setObjectName("FileDialog");
    dialog.setWindowTitle(QString::fromStdString(request.Title));
    dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // MustExist counts only when opening; a save dialog has to accept names that do not exist yet.
    dialog.setFileMode(!request.Save && request.MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.OverwritePrompt);
    dialog.setNameFilters(QtNameFilters(request.Filter));
    QString suffix = QString::fromStdString(request.DefaultExt);
    dialog.setDefaultSuffix(suffix.startsWith('.') ? suffix.mid(1) : suffix);
    dialog.setDirectory(StartFolder(request));
    // Only the bare name is selected; a full path could move the dialog away from the folder
    // StartFolder() chose.
    if (!request.FileName.empty())
        dialog.selectFile(QFileInfo(QString::fromStdString(request.FileName)).fileName());
}

} // namespace

int TQtPromptService::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    const QString title = caption.empty() ? QStringLiteral("Kestrix") : QString::fromStdString(caption);
    qCInfo(lcPrompt).noquote() << "message box" << title << ":" << FromWindowsText(text);
    QMessageBox box(Icon(flags), title, FromWindowsText(text), QMessageBox::NoButton, DialogParent());
    box.setObjectName("MessageBox");
    box.setTextFormat(Qt::PlainText);
    const std::vector<QMessageBox::StandardButton> buttons = Buttons(flags);
    for (QMessageBox::StandardButton button : buttons)
        box.addButton(button);
    // MB_DEFBUTTON2 is 0x100, so shifting by 8 gives index 1: No in a Yes/No box. An index past
    // the end, such as MB_DEFBUTTON3 on two buttons, falls back to the first button.
    const size_t defaultIndex = (flags & MB_DEFMASK) >> 8;
    box.setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0]);
    RunModal(box);
    // Escape gives the box's escape button (Cancel, else No or Abort, else
    // OK), which is also its most cautious answer.
    QAbstractButton* clicked = box.clickedButton();
    return clicked ? IdOf(box.standardButton(clicked)) : CautiousMessageBoxResult(flags);
}

bool TQtPromptService::InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                                  bool masked)
{
    qCInfo(lcPrompt).noquote() << "input box" << QString::fromStdString(caption) << ":"
                               << QString::fromStdString(prompt);
    QInputDialog dialog(DialogParent());
    dialog.setObjectName("InputQuery");
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(QString::fromStdString(caption));
    dialog.setLabelText(FromWindowsText(prompt));
    dialog.setTextValue(QString::fromStdString(value));
    if (masked) {
        dialog.setTextEchoMode(QLineEdit::Password);
        ShowStarsInPasswordEdit(dialog.findChild<QLineEdit*>());
    }
    if (RunModal(dialog) != QDialog::Accepted)
        return false;
    value = dialog.textValue().toStdString();
    return true;
}

bool TQtPromptService::PromptForFile(TFileDialog& request)
{
    qCInfo(lcPrompt).noquote() << "file dialog" << QString::fromStdString(request.Title);
    TCurrentFolderGuard keep;
    QFileDialog dialog(DialogParent());
    SetUpFileDialog(dialog, request);
    if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    request.FileName = dialog.selectedFiles().first().toStdString();
    return true;
}

bool TQtPromptService::PromptForFolder(const std::string& title, std::string& folder)
{
    qCInfo(lcPrompt).noquote() << "folder dialog" << QString::fromStdString(title);
    TCurrentFolderGuard keep;
    return SelectFolder(title, folder);
}

QStringList QtNameFilters(const std::string& filter)
{
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    // Parts come in pairs of description and patterns; a last part without a partner is dropped,
    // and an empty filter gives an empty list.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        // A pattern list already in the description is cut off, as the real patterns are appended
        // below: "Logs (*.log)" becomes "Logs". With open > 0, a description that is nothing but
        // parentheses is kept.
        const qsizetype open = description.lastIndexOf('(');
        if (open > 0 && description.endsWith(')'))
            description = description.left(open).trimmed();
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(';'))
            if (!pattern.trimmed().isEmpty())
                patterns << (pattern.trimmed() == "*.*" ? QStringLiteral("*") : pattern.trimmed());
        if (!patterns.isEmpty()) // a pair without a pattern would match nothing
            filters << QString("%1 (%2)").arg(description, patterns.join(' '));
    }
    return filters;
}

