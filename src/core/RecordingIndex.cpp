/*
 * Scans a recording once and keeps the start offset and bearing of each frame, along with a
 * summary of its ranges, sectors, times and damage. build reads blocks of records, drops those
 * validRecord refuses, and opens a frame whenever the serial number changes; frameAt then searches
 * the offsets, which rise because they are stored in file order. The helpers before it hide the
 * platform differences in opening, seeking and naming files, and their QString forms convert and
 * pass on to the std::filesystem ones.
 */
#include "RecordingIndex.h"

#include "ByteOrder.h"
#include "PackageInfo.h"
#include "RecordValidity.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#ifdef QT_CORE_LIB
#include <QFile>
#include <QUrl>
#endif
#ifdef _WIN32
#include <share.h>   // _SH_DENYNO
#endif

namespace recording {

namespace {
const unsigned char* bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

#ifdef QT_CORE_LIB
bool hasDbSuffix(const QString& name)
{
    // Also matches ".db". The callers cut three characters off, so the suffix length and those
    // cuts belong together.
    return name.endsWith(QLatin1String(".DB"), Qt::CaseInsensitive);
}
#endif
} // namespace

void stampRecord(char* record, std::int64_t msecsSinceEpoch)
{
    le::write<std::int64_t>(reinterpret_cast<unsigned char*>(record), kTimeStampOffset, msecsSinceEpoch);
}

std::int64_t recordTime(const char* record)
{
    return le::read<std::int64_t>(bytes(record), kTimeStampOffset);
}

std::uint32_t frameSerial(const char* record)
{
    return le::read<std::uint32_t>(bytes(record), kFrameSerialOffset);
}

std::FILE* openFile(const std::filesystem::path& path, const char* mode)
{
    if (path.empty())
        return nullptr;
#ifdef _WIN32
    // Paths of MAX_PATH (260) characters or more open only with the long-path
    // prefix "\\?\", which takes an absolute path with backslashes.
    std::wstring name = path.wstring();
    // rfind with position 0 only tests the start of the name, so a path that already has the
    // prefix is left alone.
    if (name.size() >= 260 && name.rfind(L"\\\\?\\", 0) != 0) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        if (!ec) {
            // Windows does not resolve "." and ".." or turn slashes round behind this prefix, so
            // it has to be done beforehand.
            name = absolute.lexically_normal().make_preferred().wstring();
            // "C:\x" becomes "\\?\C:\x", while a network path "\\server\share" needs the other
            // form, "\\?\UNC\server\share".
            name = name.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + name.substr(2) : L"\\\\?\\" + name;
        }
    }
    std::wstring wmode;
    for (const char* m = mode; *m; ++m)
        wmode += static_cast<wchar_t>(*m);
    // Sharing is left open, so other programs can read or write the file while it is open here.
    return _wfsopen(name.c_str(), wmode.c_str(), _SH_DENYNO);
#else
    return std::fopen(path.c_str(), mode);
#endif
}

