#pragma once
// The format writers behind exportRecordings (Exporter.cpp): each writes the
// whole dataset into `path` (a temporary name beside the output).
#include <QString>
#include <cstdint>
#include <functional>

#include "Exporter.h"
#include "PingReader.h"

namespace sonarexport {

// What the first pass over the selection found.
struct Shape {
    std::int64_t pings = 0;
    int firstChannel = 0;
    int channels = 1;
    std::uint32_t bins = 0;
};

struct WriteJob {
    PingReader* reader = nullptr;
    Shape shape;
    const ExportOptions* options = nullptr;
    QString path;
    // Called after every ping written; false: cancelled, stop.
    std::function<bool()> tick;
    QString error;
    bool cancelled = false;
    int pictures = 0;
};

bool writeCsv(WriteJob& job);
bool writeNpz(WriteJob& job);
bool writeNetcdf(WriteJob& job);
bool writePictures(WriteJob& job);

// "2026-01-01T00:00:00.050Z" for a time in ms since 1970-01-01 UTC.
std::string isoTime(std::int64_t ms);

} // namespace sonarexport
