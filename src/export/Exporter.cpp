/*
 * Carries out a whole export from a list of recordings to one file or one folder of pictures.
 * exportRecordings() first turns down outputs it must not replace, then reads the selection twice:
 * once to measure its shape, once through the writer of the chosen format. The writer fills a
 * temporary name beside the output, which is renamed only when writer and reader both ended well
 * and removed after a failure or a cancel.
 */
#include "Exporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "RecordingIndex.h"
#include "Writers.h"

namespace sonarexport {

namespace {

// Beside the output, so that the final rename stays on one file system.
QString temporaryName(const QString& output)
{
    // For /data/a.csv and process 1234 this gives /data/.a.csv.1234.part; the process number keeps
    // two programs exporting to the same name apart.
    const QFileInfo info(output);
    return QDir(info.absolutePath())
        .filePath(QStringLiteral(".%1.%2.part").arg(info.fileName()).arg(QCoreApplication::applicationPid()));
}

void removeAll(const QString& path)
{
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// A folder an earlier picture export made: only pictures and their list.
bool isPictureFolder(const QString& path)
{
    // Hidden entries are listed too: one other file or a subfolder is enough for a no. An empty
    // folder passes, since all_of holds for no entries.
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    return std::all_of(entries.begin(), entries.end(), [](const QFileInfo& e) {
        return e.isFile() && (e.suffix() == QLatin1String("png") || e.fileName() == QLatin1String("frames.csv"));
    });
}

} // namespace

bool formatFromWord(const QString& word, Format* format)
{
    // An unknown word leaves *format as it was.
    const QString w = word.toLower();
    if (w == QLatin1String("netcdf") || w == QLatin1String("nc"))
        *format = Format::NetCdf;
    else if (w == QLatin1String("npz"))
        *format = Format::Npz;
    else if (w == QLatin1String("csv"))
        *format = Format::Csv;
    else if (w == QLatin1String("png"))
        *format = Format::Png;
    else
        return false;
    return true;
}

bool formatForName(const QString& output, Format* format)
{
    // An existing folder wins over its suffix: a folder called run.csv asks for pictures.
    if (output.endsWith(QLatin1Char('/')) || output.endsWith(QLatin1Char('\\')) || QFileInfo(output).isDir()) {
        *format = Format::Png;
        return true;
    }
    // Only the part after the last dot counts: run.1.csv is CSV, while run.1 has the unknown
    // suffix 1 and is refused.
    const QString suffix = QFileInfo(output).suffix().toLower();
    if (suffix == QLatin1String("nc"))
        *format = Format::NetCdf;
    else if (suffix == QLatin1String("npz"))
        *format = Format::Npz;
    else if (suffix == QLatin1String("csv"))
        *format = Format::Csv;
    else if (suffix.isEmpty())
        *format = Format::Png;
    else
        return false;
    return true;
}

QString formatWord(Format format)
{
    switch (format) {
    case Format::NetCdf: return QStringLiteral("netcdf");
    case Format::Npz: return QStringLiteral("npz");
    case Format::Csv: return QStringLiteral("csv");
    case Format::Png: return QStringLiteral("png");
    }
    return QString();
}

ExportResult exportRecordings(const ExportOptions& options, const ProgressFn& progress, const NoticeFn& notice)
{
    ExportResult result;
    auto fail = [&](const QString& why) {
        result.status = ExportResult::Failed;
        result.message = why;
        return result;
    };
    if (options.format == Format::NetCdf && !netcdfAvailable())
        return fail(QStringLiteral("this build has no NetCDF support (netCDF-C was not found when it was built); "
                                   "export to .npz, .csv or pictures instead"));
    QString output = options.output;
    // With a slash at its end QFileInfo would see an empty file name, and the temporary name is
    // built from that. A lone slash is kept.
    while (output.size() > 1 && (output.endsWith(QLatin1Char('/')) || output.endsWith(QLatin1Char('\\'))))
        output.chop(1);
    if (output.isEmpty())
        return fail(QStringLiteral("no output name"));
    const QFileInfo outInfo(output);
    // exists() follows links, so a link to nothing shows up only through isSymLink().
    if (outInfo.exists() || outInfo.isSymLink()) {
        if (!options.force)
            return fail(QStringLiteral("%1 exists; give --force to replace it").arg(output));
        // Even with force, pictures replace only a folder that passes isPictureFolder(), and the
        // other formats never replace a folder.
        if (options.format == Format::Png ? !(outInfo.isDir() && isPictureFolder(output)) : outInfo.isDir())
            return fail(QStringLiteral("%1 exists and is not a %2 this export would replace")
                            .arg(output, options.format == Format::Png ? QStringLiteral("folder of exported pictures")
                                                                       : QStringLiteral("file")));
    }
    if (!QFileInfo(outInfo.absolutePath()).isDir())
        return fail(QStringLiteral("%1: no such folder").arg(outInfo.absolutePath()));
    // Every input is refused as output, whatever the spelling of its name.
    for (const QString& in : options.inputs)
        if (QFileInfo(in).canonicalFilePath() == outInfo.canonicalFilePath() && outInfo.exists())
            return fail(QStringLiteral("%1 is one of the recordings").arg(output));

    PingReader reader;
    QString error;
    if (!reader.open(options.inputs, &error, notice))
        return fail(error);
    reader.setSelection(options.selection);

    // First pass: how many pings, channels and bins the selection holds, so
    // that every format can state its shape before the data.
    bool cancelled = false;
    // At least 1, so that the shares below never divide by zero.
    const double total = double(std::max<std::int64_t>(1, reader.totalBytes()));
    // Counting takes the first fifth of the progress: halfway through it the share is 0.1, halfway
    // through the writing 0.2 + 0.8 x 0.5 = 0.6.
    constexpr double kFirstPass = 0.2;
    Shape shape;
    // A negative channel means all of them, starting at 0.
    shape.firstChannel = std::max(0, options.selection.channel);
    int maxChannels = 0;
    std::int64_t counted = 0;
    while (reader.next()) {
        ++shape.pings;
        maxChannels = std::max<int>(maxChannels, reader.meta().channels);
        // The cap bounds the row buffers that the writers size from this shape.
        shape.bins = std::max(shape.bins, std::min(reader.meta().binCount, kMaxBins));
        // The callback is asked once in 256 pings, and that is also where a cancel is noticed.
        if (progress && (++counted & 255) == 0 && !progress(kFirstPass * double(reader.bytesRead()) / total)) {
            cancelled = true;
            break;
        }
    }
    if (cancelled) {
        result.status = ExportResult::Cancelled;
        result.message = QStringLiteral("cancelled");
        return result;
    }
    // A read error ends the loop just as the end of the data does, so it must be ruled out before
    // zero pings are taken for an empty selection.
    if (reader.failed())
        return fail(reader.error());
    if (shape.pings == 0) {
        const Selection& s = options.selection;
        if (s.hasFrom || s.hasTo || s.hasFromMs || s.hasToMs || s.hasBearings || s.channel >= 0)
            return fail(QStringLiteral("no ping lies in the selection"));
        return fail(QStringLiteral("the recording holds no complete ping"));
    }
    shape.channels = options.selection.channel >= 0 ? 1 : std::max(1, maxChannels);
    result.pings = shape.pings;
    result.channels = shape.channels;
    result.bins = shape.bins;

    // The writers pull the same pings again from the start.
    if (!reader.rewind())
        return fail(reader.error());
    WriteJob job;
    job.reader = &reader;
    job.shape = shape;
    job.options = &options;
    job.path = temporaryName(output);
    removeAll(job.path);   // a stale one from a run that was killed
    std::int64_t written = 0;
    job.tick = [&]() {
        if (!progress || (++written & 63) != 0)
            return true;
        return progress(kFirstPass + (1.0 - kFirstPass) * double(reader.bytesRead()) / total);
    };
    bool ok = false;
    switch (options.format) {
    case Format::NetCdf: ok = writeNetcdf(job); break;
    case Format::Npz: ok = writeNpz(job); break;
    case Format::Csv: ok = writeCsv(job); break;
    case Format::Png: ok = writePictures(job); break;
    }
    // A writer only sees next() return false and takes it for the end; without this check a
    // recording that broke off in the middle would pass as a complete export.
    if (ok && reader.failed()) {
        ok = false;
        job.error = reader.error();
    }
    if (!ok) {
        removeAll(job.path);
        if (job.cancelled) {
            result.status = ExportResult::Cancelled;
            result.message = QStringLiteral("cancelled");
            return result;
        }
        return fail(job.error.isEmpty() ? QStringLiteral("%1: cannot write").arg(output) : job.error);
    }
    result.pictures = job.pictures;

    // The whole export appears at once under its name.
    std::error_code ec;
    // outInfo holds what was found before the export, while QFileInfo::exists() asks the disk
    // again. An output that appeared in the meantime is therefore reported as existing, not
    // overwritten.
    if (options.force && outInfo.exists()) {
        // A folder cannot be renamed onto one that still holds files, so the old pictures go
        // first; an old file is replaced by the rename itself.
        if (options.format == Format::Png)
            QDir(output).removeRecursively();
        std::filesystem::rename(recording::toFsPath(job.path), recording::toFsPath(output), ec);
    } else if (!QFileInfo::exists(output) && !outInfo.isSymLink()) {
        std::filesystem::rename(recording::toFsPath(job.path), recording::toFsPath(output), ec);
    } else {
        ec = std::make_error_code(std::errc::file_exists);
    }
    if (ec) {
        removeAll(job.path);
        return fail(QStringLiteral("%1: cannot put the export in place: %2")
                        .arg(output, QString::fromLocal8Bit(ec.message().c_str())));
    }
    // The export is already in place, so the answer is ignored: a cancel comes too late here.
    if (progress)
        progress(1.0);
    result.status = ExportResult::Done;
    return result;
}

} // namespace sonarexport
