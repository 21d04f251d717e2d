/*
 * Reads timestamped NMEA lines from the file beside a recording and turns them into heading and
 * position. NavReplay feeds them to a NavState as playback time moves, relying on the time order
 * readFile() gives, while NavTrack gathers sorted samples and interpolates between them. NmeaTap
 * queues incoming lines under a mutex until they are taken. The navsources functions hold shared
 * switches and filter header values before they reach a NavState.
 */
#include "NavFile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>

#include "NavState.h"

namespace navfile {

// Recordings that differ only in extension share one path: a.x and a.y both give a.nav.
std::filesystem::path navPathFor(const std::filesystem::path& recording)
{
    std::filesystem::path p = recording;
    p.replace_extension(".nav");
    return p;
}

// Splits at the first space: in "1700000000000 text" that is index 13, with the time before it.
// `sentence` points into `line`, so the caller's text must outlive it. The outputs count only when
// the result is true; an empty sentence fails after both were set.
bool parseLine(std::string_view line, std::int64_t& ms, std::string_view& sentence)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    // Milliseconds since 1970 have 13 digits until the year 2286; 16 at most
    // keep the sum below the int64 limit.
    const std::size_t space = line.find(' ');
    if (space == 0 || space == std::string_view::npos || space > 16)
        return false;
    std::int64_t v = 0;
    for (std::size_t i = 0; i < space; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    ms = v;
    sentence = line.substr(space + 1);
    return !sentence.empty();
}

// Admits printable ASCII only, so a kept line cannot hold a line break that would split it when
// read back.
bool worthKeeping(std::string_view line)
{
    if (line.empty() || line.size() > NmeaParser::kMaxSentence)
        return false;
    for (char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7e)
            return false;
    }
    return true;
}

// Appends to `out`, and when a time runs backwards sorts all of it, earlier content included.
// Blank lines are passed over without counting as bad. False means the file could not be opened,
// and `badLines` is then left untouched.
bool readFile(const std::filesystem::path& path, std::vector<Line>& out, std::size_t* badLines)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::size_t bad = 0;
    std::string text;
    bool sorted = true;
    while (std::getline(in, text)) {
        std::int64_t ms = 0;
        std::string_view sentence;
        if (!parseLine(text, ms, sentence)) {
            if (!text.empty() && text != "\r")
                ++bad;
            continue;
        }
        if (!out.empty() && ms < out.back().ms)
            sorted = false;
        out.push_back(Line{ms, std::string(sentence)});
    }
    // A stable sort keeps sentences with the same timestamp in file order, which matters because
    // the parser carries state from one to the next.
    if (!sorted)
        std::stable_sort(out.begin(), out.end(), [](const Line& a, const Line& b) { return a.ms < b.ms; });
    if (badLines)
        *badLines = bad;
    return true;
}

} // namespace navfile

// --- NmeaTap ------------------------------------------------------------

void NmeaTap::setListening(bool on)
{
    // Switching in either direction starts afresh: waiting lines and the dropped count both go.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listening = on;
    m_pending.clear();
    m_dropped = 0;
}

bool NmeaTap::listening() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_listening;
}

void NmeaTap::push(std::int64_t ms, std::string_view line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_listening)
        return;
    // A full queue gives up its oldest line, so a slow reader still gets the newest ones.
    if (m_pending.size() >= kMaxPending) {
        m_pending.pop_front();
        ++m_dropped;
    }
    m_pending.push_back(navfile::Line{ms, std::string(line)});
}

std::vector<navfile::Line> NmeaTap::take()
{
    std::deque<navfile::Line> taken;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The swap is brief; moving the lines into the vector happens after the lock is released,
        // so push() need not wait for it.
        taken.swap(m_pending);
    }
    return std::vector<navfile::Line>(std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
}

std::uint64_t NmeaTap::dropped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

NmeaTap& nmeaTap()
{
    static NmeaTap tap;
    return tap;
}

// --- navsources ---------------------------------------------------------

