#pragma once
// NMEA 0183 sentences to heading and position. Qt-free: the live sources, the
// playback of a recording's .nav and the export all read sentences with it.
//
// Heading comes from HDT, THS (true), HDG (magnetic sensor heading with its
// deviation and variation applied) and HDM (magnetic, made true with the
// last variation an RMC or HDG gave); position from GGA (fix quality > 0),
// RMC and GLL (status A). Any talker id. A sentence that cannot be trusted
// is counted by reason and gives nothing; the work per sentence is bounded
// by its length, and lines longer than a sentence can be are refused first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class NmeaParser {
public:
    // A sentence is at most 82 characters with its "$" and line end (CR LF),
    // so 80 without the line end.
    static constexpr std::size_t kMaxSentence = 80;

    enum class Reject {
        TooLong,       // longer than a sentence can be
        Binary,        // bytes outside printable ASCII
        Malformed,     // no "$", a bad address or checksum field, a number that is not one
        Checksum,      // checksum present and wrong
        MissingField,  // a field the sentence needs is empty or absent
        OutOfRange,    // heading, latitude, longitude or variation beyond what they can be
        Count
    };

    struct Result {
        enum class Kind {
            Heading,   // heading set
            Position,  // position set
            NoFix,     // a good sentence that says it has no data (GGA quality 0, status V)
            Unused,    // a good sentence of a kind not read here
            Rejected,  // counted under `reason`
            Empty,     // an empty line
        };
        Kind kind = Kind::Empty;
        Reject reason = Reject::Count;
        double heading = 0.0;      // degrees [0, 360)
        bool magnetic = false;     // heading is magnetic: no variation known
        double latitude = 0.0;     // degrees, north positive
        double longitude = 0.0;    // degrees, east positive
    };

    // One line, without or with its CR/LF.
    Result parse(std::string_view line);

    std::uint64_t rejected(Reject r) const { return m_rejected[static_cast<std::size_t>(r)]; }
    std::uint64_t rejectedTotal() const;
    std::uint64_t accepted() const { return m_accepted; }
    // Forgets the variation and the counts (a new source, a replay from the start).
    void reset();

    // Variation (east positive) from the last RMC or HDG that gave one.
    bool hasVariation() const { return m_hasVariation; }
    double variation() const { return m_variation; }

    static const char* rejectName(Reject r);
    // "$" + body + "*" + its checksum: a sentence as talkers send it.
    static std::string withChecksum(const std::string& body);

private:
    Result reject(Reject r);

    std::array<std::uint64_t, static_cast<std::size_t>(Reject::Count)> m_rejected{};
    std::uint64_t m_accepted = 0;
    bool m_hasVariation = false;
    double m_variation = 0.0;
};

// Cuts a byte stream (a serial port) or datagrams into lines. A line that
// grows past what a sentence can be is dropped up to its end and handed on
// once as an overlong line, so that the parser counts it; memory stays small
// whatever arrives.
class NmeaLineSplitter {
public:
    // Longest line kept whole; longer ones are handed on cut to this length
    // plus one byte, which the parser refuses as too long.
    static constexpr std::size_t kMaxLine = 120;

    template <typename Fn>
    void feed(const char* data, std::size_t n, Fn&& onLine)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = data[i];
            if (c == '\n' || c == '\r') {
                if (!m_line.empty() || m_overlong)
                    onLine(std::string_view(m_line));
                m_line.clear();
                m_overlong = false;
                continue;
            }
            if (m_overlong)
                continue;
            m_line.push_back(c);
            if (m_line.size() > kMaxLine)
                m_overlong = true;
        }
    }
    // The end of a datagram ends its last line too.
    template <typename Fn>
    void endOfDatagram(Fn&& onLine)
    {
        static const char nl = '\n';
        feed(&nl, 1, onLine);
    }
    void clear()
    {
        m_line.clear();
        m_overlong = false;
    }

private:
    std::string m_line;
    bool m_overlong = false;
};
