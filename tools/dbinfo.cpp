// sonar-dbinfo: prints the summary of ".DB" recordings and checks them.
//
// Exit codes: 0 every file is sound, 1 usage error or a file that cannot be
// read, 2 a finding in a file: damaged (cut off, invalid records, no valid
// record at all) or time gaps longer than a second.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cstdio>

#include "Console.h"
#include "SonarVersion.h"
#include "RecordingIndex.h"

namespace {

// UTF-8 throughout, so paths print whole in a Windows console too.
void out(const QString& s)
{
    // The summary goes to stdout and problems go to stderr through err, so the two can be
    // redirected separately.
    console::write(stdout, (s + QLatin1Char('\n')).toStdString());
}

void err(const QString& s)
{
    console::write(stderr, (s + QLatin1Char('\n')).toStdString());
}

// Takes milliseconds since 1970 and formats them in UTC, so the same file gives the same text in
// every time zone; 0 would read 1970-01-01 00:00:00.000 UTC.
QString timeText(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + " UTC";
}

QString number(double v)
{
    // Six significant digits without trailing zeros: 12.50 prints as 12.5, and 0.1 widened from a
    // float still prints as 0.1.
    return QString::number(v, 'g', 6);
}

// Names come from the file: control bytes and anything beyond ASCII are
// shown as \xNN, so the text on the terminal is what the file holds.
QString printable(const QString& name)
{
    QString out;
    const QByteArray bytes = name.toLatin1();
    for (const char c : bytes) {
        // Plain char may be signed; without this cast a byte such as 0xe9 would turn negative and
        // miss its two-digit form.
        const auto u = static_cast<unsigned char>(c);
        // The backslash is escaped as well, as \x5c, so a name that holds the literal text \x07
        // cannot be mistaken for an escaped control byte.
        if (u >= 0x20 && u < 0x7f && u != '\\')
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Goes through the listed gaps and turns milliseconds into seconds, so 1500 becomes 1.5. An empty
// list gives 0, but report asks only when gaps were counted.
double longestGapSeconds(const recording::RecordingSummary& s)
{
    std::int64_t longest = 0;
    for (const recording::TimeGap& g : s.timeGaps)
        longest = std::max(longest, g.to - g.from);
    return double(longest) / 1000.0;
}

// Prints one file's summary; returns its exit code.
int report(const QString& path, bool quiet)
{
    recording::RecordingIndex index;
    QString error;
    // A path that is not a regular file never reaches build, so error is still empty and the
    // message says "not a file". Returning 1 here skips the summary, as there is nothing to print.
    if (!QFileInfo(path).isFile() || !index.build(path, &error)) {
        err(QStringLiteral("sonar-dbinfo: %1: cannot read: %2")
                .arg(path, error.isEmpty() ? QStringLiteral("not a file") : error));
        return 1;
    }
    const recording::RecordingSummary& s = index.summary();
    // Every entry here is printed on stderr and turns the exit code into 2. Several can apply at
    // once, for instance leftover bytes together with invalid headers.
    QStringList problems;
    // These two exclude each other: the second compares invalid with total records, which says
    // nothing when there are none.
    if (s.records == 0)
        problems << QStringLiteral("damaged: no whole record");
    else if (s.notARecording())
        problems << QStringLiteral("damaged: not a recording: %1 of %2 records are not valid").arg(s.invalidRecords).arg(s.records);
    if (s.trailingBytes)
        problems << QStringLiteral("damaged: cut off: %1 bytes after the last whole record").arg(s.trailingBytes);
    // Left out when the file was already called not a recording, since that message gives the same
    // count.
    if (s.invalidRecords && !s.notARecording())
        problems << QStringLiteral("damaged: %1 records with an invalid header, the first at byte %2")
                        .arg(s.invalidRecords)
                        .arg(s.firstInvalidOffset);
    if (s.timeGapCount)
        problems << QStringLiteral("%1 time gaps longer than %2 s, the longest %3 s")
                        .arg(s.timeGapCount)
                        .arg(recording::RecordingSummary::kGapMs / 1000)
                        .arg(longestGapSeconds(s), 0, 'f', 3);
    // Notes are remarks only: they appear in the summary but change neither the check line nor the
    // exit code, and --quiet hides them.
    QStringList notes;
    if (s.incompleteFrames)
        notes << QStringLiteral("%1 frames lack packets (the first may have begun mid-frame)").arg(s.incompleteFrames);
    if (s.timeStepsBack)
        notes << QStringLiteral("time stamps go back %1 times").arg(s.timeStepsBack);

    if (!quiet) {
        out(path);
        out(QStringLiteral("  size:       %1 bytes").arg(s.fileSize));
        out(QStringLiteral("  records:    %1 of %2 bytes").arg(s.records).arg(recording::kRecordSize));
        if (s.invalidRecords)
            out(QStringLiteral("  invalid:    %1 records, the first at byte %2 (left out of everything below)")
                    .arg(s.invalidRecords)
                    .arg(s.firstInvalidOffset));
        out(QStringLiteral("  frames:     %1 (incomplete: %2)").arg(s.frames).arg(s.incompleteFrames));
        // A first time of 0 stands for a recording without time stamps; formatting it would show a
        // date in 1970.
        if (s.firstTime)
            out(QStringLiteral("  time:       %1 .. %2 (%3 s)")
                    .arg(timeText(s.firstTime), timeText(s.lastTime))
                    .arg(double(s.lastTime - s.firstTime) / 1000.0, 0, 'f', 3));
        else
            out(QStringLiteral("  time:       no time stamps"));
        for (const recording::TimeGap& g : s.timeGaps)
            out(QStringLiteral("  gap:        %1 s from %2 (record at byte %3)")
                    .arg(double(g.to - g.from) / 1000.0, 0, 'f', 3)
                    .arg(timeText(g.from))
                    .arg(g.offset));
        // The list may hold fewer gaps than were counted. With 120 counted and 100 listed, this
        // line adds "... 20 more".
        if (s.timeGapCount > std::int64_t(s.timeGaps.size()))
            out(QStringLiteral("  gap:        ... %1 more").arg(s.timeGapCount - std::int64_t(s.timeGaps.size())));
        // The name passes through printable because it is raw text from the file, and control
        // bytes in it could otherwise steer the terminal.
        out(QStringLiteral("  device:     %1").arg(s.deviceName.isEmpty() ? QStringLiteral("(none)") : printable(s.deviceName)));
        QString mode;
        if (s.frames == 0)
            mode = QStringLiteral("-");
        else if (s.sectorFrames == 0)
            mode = QStringLiteral("full circle");
        else {
            // Only one sector's limits are printed; changes to other sectors and full-circle
            // frames in between are added as remarks, so a mixed recording does not look uniform.
            mode = QStringLiteral("sector %1 to %2 degrees").arg(number(s.sectorStart), number(s.sectorStop));
            if (s.sectorChanges)
                mode += QStringLiteral(" (then other sectors)");
            if (s.fullCircleFrames)
                mode += QStringLiteral("; full circle in %1 of %2 frames").arg(s.fullCircleFrames).arg(s.frames);
        }
        out(QStringLiteral("  scan mode:  %1").arg(mode));
        // Without frames there is no range to show. Equal limits print as one number, different
        // ones as a span.
        if (s.frames)
            out(s.minRange == s.maxRange ? QStringLiteral("  range:      %1 m").arg(number(s.maxRange))
                                         : QStringLiteral("  range:      %1 to %2 m").arg(number(s.minRange), number(s.maxRange)));
        for (const QString& n : notes)
            out(QStringLiteral("  note:       %1").arg(n));
        QString check = QStringLiteral("OK");
        // Damage is tested first, so a file with both damage and time gaps shows DAMAGED; the gaps
        // still appear among the problems.
        if (s.damaged())
            check = QStringLiteral("DAMAGED");
        else if (s.timeGapCount)
            check = QStringLiteral("TIME GAPS");
        out(QStringLiteral("  check:      %1").arg(check));
    }
    // Outside the quiet test, so problems are printed in either mode.
    for (const QString& p : problems)
        err(QStringLiteral("sonar-dbinfo: %1: %2").arg(path, p));
    return problems.isEmpty() ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sonar-dbinfo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SONAR_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints the summary of sonar recordings (.DB files): records, frames, incomplete frames,\n"
        "time span and gaps, device name, scan mode and ranges, and checks each file.\n"
        "The summary is made of valid records only; invalid ones are counted apart (with the\n"
        "byte offset of the first). A file with more invalid than valid records is not a recording.\n"
        "Every stretch of more than 1 s without records (a time gap) is listed.\n"
        "Exit code: 0 all files sound, 1 usage error or unreadable file, 2 a finding in a file:\n"
        "damaged (cut off, invalid records, not a recording) or time gaps longer than 1 s."));
    parser.addHelpOption();
    parser.addOption(QCommandLineOption(QStringLiteral("version"), QStringLiteral("Show the version and exit.")));
    const QCommandLineOption quiet(QStringList{"q", "quiet"}, QStringLiteral("Print nothing but problems."));
    parser.addOption(quiet);
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Recordings to inspect."), QStringLiteral("FILE..."));
    // parse leaves the exit to main, so a bad option yields this tool's usage code and version and
    // help can go through console::write.
    if (!parser.parse(app.arguments())) {
        err(QStringLiteral("sonar-dbinfo: %1").arg(parser.errorText()));
        err(QStringLiteral("Try 'sonar-dbinfo --help'."));
        return 1;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        console::write(stdout, "sonar-dbinfo " SONAR_VERSION "\n");
        return 0;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        // Trimmed because out adds a line end of its own, which would otherwise follow those
        // already closing the help text.
        out(parser.helpText().trimmed());
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        err(QStringLiteral("sonar-dbinfo: no file given. Try 'sonar-dbinfo --help'."));
        return 1;
    }
    // Two flags rather than the highest code, because the numbers do not rank the outcomes: 1
    // outweighs 2.
    bool unreadable = false;
    bool damaged = false;
    // The loop goes on after a bad file, so one call reports on all of them.
    for (const QString& f : files) {
        const int r = report(f, parser.isSet(quiet));
        unreadable = unreadable || r == 1;
        damaged = damaged || r == 2;
    }
    // An unreadable file wins over findings: single results of 0, 2 and 1 end in 1, while 0 and 2
    // end in 2.
    return unreadable ? 1 : (damaged ? 2 : 0);
}
