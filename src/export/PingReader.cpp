#include "PingReader.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "FrameAssembler.h"
#include "RecordValidity.h"
#include "RecordingIndex.h"

namespace sonarexport {

namespace {
constexpr std::size_t kBlockRecords = 512;   // 520 KB per read

double turn(double degrees)
{
    double d = std::fmod(degrees, 360.0);
    if (d < 0.0)
        d += 360.0;
    return d;
}
} // namespace

bool Selection::bearingInSpan(double bearing) const
{
    if (!hasBearings)
        return true;
    double span = turn(bearingTo - bearingFrom);
    // 0:360 (or any two ends a whole turn apart) is the whole circle.
    if (span == 0.0 && bearingTo != bearingFrom)
        return true;
    // Bearings a float rounding away from an end still count as in.
    const double offset = turn(bearing - bearingFrom);
    return offset <= span + 1e-4 || offset >= 360.0 - 1e-4;
}

PingMeta metaOf(const packageInfo& h)
{
    PingMeta m;
    m.timeMs = h.recordTime();
    m.time = double(m.timeMs) / 1000.0;
    m.frame = h.frameSerialNum();
    m.bearing = h.direction();
    m.binCount = h.dataHeight();
    m.rangeResolution = h.distReso();
    m.maxRange = h.maxDist();
    m.soundSpeed = h.acousticVelocity();
    m.gain = h.brightness();
    m.step = h.horAngleReso();
    m.frequency = h.realFc();
    const unsigned k = h.numPerRow();
    m.channels = static_cast<std::uint8_t>(k >= 2 ? 2 : 1);
    return m;
}

PingReader::PingReader()
{
    m_block.resize(kBlockRecords * recording::kRecordSize);
    m_data.assign(FrameAssembler::maxFrameBytes(), 0);
}

PingReader::~PingReader()
{
    if (m_file)
        std::fclose(m_file);
}

bool PingReader::open(const QStringList& files, QString* error, const std::function<void(const QString&)>& notice)
{
    struct Entry {
        QString path;
        std::int64_t size;
        std::int64_t firstTime;
        QString device;
    };
    std::vector<Entry> entries;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (files.isEmpty())
        return fail(QStringLiteral("no recording given"));
    for (const QString& path : files) {
        if (QFileInfo(path).isDir())
            return fail(QStringLiteral("%1: is a folder, not a recording").arg(path));
        recording::RecordingIndex index;
        QString why;
        if (!QFileInfo(path).isFile())
            return fail(QStringLiteral("%1: no such file").arg(path));
        if (!index.build(path, &why))
            return fail(QStringLiteral("%1: cannot read: %2").arg(path, why));
        const recording::RecordingSummary& s = index.summary();
        if (s.records == 0)
            return fail(QStringLiteral("%1: not a recording: no whole record").arg(path));
        if (s.notARecording())
            return fail(QStringLiteral("%1: not a recording: %2 of %3 records are not valid")
                            .arg(path).arg(s.invalidRecords).arg(s.records));
        // The same findings, in the same words, as sonar-dbinfo gives them.
        if (notice) {
            if (s.invalidRecords)
                notice(QStringLiteral("%1: damaged: %2 records with an invalid header, the first at byte %3 (skipped)")
                           .arg(path).arg(s.invalidRecords).arg(s.firstInvalidOffset));
            if (s.trailingBytes)
                notice(QStringLiteral("%1: damaged: cut off: %2 bytes after the last whole record (skipped)")
                           .arg(path).arg(s.trailingBytes));
            if (s.timeGapCount) {
                std::int64_t longest = 0;
                for (const recording::TimeGap& g : s.timeGaps)
                    longest = std::max(longest, g.to - g.from);
                notice(QStringLiteral("%1: %2 time gaps longer than %3 s, the longest %4 s")
                           .arg(path)
                           .arg(s.timeGapCount)
                           .arg(recording::RecordingSummary::kGapMs / 1000)
                           .arg(double(longest) / 1000.0, 0, 'f', 3));
            }
        }
        entries.push_back({path, s.fileSize, s.firstTime, s.deviceName});
    }
    // A recording split at 500 MiB, or files given in any order: one dataset in time order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.firstTime < b.firstTime; });
    m_files.clear();
    m_sizes.clear();
    // Heading and position from the .nav beside each file.
    m_nav = NavTrack();
    std::vector<std::filesystem::path> paths;
    for (const Entry& e : entries)
        paths.push_back(recording::toFsPath(e.path));
    m_navFiles = m_nav.addBeside(paths);
    m_totalBytes = 0;
    for (const Entry& e : entries) {
        m_files << e.path;
        m_sizes.push_back(e.size);
        m_totalBytes += e.size;
    }
    m_deviceName = entries.front().device;
    if (!rewind()) {
        if (error)
            *error = m_error;
        return false;
    }
    return true;
}

bool PingReader::rewind()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_error.clear();
    m_bytesRead = 0;
    m_blockRecords = m_blockPos = 0;
    m_assembler = std::make_unique<FrameAssembler>();
    m_haveFirstTime = false;
    return openFile(0);
}

