// The NMEA parser against a table of sentences: each kind it reads, the
// checksum present, absent and wrong, empty fields, no fix, east and west
// variation, and lines that are too long or not text. Also the line
// splitter that cuts a serial stream, and the .nav line format.
#include <QtTest>
#include <cmath>
#include <string>

#include "NavFile.h"
#include "NmeaParser.h"

namespace {
using Kind = NmeaParser::Result::Kind;
using Reject = NmeaParser::Reject;

// Takes the body without the dollar sign and the checksum. The sum comes from the parser's own
// class, so only the rows with a literal sum, such as *0C, *47 and *6A, would notice if the
// computing and the checking went wrong together.
std::string withSum(const std::string& body) { return NmeaParser::withChecksum(body); }
} // namespace

// Qt Test runs each private slot as a test of its own. Each builds its own parser, splitter or
// tap, so no test depends on another having run.
class TestNmeaParser : public QObject {
    Q_OBJECT
private slots:
    // Not a test itself: Qt Test pairs it with sentences() by the _data suffix and runs that test
    // once per row, so the two must be renamed together.
    void sentences_data();
    void sentences();
    void variationMakesMagneticTrue();
    void countsByReason();
    void splitterBoundsLines();
    void navLines();
    void tapHoldsOnlyWhileListening();
};

