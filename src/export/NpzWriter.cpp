// NumPy .npz: a zip archive of .npy arrays (stored, like numpy.savez), one
// per name of the layout. The zip container is libzip's; the arrays are
// handed to it through source callbacks, so the echo streams from the
// recordings while libzip writes it and nothing is held whole in memory.
#include <QFile>
#include <QTemporaryFile>
#include <cstring>
#include <string>
#include <vector>
#include <zip.h>

#include "RecordingIndex.h"
#include "Writers.h"

namespace sonarexport {

namespace {

// The .npy 1.0 header: magic, version, length, a Python dict padded with
// spaces to a multiple of 64 bytes and ended by a newline.
std::string npyHeader(const char* descr, const std::vector<std::int64_t>& shape)
{
    std::string dims;
    for (std::size_t i = 0; i < shape.size(); ++i)
        dims += std::to_string(shape[i]) + (shape.size() == 1 ? "," : (i + 1 < shape.size() ? ", " : ""));
    std::string dict = std::string("{'descr': '") + descr + "', 'fortran_order': False, 'shape': (" + dims + "), }";
    const std::size_t unpadded = 10 + dict.size() + 1;
    dict.append((64 - unpadded % 64) % 64, ' ');
    dict += '\n';
    std::string out("\x93NUMPY\x01\x00", 8);
    out += char(dict.size() & 0xff);
    out += char(dict.size() >> 8);
    return out + dict;
}

struct Column {
    const char* name;
    const char* descr;
    std::size_t size;
    void (*get)(const PingMeta&, unsigned char*);
};

template <typename T>
void put(unsigned char* out, T v)
{
    std::memcpy(out, &v, sizeof v);   // .npy little-endian, as every host this runs on
}

const Column kColumns[] = {
    {"time", "<f8", 8, [](const PingMeta& p, unsigned char* o) { put(o, p.time); }},
    {"frame", "<u4", 4, [](const PingMeta& p, unsigned char* o) { put(o, p.frame); }},
    {"bearing", "<f4", 4, [](const PingMeta& p, unsigned char* o) { put(o, p.bearing); }},
    {"bin_count", "<u4", 4, [](const PingMeta& p, unsigned char* o) { put(o, p.binCount); }},
    {"range_resolution", "<f4", 4, [](const PingMeta& p, unsigned char* o) { put(o, p.rangeResolution); }},
    {"max_range", "<f4", 4, [](const PingMeta& p, unsigned char* o) { put(o, p.maxRange); }},
    {"sound_speed", "<f4", 4, [](const PingMeta& p, unsigned char* o) { put(o, p.soundSpeed); }},
    {"gain", "|u1", 1, [](const PingMeta& p, unsigned char* o) { put(o, p.gain); }},
    {"step", "<f4", 4, [](const PingMeta& p, unsigned char* o) { put(o, p.step); }},
    {"frequency", "<f4", 4, [](const PingMeta& p, unsigned char* o) { put(o, p.frequency); }},
    {"heading", "<f8", 8, [](const PingMeta& p, unsigned char* o) { put(o, p.heading); }},
    {"latitude", "<f8", 8, [](const PingMeta& p, unsigned char* o) { put(o, p.latitude); }},
    {"longitude", "<f8", 8, [](const PingMeta& p, unsigned char* o) { put(o, p.longitude); }},
};

// A source that libzip reads from: a header, then bytes made on demand.
struct Source {
    WriteJob* job = nullptr;
    QFile* pings = nullptr;            // the per-ping values, written while the echo streams
    const Column* column = nullptr;    // null: the echo
    std::string header;
    std::vector<unsigned char> buffer;
    std::size_t pos = 0;
    std::int64_t done = 0;             // pings turned into bytes
    zip_uint64_t total = 0;
    zip_error_t error;
    bool failed = false;

