// Arbitrary bytes on an NMEA port (UDP datagram or serial stream): the line
// splitter and the sentence parser, and the same bytes read as a .nav file
// whose sentences feed the export's track. Whatever comes, a heading is in
// [0, 360), a position on the globe, and the track answers within the same
// bounds or NaN.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "NavFile.h"
#include "NmeaParser.h"

namespace {
void checkResult(const NmeaParser::Result& r)
{
    using Kind = NmeaParser::Result::Kind;
    if (r.kind == Kind::Heading)
        FUZZ_CHECK(std::isfinite(r.heading) && r.heading >= 0.0 && r.heading < 360.0);
    if (r.kind == Kind::Position)
        FUZZ_CHECK(std::isfinite(r.latitude) && std::fabs(r.latitude) <= 90.0 && std::isfinite(r.longitude)
                   && std::fabs(r.longitude) <= 180.0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    NmeaParser parser;
    NmeaLineSplitter splitter;
    std::vector<navfile::Line> lines;
    std::int64_t ms = 0;
    std::uint64_t seen = 0;
    auto onLine = [&](std::string_view line) {
        FUZZ_CHECK(line.size() <= NmeaLineSplitter::kMaxLine + 1);
        ++seen;
        checkResult(parser.parse(line));
        if (navfile::worthKeeping(line))
            lines.push_back(navfile::Line{ms += 100, std::string(line)});
    };
    // Serial: in two pieces; UDP: the end of the datagram ends the line.
    splitter.feed(bytes, size / 2, onLine);
    splitter.feed(bytes + size / 2, size - size / 2, onLine);
    splitter.endOfDatagram(onLine);
    FUZZ_CHECK(parser.rejectedTotal() + parser.accepted() <= seen);

    // The same bytes as the lines of a .nav.
    const std::string text(bytes, size);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::int64_t at = 0;
        std::string_view sentence;
        if (navfile::parseLine(std::string_view(text).substr(start, end - start), at, sentence)) {
            FUZZ_CHECK(at >= 0 && !sentence.empty());
            lines.push_back(navfile::Line{at, std::string(sentence)});
        }
        start = end + 1;
    }
    NavTrack track;
    track.addLines(lines);
    for (std::int64_t t : {std::int64_t(0), std::int64_t(150), ms / 2, ms, lines.empty() ? 0 : lines.back().ms}) {
        const double h = track.headingAt(t);
        FUZZ_CHECK(std::isnan(h) || (h >= 0.0 && h < 360.0));
        double lat = 0, lon = 0;
        track.positionAt(t, lat, lon);
        FUZZ_CHECK(std::isnan(lat) || (std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0));
    }
    return 0;
}