void TestNmeaParser::sentences_data()
{
    // Column names and types must match the QFETCH lines in sentences(). Kind and reason travel as
    // int, which needs no metatype registration.
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("reason");   // for Rejected
    QTest::addColumn<double>("a");     // heading, or latitude
    QTest::addColumn<double>("b");     // longitude
    QTest::addColumn<bool>("magnetic");
    // Filler for rows that are not rejected; sentences() compares the reason only when the result
    // is Rejected.
    const int none = int(Reject::Count);
    auto row = [](const char* name, const std::string& line, Kind k, int reason, double a, double b, bool mag) {
        QTest::newRow(name) << QString::fromStdString(line) << int(k) << reason << a << b << mag;
    };
    // Heading.
    row("HDT", "$GPHDT,90.0,T*0C", Kind::Heading, none, 90.0, 0, false);
    row("HDT other talker", withSum("HEHDT,359.9,T"), Kind::Heading, none, 359.9, 0, false);
    row("HDT no checksum", "$GPHDT,12.5,T", Kind::Heading, none, 12.5, 0, false);
    row("HDT with CRLF", "$GPHDT,90.0,T*0C\r\n", Kind::Heading, none, 90.0, 0, false);
    // 360 is accepted but comes out as 0, while 361 below is refused: input may include 360,
    // output may not.
    row("HDT 360 is north", withSum("GPHDT,360.0,T"), Kind::Heading, none, 0.0, 0, false);
    row("HDT lower-case checksum", "$GPHDT,90.0,T*0c", Kind::Heading, none, 90.0, 0, false);
    // One off from the right sum, 0C, with the rest of the sentence well formed, so only the
    // checksum can be the reason.
    row("HDT wrong checksum", "$GPHDT,90.0,T*0D", Kind::Rejected, int(Reject::Checksum), 0, 0, false);
    row("HDT empty heading", withSum("GPHDT,,T"), Kind::Rejected, int(Reject::MissingField), 0, 0, false);
    row("HDT no fields", withSum("GPHDT"), Kind::Rejected, int(Reject::MissingField), 0, 0, false);
    row("HDT out of range", withSum("GPHDT,361.0,T"), Kind::Rejected, int(Reject::OutOfRange), 0, 0, false);
    row("HDT negative", withSum("GPHDT,-5.0,T"), Kind::Rejected, int(Reject::OutOfRange), 0, 0, false);
    row("HDT not a number", withSum("GPHDT,9x,T"), Kind::Rejected, int(Reject::Malformed), 0, 0, false);
    // The usual C library conversions take both "nan" and "1e2", and 1e2 would even be a heading
    // in range. These two rows pin the stricter number format.
    row("HDT nan", withSum("GPHDT,nan,T"), Kind::Rejected, int(Reject::Malformed), 0, 0, false);
    row("HDT exponent", withSum("GPHDT,1e2,T"), Kind::Rejected, int(Reject::Malformed), 0, 0, false);
    row("THS autonomous", withSum("INTHS,77.52,A"), Kind::Heading, none, 77.52, 0, false);
    // A sentence that declares its own data invalid is NoFix and is not counted as rejected; a
    // missing mode, as in the next row, is.
    row("THS invalid", withSum("INTHS,77.52,V"), Kind::NoFix, none, 0, 0, false);
    row("THS no mode", withSum("INTHS,77.52,"), Kind::Rejected, int(Reject::MissingField), 0, 0, false);
    // HDG: 100 + deviation 2 E + variation 5 W = 97 true.
    row("HDG dev E var W", withSum("HCHDG,100.0,2.0,E,5.0,W"), Kind::Heading, none, 97.0, 0, false);
    // West is subtracted and east added: 100 - 2 + 5 = 103.
    row("HDG dev W var E", withSum("HCHDG,100.0,2.0,W,5.0,E"), Kind::Heading, none, 103.0, 0, false);
    // 358 + 4 = 362, which wraps to 2. The empty deviation counts as zero.
    row("HDG wraps past north", withSum("HCHDG,358.0,,,4.0,E"), Kind::Heading, none, 2.0, 0, false);
    // With no variation in the sentence and none known to the parser, the heading is still
    // accepted but stays marked magnetic.
    row("HDG no variation", withSum("HCHDG,100.0,,,,"), Kind::Heading, none, 100.0, 0, true);
    row("HDG bad E/W", withSum("HCHDG,100.0,2.0,X,5.0,W"), Kind::Rejected, int(Reject::OutOfRange), 0, 0, false);
    // A variation without its direction has no sign, so the whole sentence is refused rather than
    // read as having no variation.
    row("HDG variation without E/W", withSum("HCHDG,100.0,,,5.0,"), Kind::Rejected, int(Reject::MissingField), 0,
        0, false);
    row("HDM without variation", withSum("HCHDM,45.0,M"), Kind::Heading, none, 45.0, 0, true);
    // Position.
    row("GGA", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", Kind::Position, none,
        48.0 + 7.038 / 60, 11.0 + 31.0 / 60, false);
    // Degrees and minutes run together: 3351.500 is 33 degrees 51.5 minutes. South and west make
    // the results negative.
    row("GGA south west", withSum("GNGGA,000001,3351.500,S,15112.300,W,2,08,0.9,5.0,M,,M,,"), Kind::Position, none,
        -(33.0 + 51.5 / 60), -(151.0 + 12.3 / 60), false);
    // Quality 0 decides before the empty position fields are looked at. With quality 1, as in the
    // next row, an empty latitude is a missing field.
    row("GGA no fix", withSum("GPGGA,123519,,,,,0,00,,,M,,M,,"), Kind::NoFix, none, 0, 0, false);
    row("GGA fix but no latitude", withSum("GPGGA,123519,,N,01131.000,E,1,08,0.9,545.4,M,,M,,"), Kind::Rejected,
        int(Reject::MissingField), 0, 0, false);
    // 48 degrees 60 minutes would come to a plausible 49.0, so the minutes need a range check of
    // their own.
    row("GGA minutes 60", withSum("GPGGA,123519,4860.000,N,01131.000,E,1,08,0.9,5,M,,M,,"), Kind::Rejected,
        int(Reject::OutOfRange), 0, 0, false);
    row("GGA latitude 91", withSum("GPGGA,123519,9100.000,N,01131.000,E,1,08,0.9,5,M,,M,,"), Kind::Rejected,
        int(Reject::OutOfRange), 0, 0, false);
    row("GGA longitude 181", withSum("GPGGA,123519,4807.0,N,18100.000,E,1,08,0.9,5,M,,M,,"), Kind::Rejected,
        int(Reject::OutOfRange), 0, 0, false);
    row("GGA bad hemisphere", withSum("GPGGA,123519,4807.0,E,01131.000,E,1,08,0.9,5,M,,M,,"), Kind::Rejected,
        int(Reject::OutOfRange), 0, 0, false);
    row("RMC", "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", Kind::Position, none,
        48.0 + 7.038 / 60, 11.0 + 31.0 / 60, false);
    // The void status wins although the position fields are filled in and well formed.
    row("RMC void", withSum("GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), Kind::NoFix, none, 0,
        0, false);
    // The status says A, but the trailing mode N still means no fix.
    row("RMC mode N", withSum("GNRMC,123519,A,4807.038,N,01131.000,E,0.0,0.0,230394,,,N"), Kind::NoFix, none, 0, 0,
        false);
    row("RMC empty status", withSum("GPRMC,123519,,4807.038,N,01131.000,E,0.0,0.0,230394,,"), Kind::Rejected,
        int(Reject::MissingField), 0, 0, false);
    row("GLL", withSum("GPGLL,4916.45,N,12311.12,W,225444,A"), Kind::Position, none, 49.0 + 16.45 / 60,
        -(123.0 + 11.12 / 60), false);
    row("GLL with mode", withSum("GPGLL,4916.45,N,12311.12,W,225444,A,D"), Kind::Position, none, 49.0 + 16.45 / 60,
        -(123.0 + 11.12 / 60), false);
    row("GLL void", withSum("GPGLL,4916.45,N,12311.12,W,225444,V"), Kind::NoFix, none, 0, 0, false);
    row("GLL without status", withSum("GPGLL,4916.45,N,12311.12,W"), Kind::Rejected, int(Reject::MissingField), 0, 0,
        false);
    // Not read here, or not a sentence.
    row("VTG unused", withSum("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"), Kind::Unused, none, 0, 0, false);
    row("proprietary", withSum("PGRME,15.0,M,45.0,M,25.0,M"), Kind::Unused, none, 0, 0, false);
    // A leading exclamation mark is passed over as Unused; a line with neither that nor a dollar
    // sign, as in "no dollar" below, is Malformed.
    row("AIS", "!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0*26", Kind::Unused, none, 0, 0, false);
    row("empty", "", Kind::Empty, none, 0, 0, false);
    row("no dollar", "GPHDT,90.0,T*0C", Kind::Rejected, int(Reject::Malformed), 0, 0, false);
    row("short address", withSum("GPHD,90.0,T"), Kind::Rejected, int(Reject::Malformed), 0, 0, false);
    row("checksum one digit", "$GPHDT,90.0,T*C", Kind::Rejected, int(Reject::Malformed), 0, 0, false);
    row("checksum not hex", "$GPHDT,90.0,T*GG", Kind::Rejected, int(Reject::Malformed), 0, 0, false);
    // 80 characters (82 with CR LF) is the longest a sentence may be.
    std::string gga = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
    // Each zero lengthens the last field by one character and the sum is computed afresh, so the
    // loop stops at exactly 80.
    while (withSum(gga).size() < 80)
        gga += '0';
    row("80 characters", withSum(gga), Kind::Position, none, 48.0 + 7.038 / 60, 11.0 + 31.0 / 60, false);
    // The checksum is right here too, so length alone must cause the refusal.
    row("81 characters", withSum(gga + "0"), Kind::Rejected, int(Reject::TooLong), 0, 0, false);
    row("a kilobyte", "$GPHDT," + std::string(1024, '9'), Kind::Rejected, int(Reject::TooLong), 0, 0, false);
    row("binary", std::string("$GPHDT,9\x01\xff,T", 13), Kind::Rejected, int(Reject::Binary), 0, 0, false);
    // The explicit length is needed: built from the bare literal, the string would end at the NUL
    // and the row would test a shorter, purely textual line.
    row("NUL inside", std::string("$GPHDT,90.0\0,T", 14), Kind::Rejected, int(Reject::Binary), 0, 0, false);
}

void TestNmeaParser::sentences()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(int, reason);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(bool, magnetic);
    // Latin-1 keeps the binary rows' bytes as they are.
    const QByteArray bytes = line.toLatin1();
    // A new parser for each row, because a variation once learned is kept: left over from the HDG
    // rows, it would turn "HDM without variation" into a true heading.
    NmeaParser p;
    const NmeaParser::Result r = p.parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    QCOMPARE(int(r.kind), kind);
    // NoFix, Unused and Empty must leave the rejection count at zero; only Rejected raises it.
    QCOMPARE(p.rejectedTotal(), kind == int(Kind::Rejected) ? 1u : 0u);
    if (r.kind == Kind::Rejected)
        QCOMPARE(int(r.reason), reason);
    if (r.kind == Kind::Heading) {
        QVERIFY2(std::fabs(r.heading - a) < 1e-9, qPrintable(QString::number(r.heading, 'f', 6)));
        QCOMPARE(r.magnetic, magnetic);
    }
    if (r.kind == Kind::Position) {
        QVERIFY2(std::fabs(r.latitude - a) < 1e-9, qPrintable(QString::number(r.latitude, 'f', 9)));
        QVERIFY2(std::fabs(r.longitude - b) < 1e-9, qPrintable(QString::number(r.longitude, 'f', 9)));
    }
}

