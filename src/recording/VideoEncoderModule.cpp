/*
 * Finds the encoder module on disk, loads it and hands out its function table. encoderApi() runs
 * load() once; load() walks searchPaths(), which builds its list from the program's own folder,
 * and checks the table before accepting it. The callers share the one outcome, be it a table or an
 * error text.
 */
#include "VideoEncoderModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ModuleLoader.h"
#include "RecordingIndex.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// Set by the build; these are the usual values.
#ifndef SONAR_VIDEO_MODULE_FILE
#if defined(_WIN32)
#define SONAR_VIDEO_MODULE_FILE "sonar-video.dll"
#else
#define SONAR_VIDEO_MODULE_FILE "sonar-video.so"
#endif
#endif
#ifndef SONAR_VIDEO_MODULE_RELDIR
#define SONAR_VIDEO_MODULE_RELDIR "../lib/rova-sonar"
#endif

namespace videomodule {
namespace {

QString executableDir()
{
#if defined(_WIN32)
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    // A return equal to the buffer size means the path was cut off, so it counts as a failure and
    // gives an empty folder.
    if (n == 0 || n >= buffer.size())
        return {};
    return QFileInfo(QString::fromWCharArray(buffer.data(), int(n))).canonicalPath();
#elif defined(__linux__)
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
#else
    return QCoreApplication::applicationDirPath();
#endif
}

struct Loaded {
    const SonarVideoEncoderApi* api = nullptr;
    QString error;
};

Loaded load()
{
    Loaded out;
    const QStringList paths = searchPaths();
    QStringList tried;
    for (const QString& path : paths) {
        // Only a missing file moves the search on. The first file that exists settles it: if it
        // fails to load or its table is refused, later folders are not tried.
        if (!QFileInfo::exists(path)) {
            tried << path;
            continue;
        }
        using Entry = const SonarVideoEncoderApi* (*)();
        // Never unloaded: FFmpeg and OpenCV are not made to be unloaded.
        std::string reason;
        void* library = modules::load(recording::toFsPath(QDir::toNativeSeparators(path)), &reason);
        if (!library) {
            out.error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(reason.c_str()));
            return out;
        }
        const auto entry = reinterpret_cast<Entry>(modules::symbol(library, SONAR_VIDEO_ENCODER_ENTRY));
        const SonarVideoEncoderApi* api = entry ? entry() : nullptr;
        // The version is compared before the function pointers are read, since another version may
        // lay them out differently.
        if (!api || api->version != SONAR_VIDEO_ENCODER_API_VERSION || !api->open || !api->write || !api->close) {
            out.error = QStringLiteral("%1: no encoder interface of version %2")
                            .arg(path)
                            .arg(SONAR_VIDEO_ENCODER_API_VERSION);
            return out;
        }
        out.api = api;
        return out;
    }
    out.error = QStringLiteral("not found: ") + tried.join(QStringLiteral(", "));
    return out;
}

} // namespace

QStringList searchPaths()
{
    const QString file = QStringLiteral(SONAR_VIDEO_MODULE_FILE);
    const QString exe = executableDir();
    QStringList out;
    if (exe.isEmpty())
        return out;
    out << QDir::cleanPath(exe + QLatin1Char('/') + QStringLiteral(SONAR_VIDEO_MODULE_RELDIR) + QLatin1Char('/') + file);
    out << QDir::cleanPath(exe + QLatin1Char('/') + file);
#ifdef SONAR_BUILD_DIR
    QString build = QFileInfo(QStringLiteral(SONAR_BUILD_DIR)).canonicalFilePath();
    // The slash keeps a sibling folder out: with build /a/build, /a/build/bin matches but
    // /a/build2 does not.
    if (!build.isEmpty() && (exe == build || exe.startsWith(build + QLatin1Char('/'))))
        out << build + QStringLiteral("/lib/") + file;
#endif
    return out;
}

const SonarVideoEncoderApi* encoderApi(QString* error)
{
    // A function-local static is initialised once even when several threads call together. A
    // failure is kept too, so a module added later goes unnoticed until the next start.
    static const Loaded loaded = load();
    if (error)
        *error = loaded.error;
    return loaded.api;
}

} // namespace videomodule