namespace navsources {
namespace {
std::atomic<bool> g_replaying{false};
std::atomic<std::int64_t> g_replayNow{0};
std::atomic<bool> g_headerAllowed{true};
} // namespace

void setReplaying(bool on) { g_replaying.store(on); }
bool replaying() { return g_replaying.load(); }
void setReplayNow(std::int64_t ms) { g_replayNow.store(ms); }
std::int64_t replayNow() { return g_replayNow.load(); }
void setHeaderAllowed(bool on) { g_headerAllowed.store(on); }
bool headerAllowed() { return g_headerAllowed.load(); }

bool plausibleHeading(float yaw, float pitch, float roll)
{
    // Comparisons with NaN are false, so it would slip through the range test below.
    if (!std::isfinite(yaw) || !std::isfinite(pitch) || !std::isfinite(roll))
        return false;
    if (yaw < -360.0f || yaw > 360.0f)
        return false;
    // A head without a compass leaves its attitude fields zero.
    return !(yaw == 0.0f && pitch == 0.0f && roll == 0.0f);
}

bool plausiblePosition(float latitude, float longitude)
{
    if (!std::isfinite(latitude) || !std::isfinite(longitude))
        return false;
    if (std::fabs(latitude) > 90.0f || std::fabs(longitude) > 180.0f)
        return false;
    // Both fields at zero count as no position, so a point exactly at 0, 0 is dropped while 0, 10
    // passes.
    return !(latitude == 0.0f && longitude == 0.0f);
}

// The switch holds back live headers only; with `live` false it is not consulted. Heading and
// position are judged apart, so either can reach the state without the other.
void offerHeader(float yaw, float pitch, float roll, float latitude, float longitude, std::int64_t ms,
                 NavState& state, bool live)
{
    if (live && !headerAllowed())
        return;
    if (plausibleHeading(yaw, pitch, roll))
        state.setHeading(yaw, false, ms);
    if (plausiblePosition(latitude, longitude))
        state.setPosition(latitude, longitude, ms);
}
} // namespace navsources

// --- NavReplay ----------------------------------------------------------

bool NavReplay::load(const std::filesystem::path& navFile)
{
    // Clearing first means a failed load leaves the replay empty instead of keeping the former
    // file's lines.
    clear();
    std::vector<navfile::Line> lines;
    if (!navfile::readFile(navFile, lines))
        return false;
    m_lines = std::move(lines);
    return true;
}

void NavReplay::clear()
{
    m_lines.clear();
    m_next = 0;
    m_lastMs = std::numeric_limits<std::int64_t>::min();
    m_parser.reset();
}

void NavReplay::advanceTo(std::int64_t ms, NavState& state)
{
    // Lines already applied cannot be taken back one by one, so a step back rebuilds the state
    // through seek().
    if (ms < m_lastMs) {
        seek(ms, state);
        return;
    }
    m_lastMs = ms;
    for (; m_next < m_lines.size() && m_lines[m_next].ms <= ms; ++m_next) {
        const navfile::Line& l = m_lines[m_next];
        const NmeaParser::Result r = m_parser.parse(l.text);
        if (r.kind == NmeaParser::Result::Kind::Heading)
            state.setHeading(r.heading, r.magnetic, l.ms);
        else if (r.kind == NmeaParser::Result::Kind::Position)
            state.setPosition(r.latitude, r.longitude, l.ms);
    }
}

void NavReplay::seek(std::int64_t ms, NavState& state)
{
    state.clear();
    m_parser.reset();
    // Only lines from the last kLookBackMs before the target are replayed into the cleared state,
    // so older values do not come back.
    const std::int64_t from = ms - kLookBackMs;
    m_next = static_cast<std::size_t>(
        std::lower_bound(m_lines.begin(), m_lines.end(), from,
                         [](const navfile::Line& l, std::int64_t t) { return l.ms < t; })
        - m_lines.begin());
    // Without this, advanceTo() could see a step back again and call seek() without end.
    m_lastMs = std::numeric_limits<std::int64_t>::min();
    advanceTo(ms, state);
}

// --- NavTrack -----------------------------------------------------------

void NavTrack::addLines(const std::vector<navfile::Line>& lines)
{
    for (const navfile::Line& l : lines) {
        const NmeaParser::Result r = m_parser.parse(l.text);
        // Magnetic headings are left out, so interpolation never mixes them with true ones.
        if (r.kind == NmeaParser::Result::Kind::Heading && !r.magnetic)
            m_heading.push_back(Sample{l.ms, r.heading, 0.0});
        else if (r.kind == NmeaParser::Result::Kind::Position)
            m_position.push_back(Sample{l.ms, r.latitude, r.longitude});
    }
    sortSamples();
}

