// CSV: one line per ping and channel. Numbers are written with to_chars,
// which knows no locale: '.' as decimal point on every system.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "RecordingIndex.h"
#include "Writers.h"

namespace sonarexport {

namespace {

// Gathers the rows of one ping in memory, so that a ping costs one fwrite whatever its number of
// channels. The same buffer serves ping after ping.
class Line {
public:
    void reserve(std::size_t n) { m_text.reserve(n); }
    void text(const char* s) { m_text += s; }
    void text(const std::string& s) { m_text += s; }
    void comma() { m_text += ','; }
    template <typename T>
    void number(T v)
    {
        char buf[40];
        // Without a precision, to_chars gives the shortest text that reads back to the same
        // floating-point value. It writes no terminating zero, so the text ends at r.ptr.
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        m_text.append(buf, r.ptr);
    }
    std::string& str() { return m_text; }

private:
    std::string m_text;
};

// Days from 1970-01-01 to year/month/day (proleptic Gregorian), inverted.
void civilFromDays(std::int64_t z, int* y, unsigned* m, unsigned* d)
{
    // Counts from 1 March of year 0, which puts the leap day at the end of a year. For z = 0:
    // 719468, era 4, day 135080 of it, year 369 of the era, day 306 from March, mp 10, hence 1
    // January, and 1969 moves on to 1970.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int>(yy + (*m <= 2));
}

} // namespace

std::string isoTime(std::int64_t ms)
{
    std::int64_t days = ms / 86400000;
    std::int64_t rest = ms % 86400000;
    // Division truncates towards zero, so a time before 1970 borrows a day: -1 ms becomes day -1
    // with 86399999 ms left, 1969-12-31T23:59:59.999Z.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    int y;
    unsigned m, d;
    civilFromDays(days, &y, &m, &d);
    const int h = int(rest / 3600000), mi = int(rest / 60000 % 60), s = int(rest / 1000 % 60), f = int(rest % 1000);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", y, m, d, h, mi, s, f);
    return buf;
}

bool writeCsv(WriteJob& job)
{
    std::FILE* f = recording::openFile(job.path, "wb");
    if (!f) {
        job.error = QStringLiteral("%1: cannot create").arg(job.path);
        return false;
    }
    const Shape& shape = job.shape;
    Line line;
    // A 16-bit sample takes at most six characters with its comma, so this holds one row with room
    // for the leading columns.
    line.reserve(std::size_t(shape.bins) * 7 + 256);
    line.text("time_utc,time,frame,channel,bearing,heading,latitude,longitude,range_resolution,bin_count");
    for (std::uint32_t b = 0; b < shape.bins; ++b) {
        line.text(",b");
        line.number(b);
    }
    line.text("\n");
    bool ok = std::fwrite(line.str().data(), 1, line.str().size(), f) == line.str().size();

    std::vector<std::uint16_t> echo(std::size_t(shape.channels) * shape.bins);
    PingReader& reader = *job.reader;
    while (ok && reader.next()) {
        const PingMeta& p = reader.meta();
        reader.echoRow(echo.data(), shape.firstChannel, shape.channels, shape.bins);
        const std::string when = isoTime(p.timeMs);
        line.str().clear();
        for (int c = 0; c < shape.channels; ++c) {
            const int ch = shape.firstChannel + c;
            // shape.channels is the largest count met in the recording; a ping with fewer channels
            // gets fewer rows.
            if (ch >= p.channels)
                continue;
            // Channel 1 looks the other way.
            float bearing = p.bearing;
            if (ch == 1) {
                // A ping at 270 degrees gives 450, wrapped to 90.
                bearing += 180.0f;
                if (bearing >= 360.0f)
                    bearing -= 360.0f;
            }
            line.text(when);
            line.comma();
            line.number(p.time);
            line.comma();
            line.number(p.frame);
            line.comma();
            line.number(ch);
            line.comma();
            line.number(bearing);
            // Navigation: empty where no fix lies near the ping.
            for (double v : {p.heading, p.latitude, p.longitude}) {
                line.comma();
                if (std::isfinite(v))
                    line.number(v);
            }
            line.comma();
            line.number(p.rangeResolution);
            line.comma();
            line.number(p.binCount);
            const std::uint16_t* row = echo.data() + std::size_t(c) * shape.bins;
            // The ping's count may exceed the capped shape.bins, and the smaller one keeps the
            // read inside the row. With 3 bins held out of 5, three samples and two bare commas
            // follow, so rows keep the header's column count.
            const std::uint32_t held = std::min(p.binCount, shape.bins);
            for (std::uint32_t b = 0; b < held; ++b) {
                line.comma();
                line.number(row[b]);
            }
            // Empty past the ping's bin count.
            line.str().append(shape.bins - held, ',');
            line.text("\n");
        }
        ok = std::fwrite(line.str().data(), 1, line.str().size(), f) == line.str().size();
        if (ok && !job.tick()) {
            job.cancelled = true;
            ok = false;
        }
    }
    // Buffered data may reach the disk only now, so a failed close counts as a failed write.
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok && job.error.isEmpty() && !job.cancelled)
        job.error = QStringLiteral("%1: cannot write (disk full?)").arg(job.path);
    // A read error merely ends the loop and leaves ok true here; exportRecordings() asks
    // reader.failed() afterwards.
    return ok;
}

} // namespace sonarexport