bool PingReader::openFile(int k)
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_fileIndex = k;
    if (k >= m_files.size())
        return true;
    m_file = recording::openFile(m_files[k], "rb");
    if (!m_file) {
        m_error = QStringLiteral("%1: cannot open").arg(m_files[k]);
        return false;
    }
    return true;
}

bool PingReader::fillBlock()
{
    while (m_file) {
        const std::size_t got = std::fread(m_block.data(), 1, m_block.size(), m_file);
        m_bytesRead += static_cast<std::int64_t>(got);
        m_blockRecords = got / recording::kRecordSize;
        m_blockPos = 0;
        if (m_blockRecords)
            return true;
        if (std::ferror(m_file)) {
            m_error = QStringLiteral("%1: read error").arg(m_files[m_fileIndex]);
            return false;
        }
        // The end of this file (a cut-off last record is dropped): the next
        // file continues the same stream, frame by frame.
        if (!openFile(m_fileIndex + 1))
            return false;
    }
    return false;
}

bool PingReader::next()
{
    for (;;) {
        if (m_blockPos >= m_blockRecords && !fillBlock())
            return false;
        const char* record = m_block.data() + m_blockPos * recording::kRecordSize;
        ++m_blockPos;
        if (!recording::validRecord(record))
            continue;
        if (m_assembler->push(record) != FrameAssembler::Completed)
            continue;
        m_dataBytes = m_assembler->takeFrame(m_header.bytes.data(), m_data.data());
        m_meta = metaOf(m_header);
        m_meta.heading = m_nav.headingAt(m_meta.timeMs);
        m_nav.positionAt(m_meta.timeMs, m_meta.latitude, m_meta.longitude);
        if (!m_haveFirstTime) {
            m_haveFirstTime = true;
            m_firstTimeMs = m_meta.timeMs;
        }
        if (selected())
            return true;
    }
}

bool PingReader::selected()
{
    const Selection& s = m_selection;
    if (s.hasFrom || s.hasTo) {
        const double t = double(m_meta.timeMs - m_firstTimeMs) / 1000.0;
        if ((s.hasFrom && t < s.from) || (s.hasTo && t > s.to))
            return false;
    }
    if ((s.hasFromMs && m_meta.timeMs < s.fromMs) || (s.hasToMs && m_meta.timeMs > s.toMs))
        return false;
    if (s.channel >= m_meta.channels)
        return false;
    return s.bearingInSpan(m_meta.bearing);
}

void PingReader::echoRow(std::uint16_t* out, int firstChannel, int channels, std::uint32_t bins) const
{
    const unsigned k = std::max<unsigned>(1, m_header.numPerRow());
    const std::size_t words = m_dataBytes / 2;
    const std::uint32_t held = std::min(m_meta.binCount, bins);
    for (int c = 0; c < channels; ++c) {
        std::uint16_t* row = out + std::size_t(c) * bins;
        const unsigned ch = unsigned(firstChannel + c);
        if (ch >= m_meta.channels) {
            std::fill(row, row + bins, kFillValue);
            continue;
        }
        // Bin t of channel ch is sample t x numPerRow + ch, as the display reads it;
        // samples past the frame's data read as zero.
        std::uint32_t t = 0;
        if (k == 1) {
            const std::uint32_t n = std::uint32_t(std::min<std::size_t>(held, words));
            for (; t < n; ++t)
                row[t] = le::read<std::uint16_t>(m_data.data(), std::size_t(t) * 2);
        } else {
            for (; t < held; ++t) {
                const std::size_t i = std::size_t(t) * k + ch;
                if (i >= words)
                    break;
                row[t] = le::read<std::uint16_t>(m_data.data(), i * 2);
            }
        }
        std::fill(row + t, row + held, std::uint16_t(0));
        std::fill(row + held, row + bins, kFillValue);
    }
}

} // namespace sonarexport