int NavTrack::addBeside(const std::vector<std::filesystem::path>& recordings)
{
    // Each file is parsed in its own order (variation carries within a file).
    std::vector<std::filesystem::path> seen;
    int n = 0;
    for (const auto& rec : recordings) {
        const auto nav = navfile::navPathFor(rec);
        // Recordings that share a path have it read once; a second pass would double its samples.
        if (std::find(seen.begin(), seen.end(), nav) != seen.end())
            continue;
        seen.push_back(nav);
        std::vector<navfile::Line> lines;
        if (!navfile::readFile(nav, lines))
            continue;
        m_parser.reset();
        addLines(lines);
        ++n;
    }
    return n;
}

void NavTrack::sortSamples()
{
    auto byTime = [](const Sample& a, const Sample& b) { return a.ms < b.ms; };
    std::stable_sort(m_heading.begin(), m_heading.end(), byTime);
    std::stable_sort(m_position.begin(), m_position.end(), byTime);
}

// Finds the samples around `ms` and the weight `w` of the later one: between 1000 and 2000, time
// 1250 gives 0.25. Each neighbour must lie within kMaxGapMs on its own side. When only one does,
// both indices name it and `w` is 0, so its value is held, not extrapolated. The samples must be
// sorted by time.
bool NavTrack::bracket(const std::vector<Sample>& v, std::int64_t ms, std::size_t& i0, std::size_t& i1, double& w)
{
    if (v.empty())
        return false;
    const auto it = std::lower_bound(v.begin(), v.end(), ms, [](const Sample& s, std::int64_t t) { return s.ms < t; });
    const std::size_t after = static_cast<std::size_t>(it - v.begin());   // first at or after ms
    const bool hasAfter = after < v.size() && v[after].ms - ms <= kMaxGapMs;
    const bool hasBefore = after > 0 && ms - v[after - 1].ms <= kMaxGapMs;
    if (hasAfter && v[after].ms == ms) {
        i0 = i1 = after;
        w = 0.0;
        return true;
    }
    if (hasBefore && hasAfter) {
        i0 = after - 1;
        i1 = after;
        // The divisor cannot be zero: i0 lies strictly before `ms`, and an exact hit has already
        // returned, so i1 lies strictly after it.
        w = double(ms - v[i0].ms) / double(v[i1].ms - v[i0].ms);
        return true;
    }
    if (hasBefore || hasAfter) {
        i0 = i1 = hasBefore ? after - 1 : after;
        w = 0.0;
        return true;
    }
    return false;
}

double NavTrack::headingAt(std::int64_t ms) const
{
    std::size_t i0 = 0, i1 = 0;
    double w = 0.0;
    if (!bracket(m_heading, ms, i0, i1, w))
        return std::nan("");
    const double a = m_heading[i0].a;
    // Turns the shorter way round: from 350 to 10 the difference -340 becomes 20, so half way
    // gives 360, folded to 0, where plain averaging would give 180.
    double d = std::fmod(m_heading[i1].a - a, 360.0);
    if (d > 180.0)
        d -= 360.0;
    else if (d < -180.0)
        d += 360.0;
    double h = std::fmod(a + w * d, 360.0);
    if (h < 0.0)
        h += 360.0;
    return h;
}

void NavTrack::positionAt(std::int64_t ms, double& latitude, double& longitude) const
{
    std::size_t i0 = 0, i1 = 0;
    double w = 0.0;
    if (!bracket(m_position, ms, i0, i1, w)) {
        latitude = longitude = std::nan("");
        return;
    }
    const Sample& p0 = m_position[i0];
    const Sample& p1 = m_position[i1];
    latitude = p0.a + w * (p1.a - p0.a);
    // Across the date line, along the shorter way.
    double dl = p1.b - p0.b;
    // From 179.5 to -179.5 the difference -359 becomes 1; at weight 0.75 the sum 180.25 is then
    // folded to -179.75.
    if (dl > 180.0)
        dl -= 360.0;
    else if (dl < -180.0)
        dl += 360.0;
    longitude = p0.b + w * dl;
    if (longitude > 180.0)
        longitude -= 360.0;
    else if (longitude < -180.0)
        longitude += 360.0;
}