// Uses one parser throughout, since the variation carried from sentence to sentence is what is
// tested. The order of the calls matters.
void TestNmeaParser::variationMakesMagneticTrue()
{
    // HDM is magnetic until an RMC or HDG tells the variation; then true.
    NmeaParser p;
    auto r = p.parse(withSum("HCHDM,45.0,M"));
    QVERIFY(r.magnetic);
    p.parse("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A");
    QVERIFY(p.hasVariation());
    // West is stored as negative, so the next HDM gives 45 - 3.1 = 41.9.
    QCOMPARE(p.variation(), -3.1);
    r = p.parse(withSum("HCHDM,45.0,M"));
    QVERIFY(!r.magnetic);
    QVERIFY(std::fabs(r.heading - 41.9) < 1e-9);
    // An HDG without variation uses the one known; one with variation replaces it.
    r = p.parse(withSum("HCHDG,10.0,,,,"));
    QVERIFY(!r.magnetic);
    QVERIFY(std::fabs(r.heading - 6.9) < 1e-9);
    r = p.parse(withSum("HCHDG,10.0,,,2.0,E"));
    QVERIFY(std::fabs(r.heading - 12.0) < 1e-9);
    // Shows that the 2 E from the HDG was kept in place of the 3.1 W: 350 + 2 = 352.
    r = p.parse(withSum("HCHDM,350.0,M"));
    QVERIFY(std::fabs(r.heading - 352.0) < 1e-9);
    p.reset();
    QVERIFY(!p.hasVariation());
}

