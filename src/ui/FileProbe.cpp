/*
 * Answers two questions about the disk for the UI: whether a local URL names something that
 * exists, and which folder can take pictures.
 */
#include "FileProbe.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

bool FileProbe::exists(const QUrl& inFile) const
{
    return inFile.isLocalFile() && QFileInfo::exists(inFile.toLocalFile());
}

QString FileProbe::picturesFolder() const
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir().mkpath(pictures))
        return pictures;
    return QDir::homePath();
}
