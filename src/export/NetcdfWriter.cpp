// NetCDF-4 through netCDF-C: the per-ping variables on the unlimited `ping`
// dimension and echo(ping, channel, bin), compressed and chunked along ping,
// with CF attributes. Pings are gathered a chunk at a time and written with
// one call per chunk, so the library never merges partial chunks.
#include "Writers.h"

#ifdef SONAR_HAVE_NETCDF
#include <QCoreApplication>
#include <QFileInfo>
#include <netcdf.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#endif

namespace sonarexport {

#ifndef SONAR_HAVE_NETCDF

bool netcdfAvailable()
{
    return false;
}

// Lets exportRecordings() link in a build without the library; it turns the format down earlier,
// through netcdfAvailable().
bool writeNetcdf(WriteJob& job)
{
    job.error = QStringLiteral("this build has no NetCDF support");
    return false;
}

#else

bool netcdfAvailable()
{
    return true;
}

namespace {

// One per-ping variable of the file. The id stays -1 until the variable is defined and is then
// used for its attributes and data.
struct Var {
    const char* name;
    nc_type type;
    const char* units;        // null: none
    const char* longName;
    int id = -1;
};

void text(int nc, int var, const char* name, const std::string& value)
{
    // The length is given explicitly, so no terminating zero is stored.
    nc_put_att_text(nc, var, name, value.size(), value.data());
}

} // namespace

bool writeNetcdf(WriteJob& job)
{
    const Shape& shape = job.shape;
    int nc = -1;
    // Only the first error keeps its text: later failures are often just its consequences and must
    // not hide it.
    auto check = [&](int status) {
        if (status != NC_NOERR && job.error.isEmpty())
            job.error = QStringLiteral("%1: NetCDF: %2").arg(job.path, QString::fromUtf8(nc_strerror(status)));
        return status == NC_NOERR;
    };
    if (!check(nc_create(job.path.toUtf8().constData(), NC_NETCDF4 | NC_CLOBBER, &nc)))
        return false;

    // The order is fixed: the switch in flush() and the attribute lines below address the entries
    // by position. Each type must also match the width that flush() copies, so a new variable
    // needs a case there.
    Var vars[] = {
        {"time", NC_DOUBLE, "seconds since 1970-01-01 00:00:00 UTC", "time of the ping (recording time stamp)"},
        {"frame", NC_UINT, nullptr, "frame serial number of the ping"},
        {"bearing", NC_FLOAT, "degree", "bearing of the ping as the head reports it (channel 1 looks along it + 180)"},
        {"bin_count", NC_UINT, "1", "range bins of the ping"},
        {"range_resolution", NC_FLOAT, "m", "length of a range bin: bin i lies at i x range_resolution"},
        {"max_range", NC_FLOAT, "m", "range setting of the head"},
        {"sound_speed", NC_FLOAT, "m s-1", "speed of sound the head uses"},
        {"gain", NC_UBYTE, "1", "gain (brightness) setting of the head"},
        {"step", NC_FLOAT, "degree", "angle between pings"},
        {"frequency", NC_FLOAT, nullptr, "centre frequency as the head reports it"},
        {"heading", NC_DOUBLE, "degree", "heading of the vehicle, degrees true, from the .nav (NaN: no fix within 2 s)"},
        {"latitude", NC_DOUBLE, "degrees_north", "latitude of the vehicle (WGS 84), from the .nav (NaN: no fix within 2 s)"},
        {"longitude", NC_DOUBLE, "degrees_east", "longitude of the vehicle (WGS 84), from the .nav (NaN: no fix within 2 s)"},
    };
    constexpr int kVars = int(sizeof vars / sizeof vars[0]);
    // About 1 MiB of echo per chunk: one ping reads back quickly, and the
    // compressor gets long runs.
    const std::size_t pingBytes = std::size_t(shape.channels) * shape.bins * 2;
    // With 2 channels of 1000 bins a ping takes 4000 bytes, so 1048576 / 4000 = 262 pings make a
    // chunk, or 100 if the selection holds only 100. The innermost max avoids dividing by zero
    // when there are no bins; the others keep a chunk at one ping or more, even where a single
    // ping exceeds 1 MiB.
    const std::size_t chunkPings =
        std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(shape.pings), std::max<std::size_t>(1, (1u << 20) / std::max<std::size_t>(1, pingBytes))));
    int dimPing, dimChannel, dimBin, echoVar;
    // The bin dimension is at least 1 long because netCDF reads a length of 0 as NC_UNLIMITED.
    bool ok = check(nc_def_dim(nc, "ping", NC_UNLIMITED, &dimPing))
              && check(nc_def_dim(nc, "channel", std::size_t(shape.channels), &dimChannel))
              && check(nc_def_dim(nc, "bin", std::max<std::size_t>(1, shape.bins), &dimBin));
    // A per-ping value takes at most 8 bytes, so these variables get chunks of at least 4096
    // pings; the echo's chunk length could leave them in many tiny pieces.
    const std::size_t perPingChunk = std::max<std::size_t>(chunkPings, 4096);
    for (int i = 0; ok && i < kVars; ++i) {
        Var& v = vars[i];
        // The three ones switch on the shuffle filter, switch on deflate and choose level 1, the
        // fastest. Shuffling puts bytes of equal weight side by side, which helps with slowly
        // changing numbers.
        ok = check(nc_def_var(nc, v.name, v.type, 1, &dimPing, &v.id))
             && check(nc_def_var_chunking(nc, v.id, NC_CHUNKED, &perPingChunk))
             && check(nc_def_var_deflate(nc, v.id, 1, 1, 1));
        if (!ok)
            break;
        if (v.units)
            text(nc, v.id, "units", v.units);
        text(nc, v.id, "long_name", v.longName);
    }
    if (ok) {
        // Positions in vars[]: 0 is time, 2 bearing, 10 heading, 11 latitude and 12 longitude.
        text(nc, vars[0].id, "standard_name", "time");
        text(nc, vars[0].id, "calendar", "standard");
        text(nc, vars[0].id, "axis", "T");
        text(nc, vars[11].id, "standard_name", "latitude");
        text(nc, vars[12].id, "standard_name", "longitude");
        text(nc, vars[2].id, "comment", "head-relative: no mounting offset and no heading applied");
        text(nc, vars[10].id, "comment", "true bearing of a ping = heading + heading_offset + bearing");
        const int dims[3] = {dimPing, dimChannel, dimBin};
        const std::size_t chunks[3] = {chunkPings, std::size_t(shape.channels), std::max<std::size_t>(1, shape.bins)};
        // Has the variable's own type, because netCDF takes the fill value through an untyped
        // pointer.
        const unsigned short fill = kFillValue;
        ok = check(nc_def_var(nc, "echo", NC_USHORT, 3, dims, &echoVar))
             && check(nc_def_var_chunking(nc, echoVar, NC_CHUNKED, chunks))
             && check(nc_def_var_deflate(nc, echoVar, 1, 1, 1))
             && check(nc_def_var_fill(nc, echoVar, 0, &fill));
        if (ok) {
            text(nc, echoVar, "long_name", "echo amplitude: 16-bit sample of the bin, 65535 past the ping's bin_count");
            text(nc, echoVar, "units", "1");
            text(nc, echoVar, "coordinates", "time bearing");
        }
    }
    if (ok) {
        QStringList names;
        // The file names go in without their folders.
        for (const QString& f : job.reader->files())
            names << QFileInfo(f).fileName();
        text(nc, NC_GLOBAL, "Conventions", "CF-1.8");
        text(nc, NC_GLOBAL, "title", "Echoes of a mechanically scanned imaging sonar");
        text(nc, NC_GLOBAL, "source", names.join(QStringLiteral(", ")).toStdString());
        text(nc, NC_GLOBAL, "device_name", job.reader->deviceName().toStdString());
        const QString history = QStringLiteral("%1 %2: %3")
                                    .arg(QCoreApplication::applicationName().isEmpty() ? QStringLiteral("sonar-export")
                                                                                        : QCoreApplication::applicationName(),
                                         QStringLiteral(SONAR_EXPORT_VERSION), job.options->commandLine);
        text(nc, NC_GLOBAL, "history", history.toStdString());
        const double offset = job.options->headingOffset;
        ok = check(nc_put_att_double(nc, NC_GLOBAL, "heading_offset", NC_DOUBLE, 1, &offset));
        text(nc, NC_GLOBAL, "heading_offset_comment",
             "the head's zero against the vehicle's bow, degrees clockwise; not applied to bearing");
        ok = check(nc_enddef(nc));
    }

    // Gathered a chunk of pings at a time.
    std::vector<std::uint16_t> echo(chunkPings * std::size_t(shape.channels) * shape.bins);
    std::vector<PingMeta> metas(chunkPings);
    // Eight bytes a ping fit the widest type, NC_DOUBLE; narrower columns use only the front of
    // the buffer.
    std::vector<unsigned char> column(chunkPings * 8);
    std::size_t start = 0;
    // Writes the first n gathered pings at position start, which lengthens the unlimited
    // dimension, and moves start on. 600 pings in chunks of 262 go out as 262, 262 and 76,
    // starting at 0, 262 and 524. n is 0 at the end when the last chunk came out full.
    auto flush = [&](std::size_t n) {
        if (n == 0)
            return true;
        const std::size_t s3[3] = {start, 0, 0};
        const std::size_t c3[3] = {n, std::size_t(shape.channels), shape.bins};
        // Without bins there is no echo to write, but the per-ping values still go out.
        bool good = shape.bins == 0 || check(nc_put_vara(nc, echoVar, s3, c3, echo.data()));
        for (int i = 0; good && i < kVars; ++i) {
            unsigned char* out = column.data();
            for (std::size_t k = 0; k < n; ++k) {
                const PingMeta& p = metas[k];
                // Packs one field of the gathered pings into an array without gaps: nc_put_vara()
                // converts nothing and expects values of the variable's type side by side.
                switch (i) {
                case 0: std::memcpy(out + k * 8, &p.time, 8); break;
                case 1: std::memcpy(out + k * 4, &p.frame, 4); break;
                case 2: std::memcpy(out + k * 4, &p.bearing, 4); break;
                case 3: std::memcpy(out + k * 4, &p.binCount, 4); break;
                case 4: std::memcpy(out + k * 4, &p.rangeResolution, 4); break;
                case 5: std::memcpy(out + k * 4, &p.maxRange, 4); break;
                case 6: std::memcpy(out + k * 4, &p.soundSpeed, 4); break;
                case 7: out[k] = p.gain; break;
                case 8: std::memcpy(out + k * 4, &p.step, 4); break;
                case 9: std::memcpy(out + k * 4, &p.frequency, 4); break;
                case 10: std::memcpy(out + k * 8, &p.heading, 8); break;
                case 11: std::memcpy(out + k * 8, &p.latitude, 8); break;
                case 12: std::memcpy(out + k * 8, &p.longitude, 8); break;
                }
            }
            // These variables have one dimension, so the addresses of start and n serve as index
            // and count arrays of length one.
            good = check(nc_put_vara(nc, vars[i].id, &start, &n, column.data()));
        }
        start += n;
        return good;
    };
    std::size_t held = 0;
    PingReader& reader = *job.reader;
    while (ok && reader.next()) {
        // The values and the samples of a ping use the same slot number, which keeps them together
        // when flush() writes both.
        metas[held] = reader.meta();
        reader.echoRow(echo.data() + held * std::size_t(shape.channels) * shape.bins, shape.firstChannel,
                       shape.channels, shape.bins);
        // Flushing only full chunks inside the loop keeps start a multiple of chunkPings, so each
        // of these writes covers exactly one echo chunk.
        if (++held == chunkPings) {
            ok = flush(held);
            held = 0;
        }
        // Asked only while all went well, so that a failed write is not reported as a cancel.
        if (ok && !job.tick()) {
            job.cancelled = true;
            ok = false;
        }
    }
    // Writes the pings left over from the last, partly filled chunk; after a failure or a cancel
    // they are dropped.
    if (ok)
        ok = flush(held);
    // Closed after a failure too, so that the file is released before the caller removes it.
    // Closing also writes out what the library still holds, so its status decides the result when
    // all else went well.
    const int closed = nc_close(nc);
    return ok && check(closed);
}

#endif

} // namespace sonarexport
