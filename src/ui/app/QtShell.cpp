/*
 * Turns a target into a URL and hands it to the desktop, trying an existing local path before an
 * address.
 */
#include "ui/app/QtShell.h"

#include <QDesktopServices>
#include <QFileInfo>

bool TQtShell::Open(const std::string& target)
{
    const QUrl url = ShellUrl(target);
    return url.isValid() && QDesktopServices::openUrl(url);
}

QUrl ShellUrl(const std::string& target)
{
    const QString text = QString::fromStdString(target);
    const QFileInfo local(text);
    // exists() follows links, so isSymLink() is what keeps a dangling link local.
    if (local.exists() || local.isSymLink())
        return QUrl::fromLocalFile(local.absoluteFilePath());
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
        return url;
    return QUrl::fromLocalFile(local.absoluteFilePath());
}
