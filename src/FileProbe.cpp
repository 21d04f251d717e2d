/*
 * Tells whether a URL names an existing local file or directory; other schemes give false.
 */
#include "FileProbe.h"

#include <QFileInfo>

bool FileProbe::exists(const QUrl& inFile) const
{
    return inFile.isLocalFile() && QFileInfo::exists(inFile.toLocalFile());
}
