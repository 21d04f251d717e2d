#pragma once
// Reads one or more recordings as one dataset of pings in time order, with a
// selection (time span, bearing span, channels). Streams: one block of
// records and one frame at a time, whatever the recordings' size. Invalid
// records are skipped (they are counted by the index scan that open() does);
// frames are rebuilt by the same assembler as the live display.
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "NavFile.h"
#include "PackageInfo.h"

class FrameAssembler;

namespace sonarexport {

// Which pings of the dataset are exported.
struct Selection {
    // Seconds from the dataset's first ping, both ends included.
    bool hasFrom = false;
    double from = 0.0;
    bool hasTo = false;
    double to = 0.0;
    // Time stamps in ms since 1970, both ends included (the window's marks).
    bool hasFromMs = false;
    std::int64_t fromMs = 0;
    bool hasToMs = false;
    std::int64_t toMs = 0;
    // Clockwise span of bearings in degrees from bearingFrom to bearingTo;
    // it may wrap through 0 (350:10).
    bool hasBearings = false;
    double bearingFrom = 0.0;
    double bearingTo = 360.0;
    // -1 every channel, else only that channel (pings without it are left out).
    int channel = -1;

    bool bearingInSpan(double bearing) const;
};

// The per-ping values of the layout, as one ping's header gives them.
struct PingMeta {
    double time = 0.0;               // s since 1970-01-01 UTC
    std::int64_t timeMs = 0;
    std::uint32_t frame = 0;
    float bearing = 0.0f;
    std::uint32_t binCount = 0;
    float rangeResolution = 0.0f;
    float maxRange = 0.0f;
    float soundSpeed = 0.0f;
    std::uint8_t gain = 0;
    float step = 0.0f;
    float frequency = 0.0f;
    std::uint8_t channels = 1;       // channels the ping holds (numPerRow, 1 or 2)
    // From the .nav beside the recording: degrees true, and WGS 84 degrees;
    // NaN with no fix within 2 s of the ping.
    double heading = std::nan("");
    double latitude = std::nan("");
    double longitude = std::nan("");
};

PingMeta metaOf(const packageInfo& header);

// Largest bin count an export holds: what the frame area can carry.
constexpr std::uint32_t kMaxBins = 1016 * 120 / 2;
constexpr std::uint16_t kFillValue = 65535;

class PingReader {
public:
    PingReader();
    ~PingReader();
    PingReader(const PingReader&) = delete;
    PingReader& operator=(const PingReader&) = delete;

    // Indexes every file (headers only), refuses the set when one cannot be
    // read or is not a recording, and orders them by their first time stamp.
    // Each finding of the scan (skipped records, time gaps) goes to `notice`.
    bool open(const QStringList& files, QString* error,
              const std::function<void(const QString&)>& notice = std::function<void(const QString&)>());
    void setSelection(const Selection& s) { m_selection = s; }
    const Selection& selection() const { return m_selection; }
    // Files in the order they are read.
    const QStringList& files() const { return m_files; }
    QString deviceName() const { return m_deviceName; }
    // Heading and position of the recordings' .nav files (empty without any).
    const NavTrack& navigation() const { return m_nav; }
    int navFiles() const { return m_navFiles; }

    // Back to the first record of the first file.
    bool rewind();
    // The next selected ping; false at the end of the data or on a read error.
    bool next();
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

    const packageInfo& header() const { return m_header; }
    const PingMeta& meta() const { return m_meta; }
    const unsigned char* data() const { return m_data.data(); }
    std::size_t dataBytes() const { return m_dataBytes; }

    // The selected ping's echoes of `channels` channels from `firstChannel`
    // on, `bins` each: a channel the ping lacks and bins at or past its
    // bin count hold kFillValue.
    void echoRow(std::uint16_t* out, int firstChannel, int channels, std::uint32_t bins) const;

    std::int64_t bytesRead() const { return m_bytesRead; }
    std::int64_t totalBytes() const { return m_totalBytes; }

private:
    bool openFile(int k);
    bool fillBlock();
    bool selected();

    QStringList m_files;
    std::vector<std::int64_t> m_sizes;
    QString m_deviceName;
    Selection m_selection;
    std::int64_t m_totalBytes = 0;
    std::int64_t m_bytesRead = 0;
    int m_fileIndex = -1;
    std::FILE* m_file = nullptr;
    std::vector<char> m_block;
    std::size_t m_blockRecords = 0;
    std::size_t m_blockPos = 0;
    std::unique_ptr<FrameAssembler> m_assembler;
    bool m_haveFirstTime = false;
    std::int64_t m_firstTimeMs = 0;
    packageInfo m_header;
    PingMeta m_meta;
    std::vector<unsigned char> m_data;
    std::size_t m_dataBytes = 0;
    QString m_error;
    NavTrack m_nav;
    int m_navFiles = 0;
};

} // namespace sonarexport
