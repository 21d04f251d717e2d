/*
 * Reads one text line into a heading, a position, a no-data answer or a counted rejection. parse()
 * tests length, characters, checksum and address in that order, then splits the body at its commas
 * and reads the fields its type needs. The field helpers share one failure slot, so a reader can
 * call several in a row and let done() settle the result. Variation outlives a sentence: HDG and
 * RMC store it, HDG and HDM add it, so the order of arrival affects headings.
 */
#include "NmeaParser.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A plain decimal: optional sign, digits, optional fraction. NMEA has no
// exponents, and "nan" or "inf" are no readings.
enum class Num { Ok, Empty, Bad };
// Leaves `out` alone unless it returns Ok. The scan must reach the last character, so "1e3" stops
// at the e and is Bad; a lone "." has no digits and is Bad too, while "5." reads as 5.
Num parseNumber(std::string_view s, double& out)
{
    if (s.empty())
        return Num::Empty;
    std::size_t i = 0;
    bool negative = false;
    if (s[0] == '-' || s[0] == '+') {
        negative = s[0] == '-';
        ++i;
    }
    double value = 0.0;
    bool digits = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10.0 + (s[i] - '0');
        digits = true;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        double scale = 0.1;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            value += (s[i] - '0') * scale;
            scale *= 0.1;
            digits = true;
        }
    }
    if (!digits || i != s.size())
        return Num::Bad;
    out = negative ? -value : value;
    return Num::Ok;
}

// Views into the line given to parse(), valid only while that text lives. An index past the end
// reads as empty, so short sentences need no bounds checks; has() tells absent from empty.
struct Fields {
    std::vector<std::string_view> f;
    std::string_view at(std::size_t i) const { return i < f.size() ? f[i] : std::string_view(); }
    bool has(std::size_t i) const { return i < f.size(); }
};

} // namespace

std::string NmeaParser::withChecksum(const std::string& body)
{
    unsigned char x = 0;
    for (char c : body)
        x ^= static_cast<unsigned char>(c);
    char sum[4];
    std::snprintf(sum, sizeof sum, "%02X", x);
    return "$" + body + "*" + sum;
}

const char* NmeaParser::rejectName(Reject r)
{
    switch (r) {
    case Reject::TooLong: return "too long";
    case Reject::Binary: return "binary";
    case Reject::Malformed: return "malformed";
    case Reject::Checksum: return "checksum";
    case Reject::MissingField: return "missing field";
    case Reject::OutOfRange: return "out of range";
    case Reject::Count: break;
    }
    return "";
}

std::uint64_t NmeaParser::rejectedTotal() const
{
    std::uint64_t n = 0;
    for (auto v : m_rejected)
        n += v;
    return n;
}

void NmeaParser::reset()
{
    m_rejected.fill(0);
    m_accepted = 0;
    m_hasVariation = false;
    m_variation = 0.0;
}

// `r` must be a real reason: Count is the array's size, so as an index it would be one past the
// end.
NmeaParser::Result NmeaParser::reject(Reject r)
{
    ++m_rejected[static_cast<std::size_t>(r)];
    Result res;
    res.kind = Result::Kind::Rejected;
    res.reason = r;
    return res;
}