    bool refill()
    {
        buffer.clear();
        pos = 0;
        const Shape& s = job->shape;
        if (done >= s.pings)
            return true;
        if (!column) {
            PingReader& r = *job->reader;
            if (!r.next()) {
                job->error = r.failed() ? r.error() : QStringLiteral("the recordings changed while they were exported");
                return false;
            }
            buffer.resize(std::size_t(s.channels) * s.bins * 2);
            r.echoRow(reinterpret_cast<std::uint16_t*>(buffer.data()), s.firstChannel, s.channels, s.bins);
            const PingMeta& m = r.meta();
            if (pings->write(reinterpret_cast<const char*>(&m), sizeof m) != qint64(sizeof m)) {
                job->error = QStringLiteral("cannot write a temporary file (disk full?)");
                return false;
            }
            ++done;
            if (!job->tick()) {
                job->cancelled = true;
                return false;
            }
            return true;
        }
        // The per-ping values, many pings at a time.
        constexpr std::int64_t kBatch = 4096;
        const std::int64_t n = std::min(kBatch, s.pings - done);
        std::vector<PingMeta> metas(static_cast<std::size_t>(n));
        const qint64 want = qint64(n) * qint64(sizeof(PingMeta));
        if (!pings->seek(done * qint64(sizeof(PingMeta)))
            || pings->read(reinterpret_cast<char*>(metas.data()), want) != want) {
            job->error = QStringLiteral("cannot read a temporary file");
            return false;
        }
        buffer.resize(std::size_t(n) * column->size);
        for (std::int64_t i = 0; i < n; ++i)
            column->get(metas[std::size_t(i)], buffer.data() + std::size_t(i) * column->size);
        done += n;
        return true;
    }
};

zip_int64_t sourceCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* s = static_cast<Source*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        s->buffer.assign(s->header.begin(), s->header.end());
        s->pos = 0;
        s->done = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        auto* out = static_cast<unsigned char*>(data);
        zip_uint64_t given = 0;
        while (given < len) {
            if (s->pos >= s->buffer.size()) {
                if (s->done >= s->job->shape.pings)
                    break;
                if (!s->refill()) {
                    s->failed = true;
                    zip_error_set(&s->error, ZIP_ER_READ, 0);
                    return -1;
                }
                continue;
            }
            const std::size_t n = std::min<std::size_t>(std::size_t(len - given), s->buffer.size() - s->pos);
            std::memcpy(out + given, s->buffer.data() + s->pos, n);
            s->pos += n;
            given += n;
        }
        return zip_int64_t(given);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->valid |= ZIP_STAT_SIZE;
        st->size = s->total;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

bool writeNpz(WriteJob& job)
{
    QTemporaryFile pings;
    if (!pings.open()) {
        job.error = QStringLiteral("cannot make a temporary file");
        return false;
    }
    int zerr = 0;
    zip_t* zip = zip_open(job.path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (!zip) {
        job.error = QStringLiteral("%1: cannot create").arg(job.path);
        return false;
    }
    const Shape& shape = job.shape;
    // The echo first: libzip writes the entries in this order, and the echo's
    // pass fills the temporary file that the other arrays are read from.
    std::vector<std::unique_ptr<Source>> sources;
    auto add = [&](const Column* column) {
        auto s = std::make_unique<Source>();
        s->job = &job;
        s->pings = &pings;
        s->column = column;
        zip_error_init(&s->error);
        if (column) {
            s->header = npyHeader(column->descr, {shape.pings});
            s->total = s->header.size() + zip_uint64_t(shape.pings) * column->size;
        } else {
            s->header = npyHeader("<u2", {shape.pings, shape.channels, std::int64_t(shape.bins)});
            s->total = s->header.size() + zip_uint64_t(shape.pings) * zip_uint64_t(shape.channels) * shape.bins * 2;
        }
        zip_source_t* src = zip_source_function(zip, sourceCallback, s.get());
        if (!src)
            return false;
        const std::string name = std::string(column ? column->name : "echo") + ".npy";
        const zip_int64_t index = zip_file_add(zip, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(src);
            return false;
        }
        zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
        sources.push_back(std::move(s));
        return true;
    };
    bool ok = add(nullptr);
    for (const Column& c : kColumns)
        ok = ok && add(&c);
    // The mounting offset, a 0-d array (NumPy has no file attributes).
    std::string offset = npyHeader("<f8", {});
    offset.append(8, '\0');
    std::memcpy(&offset[offset.size() - 8], &job.options->headingOffset, 8);
    if (ok) {
        zip_source_t* src = zip_source_buffer(zip, offset.data(), offset.size(), 0);
        const zip_int64_t index = src ? zip_file_add(zip, "heading_offset.npy", src, ZIP_FL_ENC_UTF_8) : -1;
        if (src && index < 0)
            zip_source_free(src);
        ok = index >= 0;
    }
    if (ok)
        ok = zip_close(zip) == 0;
    if (!ok) {
        if (job.error.isEmpty() && !job.cancelled)
            job.error = QStringLiteral("%1: cannot write: %2").arg(job.path, QString::fromUtf8(zip_strerror(zip)));
        zip_discard(zip);
    }
    for (auto& s : sources)
        zip_error_fini(&s->error);
    return ok;
}

} // namespace sonarexport