void TestNmeaParser::countsByReason()
{
    NmeaParser p;
    p.parse("$GPHDT,90.0,T*0D");
    p.parse("$GPHDT,90.0,T*0E");
    p.parse(withSum("GPHDT,,T"));
    // This line has no dollar sign either, yet must count as TooLong: length is judged before
    // form.
    p.parse(std::string(200, 'x'));
    p.parse("$GPHDT,90.0,T*0C");
    QCOMPARE(p.rejected(Reject::Checksum), 2u);
    QCOMPARE(p.rejected(Reject::MissingField), 1u);
    QCOMPARE(p.rejected(Reject::TooLong), 1u);
    QCOMPARE(p.rejectedTotal(), 4u);
    QCOMPARE(p.accepted(), 1u);
}

void TestNmeaParser::splitterBoundsLines()
{
    // Lines cut at CR, LF or both, across chunks; a runaway line is handed on
    // once, cut short, and refused by the parser as too long.
    NmeaLineSplitter s;
    std::vector<std::string> lines;
    // Copies each line, so the checks below do not rely on the view staying valid after the
    // callback returns.
    auto on = [&](std::string_view l) { lines.emplace_back(l); };
    const std::string stream = "$GPHDT,90.0,T*0C\r\n$GPHDT,91.0,T\n" + std::string(100000, 'z') + "\r\n$GPHD";
    // Chunks of 7 bytes cut through the sentences: the first one, 16 characters long, arrives in
    // three pieces.
    for (std::size_t i = 0; i < stream.size(); i += 7)
        s.feed(stream.data() + i, std::min<std::size_t>(7, stream.size() - i), on);
    // Exactly three: CR LF yields no empty line between its two characters, the run of z yields
    // one line, and the unfinished $GPHD is held back.
    QCOMPARE(lines.size(), std::size_t(3));
    QCOMPARE(lines[0], std::string("$GPHDT,90.0,T*0C"));
    QCOMPARE(lines[1], std::string("$GPHDT,91.0,T"));
    // The one character beyond the limit is allowed so that a cut line can still be recognised as
    // too long.
    QVERIFY(lines[2].size() <= NmeaLineSplitter::kMaxLine + 1);
    NmeaParser p;
    QCOMPARE(int(p.parse(lines[2]).reason), int(Reject::TooLong));
    // Completes the $GPHD held from the stream. No line end follows, so endOfDatagram() has to
    // hand the sentence on.
    s.feed("T,1.0,T", 7, on);
    s.endOfDatagram(on);
    QCOMPARE(lines.back(), std::string("$GPHDT,1.0,T"));
}

