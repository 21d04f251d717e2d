#pragma once
// Keeps a test away from the user's real settings: QSettings on this platform
// follows XDG_CONFIG_HOME, pointed at a private folder before the first use.
// Include in exactly one source file of a test binary.
#include <QTemporaryDir>
#include <QtGlobal>

namespace isolated_settings {
inline QTemporaryDir* g_configDir = nullptr;
inline void isolate()
{
    g_configDir = new QTemporaryDir;
    qputenv("XDG_CONFIG_HOME", g_configDir->path().toUtf8());
}
Q_CONSTRUCTOR_FUNCTION(isolate)
} // namespace isolated_settings
