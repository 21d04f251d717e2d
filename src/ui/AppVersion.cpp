/*
 * Returns the version texts that the build supplies as macros, fixed at compile time.
 */
#include "AppVersion.h"

#include "SonarVersion.h"

QString AppVersion::shown() { return QStringLiteral(SONAR_VERSION_SHOWN); }
QString AppVersion::releaseDate() { return QStringLiteral(SONAR_RELEASE_DATE); }
QString AppVersion::full() { return QStringLiteral(SONAR_VERSION); }
