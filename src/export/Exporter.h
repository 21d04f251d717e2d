#pragma once
// Export of recordings for analysis: NetCDF-4, NumPy .npz, CSV and pictures,
// all with the same names per ping (see the README's "Exporting recordings").
// One call does the whole export; the command-line tool and the window's
// background job share it. Nothing appears under the output's name until the
// export is complete: it is written beside it and renamed at the end.
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>

#include "PingReader.h"

namespace sonarexport {

enum class Format { NetCdf, Npz, Csv, Png };

struct ExportOptions {
    QStringList inputs;
    QString output;
    Format format = Format::Npz;
    Selection selection;
    int pictureSize = 800;       // pictures: side in pixels
    bool force = false;          // replace an existing output
    QString commandLine;         // kept in the NetCDF history
    // The head's zero against the vehicle's bow, degrees clockwise: kept in
    // the file's attributes (bearings stay as the head reported them).
    double headingOffset = 0.0;
};

struct ExportResult {
    enum Status { Done = 0, Failed = 1, Cancelled = 3 };
    Status status = Failed;
    QString message;             // one line: why it failed
    std::int64_t pings = 0;
    int channels = 0;
    std::uint32_t bins = 0;
    int pictures = 0;
};

// Share done (0..1); returns false to cancel the export.
using ProgressFn = std::function<bool(double)>;
// Findings in the recordings (skipped records, time gaps), one line each.
using NoticeFn = std::function<void(const QString&)>;

ExportResult exportRecordings(const ExportOptions& options, const ProgressFn& progress = ProgressFn(),
                              const NoticeFn& notice = NoticeFn());

// The format an output name asks for by its suffix (.nc, .npz, .csv; a name
// without a suffix or ending in a slash is a folder of pictures).
bool formatForName(const QString& output, Format* format);
bool formatFromWord(const QString& word, Format* format);   // netcdf, npz, csv, png
QString formatWord(Format format);

// Whether this build can write NetCDF (netCDF-C was found when it was built).
bool netcdfAvailable();

constexpr int kMinPictureSize = 64;
constexpr int kMaxPictureSize = 8192;

} // namespace sonarexport
