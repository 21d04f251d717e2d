// sonar-dbinfo: prints the summary of ".DB" recordings and checks them.
//
// Exit codes: 0 every file is sound, 1 usage error or a file that cannot be
// read, 2 a file is damaged (cut off, invalid records, or no record at all).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

#include "Console.h"
#include "RecordingIndex.h"

namespace {

// UTF-8 throughout, so paths print whole in a Windows console too.
void out(const QString& s)
{
    console::write(stdout, (s + QLatin1Char('\n')).toStdString());
}

void err(const QString& s)
{
    console::write(stderr, (s + QLatin1Char('\n')).toStdString());
}

QString timeText(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + " UTC";
}

QString number(double v)
{
    return QString::number(v, 'g', 6);
}

// Prints one file's summary; returns its exit code.
int report(const QString& path, bool quiet)
{
    recording::RecordingIndex index;
    QString error;
    if (!QFileInfo(path).isFile() || !index.build(path, &error)) {
        err(QStringLiteral("sonar-dbinfo: %1: cannot read: %2")
                .arg(path, error.isEmpty() ? QStringLiteral("not a file") : error));
        return 1;
    }
    const recording::RecordingSummary& s = index.summary();
    QStringList problems;
    if (s.records == 0)
        problems << QStringLiteral("no whole record");
    if (s.trailingBytes)
        problems << QStringLiteral("cut off: %1 bytes after the last whole record").arg(s.trailingBytes);
    if (s.invalidRecords)
        problems << QStringLiteral("%1 records with an invalid header").arg(s.invalidRecords);
    QStringList notes;
    if (s.incompleteFrames)
        notes << QStringLiteral("%1 frames lack packets (the first may have begun mid-frame)").arg(s.incompleteFrames);
    if (s.timeStepsBack)
        notes << QStringLiteral("time stamps go back %1 times").arg(s.timeStepsBack);

    if (!quiet) {
        out(path);
        out(QStringLiteral("  size:       %1 bytes").arg(s.fileSize));
        out(QStringLiteral("  records:    %1 of %2 bytes").arg(s.records).arg(recording::kRecordSize));
        out(QStringLiteral("  frames:     %1 (incomplete: %2)").arg(s.frames).arg(s.incompleteFrames));
        if (s.firstTime)
            out(QStringLiteral("  time:       %1 .. %2 (%3 s)")
                    .arg(timeText(s.firstTime), timeText(s.lastTime))
                    .arg(double(s.lastTime - s.firstTime) / 1000.0, 0, 'f', 3));
        else
            out(QStringLiteral("  time:       no time stamps"));
        out(QStringLiteral("  device:     %1").arg(s.deviceName.isEmpty() ? QStringLiteral("(none)") : s.deviceName));
        QString mode;
        if (s.frames == 0)
            mode = QStringLiteral("-");
        else if (s.sectorFrames == 0)
            mode = QStringLiteral("full circle");
        else {
            mode = QStringLiteral("sector %1 to %2 degrees").arg(number(s.sectorStart), number(s.sectorStop));
            if (s.sectorChanges)
                mode += QStringLiteral(" (then other sectors)");
            if (s.fullCircleFrames)
                mode += QStringLiteral("; full circle in %1 of %2 frames").arg(s.fullCircleFrames).arg(s.frames);
        }
        out(QStringLiteral("  scan mode:  %1").arg(mode));
        if (s.frames)
            out(s.minRange == s.maxRange ? QStringLiteral("  range:      %1 m").arg(number(s.maxRange))
                                         : QStringLiteral("  range:      %1 to %2 m").arg(number(s.minRange), number(s.maxRange)));
        for (const QString& n : notes)
            out(QStringLiteral("  note:       %1").arg(n));
        out(QStringLiteral("  check:      %1").arg(problems.isEmpty() ? QStringLiteral("OK") : QStringLiteral("DAMAGED")));
    }
    for (const QString& p : problems)
        err(QStringLiteral("sonar-dbinfo: %1: damaged: %2").arg(path, p));
    return problems.isEmpty() ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sonar-dbinfo"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints the summary of sonar recordings (.DB files): records, frames, incomplete frames,\n"
        "time span, device name, scan mode and ranges, and checks each file.\n"
        "Exit code: 0 all files sound, 1 usage error or unreadable file, 2 a file is damaged."));
    parser.addHelpOption();
    const QCommandLineOption quiet(QStringList{"q", "quiet"}, QStringLiteral("Print nothing but problems."));
    parser.addOption(quiet);
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Recordings to inspect."), QStringLiteral("FILE..."));
    if (!parser.parse(app.arguments())) {
        err(QStringLiteral("sonar-dbinfo: %1").arg(parser.errorText()));
        err(QStringLiteral("Try 'sonar-dbinfo --help'."));
        return 1;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        out(parser.helpText().trimmed());
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        err(QStringLiteral("sonar-dbinfo: no file given. Try 'sonar-dbinfo --help'."));
        return 1;
    }
    bool unreadable = false;
    bool damaged = false;
    for (const QString& f : files) {
        const int r = report(f, parser.isSet(quiet));
        unreadable = unreadable || r == 1;
        damaged = damaged || r == 2;
    }
    return unreadable ? 1 : (damaged ? 2 : 0);
}