void TestNmeaParser::navLines()
{
    std::int64_t ms = 0;
    std::string_view sentence;
    QVERIFY(navfile::parseLine("1767225600123 $GPHDT,90.0,T*0C\r", ms, sentence));
    QCOMPARE(ms, std::int64_t(1767225600123));
    QCOMPARE(std::string(sentence), std::string("$GPHDT,90.0,T*0C"));
    // In turn: nothing, no time, a letter in the time, no separator, no sentence, and two times
    // too large for a signed 64-bit integer. The last would still fit an unsigned one.
    for (const char* bad : {"", " $GPHDT", "12a $GPHDT", "1767225600123", "1767225600123 ",
                            "99999999999999999999 $X", "9556767297556767281 $X"})
        QVERIFY2(!navfile::parseLine(bad, ms, sentence), bad);
    QCOMPARE(navfile::navPathFor("/a/run_2.DB"), std::filesystem::path("/a/run_2.nav"));
    QVERIFY(navfile::worthKeeping("$GPHDT,90.0,T*0C"));
    // One character over the longest sentence the parser takes.
    QVERIFY(!navfile::worthKeeping(std::string(81, 'x')));
    QVERIFY(!navfile::worthKeeping(std::string("$GP\x01", 4)));
}

void TestNmeaParser::tapHoldsOnlyWhileListening()
{
    // Nothing is kept without a recorder; a recorder that stops taking
    // loses the oldest, never the memory.
    NmeaTap tap;
    tap.push(1, "$GPHDT,1.0,T");
    QVERIFY(tap.take().empty());
    tap.setListening(true);
    // Times run from 0, so with five lines too many, those stamped 0 to 4 are dropped and the
    // oldest left is 5.
    for (std::size_t i = 0; i < NmeaTap::kMaxPending + 5; ++i)
        tap.push(std::int64_t(i), "$GPHDT,1.0,T");
    const std::vector<navfile::Line> lines = tap.take();
    QCOMPARE(lines.size(), NmeaTap::kMaxPending);
    QCOMPARE(lines.front().ms, std::int64_t(5));
    // Only the overflow counts as dropped; the line pushed before listening began does not.
    QCOMPARE(tap.dropped(), std::uint64_t(5));
    QVERIFY(tap.take().empty());
    tap.setListening(false);
}

// Runs without a GUI application, so this test needs no display.
QTEST_GUILESS_MAIN(TestNmeaParser)
#include "test_nmea_parser.moc"
