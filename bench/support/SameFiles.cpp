/*
 * Lists a folder's files and counts those that are byte for byte equal in two folders, reading
 * each pair whole into memory.
 */
#include "support/SameFiles.h"

#include <QDir>
#include <QFile>

namespace {

bool ReadAll(const std::string& Path, QByteArray& Bytes)
{
    QFile File(QString::fromStdString(Path));
    if (!File.open(QIODevice::ReadOnly))
        return false;
    Bytes = File.readAll();
    return true;
}

} // namespace

std::vector<std::string> FileNames(const std::string& Folder)
{
    std::vector<std::string> Names;
    // Sub-folders are neither listed nor entered.
    const QStringList Found = QDir(QString::fromStdString(Folder)).entryList(QDir::Files, QDir::Name);
    for (const QString& Name : Found)
        Names.push_back(Name.toStdString());
    return Names;
}

int CountSameFiles(const std::string& Source, const std::string& Target,
                   const std::vector<std::string>& Names)
{
    int Same = 0;
    QByteArray Want, Have;
    // A file that cannot be opened on either side counts as different; the comparison is then
    // skipped, so bytes left from an earlier name are not compared.
    for (const std::string& Name : Names)
        Same +=
            ReadAll(Source + "/" + Name, Want) && ReadAll(Target + "/" + Name, Have) && Want == Have ? 1 : 0;
    return Same;
}
