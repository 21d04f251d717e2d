#pragma once
// The navigation sentences kept beside a recording: "<name>.nav" beside
// "<name>.DB", one line per sentence received, "<ms> <sentence>" with the
// receive time in milliseconds since 1970-01-01 UTC (the records' clock).
//
// NmeaTap hands sentences from the sources (any thread) to the recorder;
// NavReplay feeds them back into a NavState in step with the pings of a
// playback; NavTrack answers heading and position at any time for the export.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "NmeaParser.h"

class NavState;

namespace navfile {

// "run.DB" -> "run.nav" (any suffix is replaced; none is added to).
std::filesystem::path navPathFor(const std::filesystem::path& recording);

// Splits one line of a .nav file; false for a line that is not "<ms> <text>".
bool parseLine(std::string_view line, std::int64_t& ms, std::string_view& sentence);

// Whether a received line goes into the .nav: printable ASCII of at most a
// sentence's length (binary noise and runaway lines would spoil the text file).
bool worthKeeping(std::string_view line);

struct Line {
    std::int64_t ms = 0;
    std::string text;
};

// Reads a .nav file: lines in time order (a line out of order is put in its
// place), bad lines skipped and counted. False when the file cannot be opened.
bool readFile(const std::filesystem::path& path, std::vector<Line>& out, std::size_t* badLines = nullptr);

} // namespace navfile

// Sentences on their way from the sources to the recorder. Nothing is kept
// while no recorder listens; a recorder that stops taking loses the oldest
// beyond kMaxPending, never the memory.
class NmeaTap {
public:
    static constexpr std::size_t kMaxPending = 20000;

    void setListening(bool on);
    bool listening() const;
    void push(std::int64_t ms, std::string_view line);
    // Everything pushed since the last take, oldest first.
    std::vector<navfile::Line> take();
    std::uint64_t dropped() const;

private:
    mutable std::mutex m_mutex;
    bool m_listening = false;
    std::deque<navfile::Line> m_pending;
    std::uint64_t m_dropped = 0;
};

// The one the viewer's sources and recorder share.
NmeaTap& nmeaTap();

// Who may write the shared NavState besides the live NMEA sources.
namespace navsources {
// While a recording plays, its .nav (or nothing) is the only source: live
// sentences and live head fields keep out. `nowMs` is the time of the ping
// being shown, the clock that ages the replayed fixes.
void setReplaying(bool on);
bool replaying();
void setReplayNow(std::int64_t ms);
std::int64_t replayNow();

// The head's own header fields are used only while no NMEA source is set.
void setHeaderAllowed(bool on);
bool headerAllowed();
// Plausible header values: finite, in range, and not the zeros of a head
// that does not fill them.
bool plausibleHeading(float yaw, float pitch, float roll);
bool plausiblePosition(float latitude, float longitude);
// Writes the header's heading and position into `state` where plausible and,
// for a live head, allowed. A played recording's headers are used whatever
// the live sources are (the caller leaves them out when a .nav is replayed).
void offerHeader(float yaw, float pitch, float roll, float latitude, float longitude, std::int64_t ms,
                 NavState& state, bool live = true);
} // namespace navsources

// A recording's .nav replayed into a NavState as the pings' time goes on.
class NavReplay {
public:
    // After a jump, sentences this far before the target are read again, so
    // that the variation and the last fixes are known at once.
    static constexpr std::int64_t kLookBackMs = 60000;

    bool load(const std::filesystem::path& navFile);
    void clear();
    bool isLoaded() const { return !m_lines.empty(); }
    std::size_t lineCount() const { return m_lines.size(); }

    // Feeds every sentence up to and including `ms` not fed yet.
    void advanceTo(std::int64_t ms, NavState& state);
    // Time went back or jumped: clear the state and read again up to `ms`.
    void seek(std::int64_t ms, NavState& state);
    const NmeaParser& parser() const { return m_parser; }

private:
    std::vector<navfile::Line> m_lines;
    std::size_t m_next = 0;
    std::int64_t m_lastMs = std::numeric_limits<std::int64_t>::min();
    NmeaParser m_parser;
};

// Heading and position as functions of time, from one or more .nav files.
class NavTrack {
public:
    // A fix further than this from a ping gives it no value.
    static constexpr std::int64_t kMaxGapMs = 2000;

    void addLines(const std::vector<navfile::Line>& lines);
    // Reads the .nav beside each recording given; missing ones are skipped.
    // Returns the number of .nav files read.
    int addBeside(const std::vector<std::filesystem::path>& recordings);
    bool empty() const { return m_heading.empty() && m_position.empty(); }
    std::size_t headingCount() const { return m_heading.size(); }
    std::size_t positionCount() const { return m_position.size(); }
    std::uint64_t rejected() const { return m_parser.rejectedTotal(); }

    // Degrees true in [0, 360), along the shorter arc between fixes; NaN
    // with no fix within kMaxGapMs. A magnetic heading (no variation known)
    // counts as none: the file promises true headings.
    double headingAt(std::int64_t ms) const;
    // Latitude and longitude in degrees, linear in time; NaN as above.
    void positionAt(std::int64_t ms, double& latitude, double& longitude) const;

private:
    struct Sample {
        std::int64_t ms;
        double a;
        double b;
    };
    void sortSamples();
    // Neighbours of `ms`: the weight of the later one, or false with none near enough.
    static bool bracket(const std::vector<Sample>& v, std::int64_t ms, std::size_t& i0, std::size_t& i1, double& w);

    std::vector<Sample> m_heading;    // a = degrees
    std::vector<Sample> m_position;   // a = latitude, b = longitude
    NmeaParser m_parser;
};