bool seekFile(std::FILE* file, std::int64_t offset)
{
#ifdef _WIN32
    // Plain fseek takes a long, which has 32 bits on Windows and cannot reach past 2 GiB.
    return _fseeki64(file, offset, SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::int64_t fileSize(std::FILE* file)
{
#ifdef _WIN32
    if (_fseeki64(file, 0, SEEK_END) != 0)
        return -1;
    const std::int64_t size = _ftelli64(file);
    // The position ends at the start of the file, not where the caller had it.
    _fseeki64(file, 0, SEEK_SET);
#else
    if (fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const std::int64_t size = ftello(file);
    fseeko(file, 0, SEEK_SET);
#endif
    return size;
}

#ifdef QT_CORE_LIB
QString continuationName(const QString& current, int number)
{
    // "dive.DB" becomes "dive_1.DB", and that with number 2 becomes "dive_2.DB".
    if (number <= 1) {
        // The first continuation replaces the ".DB" ending by "_1.DB".
        const QString stem = hasDbSuffix(current) ? current.left(current.size() - 3) : current;
        return stem + QStringLiteral("_1.DB");
    }
    // Later ones keep everything up to the last "_" (the one the first continuation added).
    const int underscore = current.lastIndexOf(QLatin1Char('_'));
    // From number 2 on, current must be an earlier continuation: "a_b_1.DB" gives "a_b_2.DB", but
    // the original "a_b.DB" would give "a_2.DB".
    const QString stem = underscore >= 0 ? current.left(underscore + 1)
                                         : (hasDbSuffix(current) ? current.left(current.size() - 3) : current) + QLatin1Char('_');
    return stem + QString::number(number) + QStringLiteral(".DB");
}

QString mp4NameFor(const QString& dbName)
{
    if (hasDbSuffix(dbName))
        return dbName.left(dbName.size() - 3) + QStringLiteral(".mp4");
    return dbName + QStringLiteral(".mp4");
}

QString localPathFromUrl(const QString& urlOrPath)
{
    if (urlOrPath.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(urlOrPath).toLocalFile();
    // A URL with another scheme, such as http, gives an empty string, and a plain path comes back
    // unchanged.
    const QUrl url(urlOrPath);
    // "C:/x" parses with scheme "c"; a one-letter scheme is a drive, not an URL.
    if (url.scheme().size() > 1)
        return QString();
    return urlOrPath;
}

std::filesystem::path toFsPath(const QString& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString fromFsPath(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
#endif
}

std::FILE* openFile(const QString& path, const char* mode)
{
    return path.isEmpty() ? nullptr : openFile(toFsPath(path), mode);
}

bool RecordingIndex::build(const QString& path, QString* error)
{
    std::string reason;
    const bool ok = build(toFsPath(path), &reason);
    if (!ok && error)
        *error = QString::fromLocal8Bit(reason.c_str());
    return ok;
}
#endif

void RecordingIndex::clear()
{
    m_offsets.clear();
    m_bearings.clear();
    m_summary = RecordingSummary();
}

int RecordingIndex::frameAt(std::int64_t offset) const
{
    // Finds the first frame that starts beyond the offset and steps back one: with starts 0, 4000
    // and 8000, offset 5000 gives frame 1. An empty index, or an offset before the first frame,
    // gives -1.
    auto it = std::upper_bound(m_offsets.begin(), m_offsets.end(), offset);
    return static_cast<int>(it - m_offsets.begin()) - 1;
}

bool RecordingIndex::build(const std::filesystem::path& path, std::string* error)
{
    clear();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openFile(path, "rb"), &std::fclose);
    if (!file) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    RecordingSummary& s = m_summary;
    s.fileSize = fileSize(file.get());
    if (s.fileSize < 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    const std::int64_t expected = s.fileSize / kRecordSize;
    // Room for a guess of one frame per four records; with more frames the vectors simply grow.
    m_offsets.reserve(static_cast<std::size_t>(expected / 4 + 16));
    m_bearings.reserve(static_cast<std::size_t>(expected / 4 + 16));

    // Large blocks of whole records: one read per 4 MiB keeps the scan at
    // memory speed; only the 256-byte headers are looked at. A short file
    // needs no more than its own size (and a record for a cut-off tail).
    const int blockRecords = static_cast<int>(std::min<std::int64_t>(4096, expected + 1));
    std::unique_ptr<char[]> block(new char[static_cast<std::size_t>(blockRecords) * kRecordSize]);

    bool first = true;
    bool rangeSeen = false;
    std::uint32_t lastSerial = 0;
    std::int64_t lastTime = 0;
    // Completeness of the current frame: packets seen out of the count its header names.
    std::vector<unsigned char> seen;
    int expectedPackets = 0;
    int seenPackets = 0;
    // Judges the frame that is ending, so it must run before the counters are set for the next
    // one.
    auto closeFrame = [&] {
        if (!first && seenPackets < expectedPackets)
            ++s.incompleteFrames;
    };

    std::int64_t offset = 0;
    std::int64_t carry = 0;    // bytes of a record split over two reads (only at the file's end)
    for (;;) {
        // carry is less than one record and the block holds at least one, so the request is never
        // zero and a result of 0 means end of file or an error.
        const std::int64_t got = static_cast<std::int64_t>(
            std::fread(block.get() + carry, 1, static_cast<std::size_t>(std::int64_t(blockRecords) * kRecordSize - carry),
                       file.get()));
        if (got == 0 && std::ferror(file.get())) {
            if (error)
                *error = std::strerror(errno);
            return false;
        }
        const std::int64_t avail = carry + got;
        const std::int64_t whole = avail / kRecordSize;
        // offset moves on in the loop header, so an invalid record left by continue still counts
        // towards the position.
        for (std::int64_t r = 0; r < whole; ++r, offset += kRecordSize) {
            const char* rec = block.get() + r * kRecordSize;
            const auto* h = bytes(rec);
            const std::uint32_t serial = le::read<std::uint32_t>(h, kFrameSerialOffset);
            ++s.records;

            const int packSerial = le::read<std::uint16_t>(h, 16);
            const int packCount = le::read<std::uint16_t>(h, 18);
            if (!validRecord(h)) {
                // Counted, and otherwise ignored: its frame number, time and
                // fields are noise, and the player's assembler skips it too.
                if (s.invalidRecords++ == 0)
                    s.firstInvalidOffset = offset;
                continue;
            }
            ++s.validRecords;

            // Any change of number starts a frame, not just a rise: serials 7, 7, 8, 7 make three
            // frames, so a counter that starts over is handled too.
            if (first || serial != lastSerial) {
                closeFrame();
                m_offsets.push_back(offset);
                // Pushed together with the offset, so one frame number serves both lists. The
                // bearing is that of the frame's first valid record.
                m_bearings.push_back(le::read<float>(h, 104));
                ++s.frames;
                if (first)
#ifdef QT_CORE_LIB
                    s.deviceName = packageInfo::fromRecord(rec, kHeaderSize).deviceName();
#else
                    s.deviceName = packageInfo::fromRecord(rec, kHeaderSize).deviceNameBytes();
#endif
                const float range = le::read<float>(h, 56);
                // A NaN taken as the first range would stay for good, because every later
                // comparison with it is false.
                if (std::isfinite(range)) {
                    if (!rangeSeen || range < s.minRange)
                        s.minRange = range;
                    if (!rangeSeen || range > s.maxRange)
                        s.maxRange = range;
                    rangeSeen = true;
                }
                // Byte 135 is the header's blank field. The limits are compared with those of the
                // first sector frame, not the previous one, so 10 to 50 followed by 20 to 60 sets
                // sectorChanges for the whole recording.
                if (h[135] == 2) {
                    const float a = le::read<float>(h, 176);
                    const float b = le::read<float>(h, 180);
                    if (s.sectorFrames == 0) {
                        s.sectorStart = a;
                        s.sectorStop = b;
                    } else if (a != s.sectorStart || b != s.sectorStop) {
                        s.sectorChanges = true;
                    }
                    ++s.sectorFrames;
                } else {
                    ++s.fullCircleFrames;
                }
                first = false;
                lastSerial = serial;
                expectedPackets = packCount;
                seen.assign(static_cast<std::size_t>(expectedPackets), 0);
                seenPackets = 0;
            }
            // A repeated packet counts once: of 4 expected, serials 0, 1, 1, 3 give 3 seen and an
            // incomplete frame. The bound is needed because the count comes from the frame's first
            // record, and a later one may name a larger count.
            if (packSerial < expectedPackets && !seen[static_cast<std::size_t>(packSerial)]) {
                seen[static_cast<std::size_t>(packSerial)] = 1;
                ++seenPackets;
            }

            const std::int64_t t = le::read<std::int64_t>(h, kTimeStampOffset);
            // An implausible stamp leaves lastTime alone, so a zero between two good times makes
            // neither a gap nor a step back.
            if (plausibleTime(t)) {
                if (s.firstTime == 0)
                    s.firstTime = t;
                if (lastTime != 0 && t < lastTime)
                    ++s.timeStepsBack;
                if (lastTime != 0 && t - lastTime > RecordingSummary::kGapMs) {
                    // The list stops at kGapsListed entries while timeGapCount goes on counting.
                    if (s.timeGaps.size() < RecordingSummary::kGapsListed)
                        s.timeGaps.push_back(TimeGap{offset, lastTime, t});
                    ++s.timeGapCount;
                }
                // The last believable time in file order, which is not the latest one if the clock
                // was set back.
                s.lastTime = t;
                lastTime = t;
            }
        }
        carry = avail - whole * kRecordSize;
        // Leaving only here lets carry keep the cut-off tail: a file of three records and 100
        // bytes ends with 100 trailing bytes.
        if (got == 0)
            break;
        if (carry)
            std::memmove(block.get(), block.get() + whole * kRecordSize, static_cast<std::size_t>(carry));
    }
    // The last frame has no successor whose start would close it.
    closeFrame();
    s.trailingBytes = carry;
    return true;
}

} // namespace recording