NmeaParser::Result NmeaParser::parse(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (line.empty())
        return Result();
    if (line.size() > kMaxSentence)
        return reject(Reject::TooLong);
    for (char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7e)
            return reject(Reject::Binary);
    }
    if (line[0] == '!') {   // encapsulated (AIS and the like): not read here
        Result res;
        res.kind = Result::Kind::Unused;
        return res;
    }
    if (line[0] != '$')
        return reject(Reject::Malformed);

    std::string_view body = line.substr(1);
    // The checksum is optional: without a "*" the body is read unchecked. With one, exactly two
    // hex digits must follow, so further text after them makes the sentence Malformed.
    const std::size_t star = body.find('*');
    if (star != std::string_view::npos) {
        const std::string_view sum = body.substr(star + 1);
        if (sum.size() != 2 || hexValue(sum[0]) < 0 || hexValue(sum[1]) < 0)
            return reject(Reject::Malformed);
        body = body.substr(0, star);
        unsigned char x = 0;
        for (char c : body)
            x ^= static_cast<unsigned char>(c);
        if (x != ((hexValue(sum[0]) << 4) | hexValue(sum[1])))
            return reject(Reject::Checksum);
    }

    Fields fields;
    fields.f.reserve(16);
    // The address lands at index 0, and a comma at the end yields a last empty field:
    // "GPHDT,87.5,T" gives three fields with the heading at 1.
    for (std::size_t start = 0;;) {
        const std::size_t comma = body.find(',', start);
        if (comma == std::string_view::npos) {
            fields.f.push_back(body.substr(start));
            break;
        }
        fields.f.push_back(body.substr(start, comma - start));
        start = comma + 1;
    }
    const std::string_view address = fields.at(0);
    if (address.size() != 5)
        return reject(Reject::Malformed);
    for (char c : address)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return reject(Reject::Malformed);
    Result res;
    if (address[0] == 'P') {   // proprietary
        res.kind = Result::Kind::Unused;
        return res;
    }
    const std::string_view type = address.substr(2);

    // Each reader below returns early with a rejection; the helpers keep the
    // field rules in one place.
    std::optional<Reject> fail;
    // The first failure sticks: later helpers return at once, so done() counts one reason per
    // sentence, that of the earliest bad field read.
    auto number = [&](std::size_t i, double& out) {
        if (fail)
            return false;
        switch (parseNumber(fields.at(i), out)) {
        case Num::Ok: return true;
        case Num::Empty: fail = Reject::MissingField; return false;
        case Num::Bad: fail = Reject::Malformed; return false;
        }
        return false;
    };
    auto letter = [&](std::size_t i, std::string_view allowed, char& out) {
        if (fail)
            return false;
        const std::string_view s = fields.at(i);
        if (s.empty()) {
            fail = Reject::MissingField;
            return false;
        }
        if (s.size() != 1 || allowed.find(s[0]) == std::string_view::npos) {
            fail = Reject::OutOfRange;
            return false;
        }
        out = s[0];
        return true;
    };
    // ddmm.mmm / dddmm.mmm with its hemisphere letter.
    auto coordinate = [&](std::size_t i, bool latitude, double& out) {
        double raw = 0.0;
        char hemi = 0;
        if (!number(i, raw) || !letter(i + 1, latitude ? "NS" : "EW", hemi))
            return false;
        // The hundreds are the degrees: 4807.038 splits into 48 and 7.038 minutes, giving 48 +
        // 7.038 / 60 = 48.1173.
        const double degrees = std::floor(raw / 100.0);
        const double minutes = raw - degrees * 100.0;
        if (raw < 0.0 || minutes >= 60.0 || degrees > (latitude ? 90.0 : 180.0)) {
            fail = Reject::OutOfRange;
            return false;
        }
        out = degrees + minutes / 60.0;
        // The test on whole degrees lets 90 through, so a latitude of 9000.5, which is 90.0083, is
        // caught only here.
        if (out > (latitude ? 90.0 : 180.0)) {
            fail = Reject::OutOfRange;
            return false;
        }
        if (hemi == 'S' || hemi == 'W')
            out = -out;
        return true;
    };
    auto headingValue = [&](std::size_t i, double& out) {
        if (!number(i, out))
            return false;
        if (out < 0.0 || out > 360.0) {
            fail = Reject::OutOfRange;
            return false;
        }
        return true;
    };
    // An optional signed angle with E/W (deviation, variation): empty reads as absent.
    auto eastWest = [&](std::size_t i, bool& present, double& out) {
        present = false;
        if (fail)
            return false;
        // Both fields empty is a success with `present` false and `out` untouched, so callers
        // start it at 0. Just one of them empty is a MissingField.
        if (fields.at(i).empty() && fields.at(i + 1).empty())
            return true;
        char dir = 0;
        if (!number(i, out) || !letter(i + 1, "EW", dir))
            return false;
        if (out < 0.0 || out > 180.0) {
            fail = Reject::OutOfRange;
            return false;
        }
        if (dir == 'W')
            out = -out;
        present = true;
        return true;
    };
    auto done = [&](Result::Kind kind) {
        // A recorded failure wins over `kind`; what gets past it counts as accepted, NoFix
        // included.
        if (fail)
            return reject(*fail);
        res.kind = kind;
        if (kind == Result::Kind::Heading) {
            // Deviation and variation can push a heading past either end: 355 + 10 becomes 5, and
            // 2 - 5 becomes 357.
            res.heading = std::fmod(res.heading, 360.0);
            if (res.heading < 0.0)
                res.heading += 360.0;
        }
        ++m_accepted;
        return res;
    };

    if (type == "HDT") {
        char t = 0;
        headingValue(1, res.heading);
        if (fields.has(2) && !fields.at(2).empty())
            letter(2, "T", t);
        return done(Result::Kind::Heading);
    }
    if (type == "THS") {
        char mode = 0;
        headingValue(1, res.heading);
        letter(2, "AEMSV", mode);
        return done(mode == 'V' ? Result::Kind::NoFix : Result::Kind::Heading);
    }
    if (type == "HDG") {
        bool hasDev = false, hasVar = false;
        double dev = 0.0, var = 0.0;
        headingValue(1, res.heading);
        eastWest(2, hasDev, dev);
        eastWest(4, hasVar, var);
        // Stored before use, so that the sentence's own variation corrects its own heading. With
        // `fail` set nothing is stored, and a rejected sentence cannot change later headings.
        if (!fail && hasVar) {
            m_hasVariation = true;
            m_variation = var;
        }
        // 100 with deviation 2 W and variation 5 E gives 100 - 2 + 5 = 103 true; with no variation
        // known it stays 98 and is marked magnetic.
        res.heading += dev;
        if (m_hasVariation)
            res.heading += m_variation;
        else
            res.magnetic = true;
        return done(Result::Kind::Heading);
    }
    if (type == "HDM") {
        char m = 0;
        headingValue(1, res.heading);
        if (fields.has(2) && !fields.at(2).empty())
            letter(2, "M", m);
        // Relies on a variation kept from an earlier sentence, so the same reading is magnetic
        // before one has arrived and true afterwards.
        if (m_hasVariation)
            res.heading += m_variation;
        else
            res.magnetic = true;
        return done(Result::Kind::Heading);
    }
    if (type == "GGA") {
        double quality = 0.0;
        // Quality comes before the coordinates, because a sentence without a fix may leave those
        // empty and would otherwise be rejected. An unreadable quality has set `fail`, so done()
        // rejects here despite the NoFix passed.
        if (!number(6, quality))
            return done(Result::Kind::NoFix);
        if (quality <= 0.0)
            return done(Result::Kind::NoFix);
        coordinate(2, true, res.latitude);
        coordinate(4, false, res.longitude);
        return done(Result::Kind::Position);
    }
    if (type == "RMC") {
        char status = 0;
        if (!letter(2, "AV", status))
            return done(Result::Kind::NoFix);
        // NMEA 2.3 and later add a mode; N says there is no fix whatever the status.
        char mode = 'A';
        if (fields.has(12) && !fields.at(12).empty())
            letter(12, "ADEFMNPRSV", mode);
        // Returns before the coordinates and variation are read, so a sentence without a fix
        // leaves the stored variation as it was. A bad mode letter has set `fail` and is rejected
        // on either path.
        if (status != 'A' || mode == 'N' || mode == 'V')
            return done(Result::Kind::NoFix);
        coordinate(3, true, res.latitude);
        coordinate(5, false, res.longitude);
        bool hasVar = false;
        double var = 0.0;
        eastWest(10, hasVar, var);
        if (!fail && hasVar) {
            m_hasVariation = true;
            m_variation = var;
        }
        return done(Result::Kind::Position);
    }
    if (type == "GLL") {
        char status = 0;
        // The status stands after the coordinates but is read first, so that empty coordinates in
        // a sentence without a fix are not counted as missing fields.
        if (!letter(6, "AV", status))
            return done(Result::Kind::NoFix);
        char mode = 'A';
        if (fields.has(7) && !fields.at(7).empty())
            letter(7, "ADEFMNPRSV", mode);
        if (status != 'A' || mode == 'N')
            return done(Result::Kind::NoFix);
        coordinate(1, true, res.latitude);
        coordinate(3, false, res.longitude);
        return done(Result::Kind::Position);
    }
    // Counted neither as accepted nor as rejected: the sentence passed the checks above, but its
    // type has no reader.
    res.kind = Result::Kind::Unused;
    return res;
}
