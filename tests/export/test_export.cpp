// sonar-export on real files, read back with the real readers (Python's
// netCDF4 and NumPy; skipped with a message where they are missing): every
// exported value against the records it came from, over a table of
// recordings and selections; CSV under a comma-decimal locale; a non-ASCII
// path; pictures per sweep; exit codes and the no-partial-file rule.
#include "RecordingFixture.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <functional>

#include "Exporter.h"

namespace {

// Both paths are compiled in through macros that must expand to string literals, since kReadback
// is joined to its suffix by literal concatenation. The tests therefore run the same from any
// working directory.
const QString kTool = QStringLiteral(SONAR_EXPORT_PATH);
const QString kReadback = QStringLiteral(SONAR_SOURCE_DIR "/tests/export/readback.py");

// The outcome of one run of the tool. exitCode stays -1 unless the process ended by itself, so a
// tool that is absent, hangs or crashes can't pass for one of the expected codes 0, 1 or 2.
struct Run {
    int exitCode = -1;
    QString err;
};

// Starts the tool as a separate process and blocks until it ends, for at most two minutes. Only
// stderr is kept, as that is where the messages checked by the tests appear; the help text, which
// goes to stdout, is read by its own QProcess.
Run run(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(kTool, args);
    Run r;
    // waitForFinished is also false when the program could not be started, so that case takes the
    // same early return as a timeout. A crash is told apart by exitStatus, because exitCode means
    // nothing after one.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The fields the fixture leaves alone, set per frame so that a value taken
// from the wrong ping or field shows.
QByteArray frameBytes(const fixture::FrameSpec& f)
{
    // Each packet is built by the fixture, its header copied out, three fields changed and the
    // header copied back. The same formulas stand in the column table of readersSeeTheRecords, so
    // a change to one needs the same change there.
    QByteArray out;
    for (int k = 0; k < f.packets; ++k) {
        QByteArray rec = fixture::packet(f, k);
        packageInfo h = packageInfo::fromRecord(rec.constData(), std::size_t(rec.size()));
        // Cycles through 1500 to 1506 with the serial: frame 100 gets 1502, because 100 % 7 is 2.
        // Neighbouring pings always differ.
        h.set_acousticVelocity(1500.0f + float(f.serial % 7));
        h.set_realFc(750000.0f + float(f.serial));
        // Half of the frame's own step, so an exporter that computed the step from the bearings
        // instead of reading this field would be caught.
        h.set_horAngleReso(f.step * 0.5f);
        // Overwrites only the header bytes at the start of the record. The payload behind them
        // stays as the fixture made it, which expected() relies on when it calls fixture::packet
        // again.
        std::memcpy(rec.data(), h.bytes.data(), packageInfo::kSize);
        out += rec;
    }
    return out;
}

// Frames are written in the order given, without sorting, so a test decides the order in the file
// by the order of its vector.
QByteArray fileBytes(const QVector<fixture::FrameSpec>& frames)
{
    QByteArray out;
    for (const fixture::FrameSpec& f : frames)
        out += frameBytes(f);
    return out;
}

// What a ping must read as: straight from its packets' payloads.
struct Ping {
    // Kept whole, so that the column checks can derive their values from the same settings the
    // packets were built from.
    fixture::FrameSpec spec;
    int channels = 1;
    std::uint32_t bins = 0;
    std::vector<std::vector<std::uint16_t>> echo;   // [channel][bin]
};

// Works out the echo samples without the exporter's code: the payloads of the frame's packets are
// joined and then split by channel. With 2 packets of 190 rows and 2 samples a row this gives 2
// channels of 380 bins.
Ping expected(const fixture::FrameSpec& f)
{
    Ping p;
    p.spec = f;
    const int k = f.numPerRow;
    // At most two channels are expected. Any further samples in a row are stepped over below,
    // because the index still advances by k for each bin.
    p.channels = k >= 2 ? 2 : 1;
    p.bins = std::uint32_t(f.packets) * f.rowsPerPacket;
    QByteArray data;
    // The payload starts at byte 256 and holds k samples of two bytes for each row. Cutting it to
    // that length keeps unused bytes at the end of a record from shifting the samples of the next
    // packet.
    for (int i = 0; i < f.packets; ++i)
        data += fixture::packet(f, i).mid(256, 2 * k * f.rowsPerPacket);
    p.echo.assign(std::size_t(p.channels), std::vector<std::uint16_t>(p.bins));
    // Samples lie row by row with the channels side by side, so bin t of channel ch is sample t *
    // k + ch. With k = 2, bin 3 of channel 1 is sample 7, at byte 14.
    for (int ch = 0; ch < p.channels; ++ch)
        for (std::uint32_t t = 0; t < p.bins; ++t)
            p.echo[std::size_t(ch)][t] =
                le::read<std::uint16_t>(reinterpret_cast<const unsigned char*>(data.constData()), (t * k + ch) * 2);
    return p;
}

// Makes count frames with serials from first on, 50 ms apart, and gives each frame its own sample
// value, gain, range and time, so that values from a neighbouring ping don't match.
QVector<fixture::FrameSpec> turning(int count, std::uint32_t first, const fixture::FrameSpec& base, float step = 3.6f)
{
    QVector<fixture::FrameSpec> frames = fixture::sweep(count, first, 0.0f, step, base);
    for (int i = 0; i < frames.size(); ++i) {
        // Fits 16 bits up to serial 9219 (65533); a longer recording would wrap around. The
        // longest one here has 3000 frames, which gives 22000.
        frames[i].sampleValue = std::uint16_t(1000 + 7 * frames[i].serial);
        frames[i].brightness = std::uint8_t(frames[i].serial % 200);
        frames[i].maxDist = 10.0f + float(frames[i].serial % 3);
        // The time follows from the serial, not from the position in this batch, so two batches
        // join without a gap: serial 50 lies at 2450 ms, and a batch with first = 51 starts at
        // 2500 ms.
        frames[i].time = base.time + 50 * (first - 1 + std::uint32_t(i));
    }
    return frames;
}

// The fixed start time is what the literal dates in the picture lists rest on: frame 100 comes 99
// * 50 = 4950 ms later, hence 00:00:04.950. navigationColumns uses the same number as its t0.
fixture::FrameSpec base()
{
    fixture::FrameSpec f;
    f.time = 1767225600000;   // 2026-01-01T00:00:00Z
    return f;
}

// One row of the table behind readersSeeTheRecords: what goes into the tool, and which part of it
// must come out.
struct Case {
    const char* name;
    QVector<QByteArray> files;            // given to the tool in this order
    QVector<fixture::FrameSpec> frames;   // what the files hold that is sound, in time order
    QStringList args;
    // Repeats the selection made by args in plain C++. The two must be changed together, or the
    // expected pings no longer fit the command line.
    std::function<bool(const fixture::FrameSpec&, double)> keep;   // (frame, seconds from the first)
    // firstChannel is the recording's channel that lands at index 0 of the exported echo, and
    // channels is the length of the echo's channel axis. For "--channels 1" they are 1 and 1.
    int firstChannel = 0;
    int channels = 1;
};

// The table is built anew on every call, and the test finds its case by index, so the contents and
// order must not vary between calls. The first case must stay first, because the NetCDF attributes
// are checked for index 0 only.
QVector<Case> cases()
{
    QVector<Case> out;
    auto all = [](const fixture::FrameSpec&, double) { return true; };
    {
        const auto frames = turning(60, 1, base());
        out.push_back({"one channel", {fileBytes(frames)}, frames, {}, all, 0, 1});
    }
    {
        fixture::FrameSpec b = base();
        // Two samples a row with 190 rows fill as many payload bytes as one sample with 380 rows:
        // 2 * 2 * 190 = 760.
        b.numPerRow = 2;
        b.rowsPerPacket = 190;
        const auto frames = turning(40, 1, b);
        out.push_back({"two channels", {fileBytes(frames)}, frames, {}, all, 0, 2});
        out.push_back({"two channels, channel 1 only", {fileBytes(frames)}, frames, {"--channels", "1"}, all, 1, 1});
    }
    {
        // The first 30 pings have 2 * 380 = 760 bins and the next 30 have 1140. The exported echo
        // is as wide as the longest, so bins 760 to 1139 of the first 30 pings must hold the fill
        // value.
        auto frames = turning(30, 1, base());
        fixture::FrameSpec b = base();
        b.packets = 3;
        auto longer = turning(30, 31, b);
        frames += longer;
        out.push_back({"bin count changes", {fileBytes(frames)}, frames, {}, all, 0, 1});
    }
    {
        fixture::FrameSpec b = base();
        b.blank = 2;
        b.doaFreq = -45.0f;
        b.doaStop = 45.0f;
        QVector<fixture::FrameSpec> frames;
        for (int i = 0; i < 61; ++i) {
            fixture::FrameSpec f = b;
            f.serial = std::uint32_t(i + 1);
            // A triangle wave: phase 0 is -45 degrees, phase 30 is +45, phase 59 is -42, and ping
            // 60 is back at -45. The bearings are compared as stored, so the negative ones must
            // not come out as 315 and up.
            const int phase = i % 60;
            f.direction = -45.0f + 3.0f * float(phase < 30 ? phase : 60 - phase);
            f.step = 3.0f;
            f.time = b.time + 50 * i;
            f.sampleValue = std::uint16_t(2000 + i);
            frames.push_back(f);
        }
        out.push_back({"sector", {fileBytes(frames)}, frames, {}, all, 0, 1});
    }
    {
        const auto frames = turning(100, 1, base());
        QByteArray bytes = fileBytes(frames);
        // The replacement is as long as what it replaces, so the records after the damage keep
        // their offsets. The first damaged record starts at 80 * 1016 = 81280, the byte that the
        // warning must name.
        bytes.replace(fixture::kDamagedFirst * recording::kRecordSize, fixture::kDamagedCount * recording::kRecordSize,
                      fixture::randomBytes(fixture::kDamagedCount * recording::kRecordSize, 4));
        // With two records a frame, records 80 and 81 are frame 41 and records 98 and 99 are frame
        // 50. Those ten frames must be missing from the export, while the ones after them keep
        // their own times.
        QVector<fixture::FrameSpec> sound;
        for (const auto& f : frames)
            if (f.serial <= 40 || f.serial > 50)   // records 80..99: frames 41..50
                sound.push_back(f);
        out.push_back({"damaged middle", {bytes}, sound, {}, all, 0, 1});
    }
    {
        // The later file is given first, yet the pings are expected in time order, so the export
        // may not simply follow the order of the arguments.
        const auto first = turning(50, 1, base());
        const auto second = turning(50, 51, base());
        out.push_back({"split in two, given in reverse", {fileBytes(second), fileBytes(first)}, first + second, {}, all, 0, 1});
    }
    {
        // Pings 98 to 102 (352.8 to 7.2 degrees) of 2.5 turns.
        const auto frames = turning(250, 1, base());
        // Only one crossing of 0 lies wholly inside the times. The start of the recording falls
        // before 0.5 s and the crossing near ping 200 comes at about 9.9 s, after the limit of 9
        // s. The one kept runs from 4.9 to 5.1 s.
        out.push_back({"time and bearing selection through 0", {fileBytes(frames)}, frames,
                       {"--from", "0.5", "--to", "9", "--bearings", "350:10"},
                       [](const fixture::FrameSpec& f, double t) {
                           // Brings a negative direction into 0 to 360 first: -7.2 becomes 352.8.
                           // As the range 350:10 runs through 0, a bearing is inside when it meets
                           // either limit; asking for both would keep nothing.
                           double b = f.direction;
                           if (b < 0)
                               b += 360.0;
                           return t >= 0.5 && t <= 9.0 && (b >= 350.0 || b <= 10.0);
                       },
                       0, 1});
    }
    return out;
}

// Applies a case's selection to its frames and returns the pings that the export must hold, in
// order. *bins becomes the largest bin count among them, which is the length of the echo's bin
// axis.
QVector<Ping> selectedPings(const Case& c, std::uint32_t* bins)
{
    QVector<Ping> pings;
    *bins = 0;
    for (const auto& f : c.frames) {
        // Seconds count from the first frame of the whole recording, not from the first one
        // selected, which is also how --from and --to are expected to count.
        const double t = double(f.time - c.frames.first().time) / 1000.0;
        if (!c.keep(f, t))
            continue;
        Ping p = expected(f);
        // A ping without the first wanted channel is no part of the export. This comes before the
        // maximum is taken, so such a ping can't widen the bin axis either.
        if (c.firstChannel >= p.channels)
            continue;
        *bins = std::max(*bins, p.bins);
        pings.push_back(p);
    }
    return pings;
}

// Channel 1 is expected to look the opposite way from channel 0, with the result kept below 360:
// 350 becomes 530 and then 170.
float channelBearing(float bearing, int ch)
{
    if (ch == 0)
        return bearing;
    float b = bearing + 180.0f;
    if (b >= 360.0f)
        b -= 360.0f;
    return b;
}

// The JSON of readback.py, or an empty object with *skip set.
QJsonObject readBack(const QString& kind, const QString& path, QString* skip)
{
    QProcess p;
    p.start(QStringLiteral(SONAR_PYTHON), {kReadback, kind, path});
    // Only a Python that can't be started counts as a reason to skip. Once it runs, its exit code
    // decides.
    if (!p.waitForStarted(10000)) {
        *skip = QStringLiteral("python3 is not installed");
        return {};
    }
    p.waitForFinished(120000);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // Exit code 77 is how the script reports that it can't read this kind here; its stderr then
    // becomes the skip message.
    if (p.exitCode() == 77) {
        *skip = QStringLiteral("cannot read %1 back: %2 (scripts/install-deps installs it)").arg(kind, err.trimmed());
        return {};
    }
    // Here *skip stays empty. That is how a caller tells a real failure, which must fail the test,
    // from a missing reader, which may skip it.
    if (p.exitCode() != 0) {
        qWarning().noquote() << "readback failed:" << err;
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace

// Qt Test runs the private slots as tests, and the one ending in _data supplies the rows for its
// namesake. Each test works in its own temporary folder, so none depends on another having run.
// Most of them start the tool as a process; cancelLeavesNothing calls the library directly, since
// it needs the progress callback.
class ExportTest : public QObject {
    Q_OBJECT
private slots:
    void readersSeeTheRecords_data();
    void readersSeeTheRecords();
    void csvUnderCommaLocale();
    void nonAsciiPath();
    void picturesPerSweep();
    void exitCodesAndNoPartialFile();
    void cancelLeavesNothing();
    void navigationColumns();
};

void ExportTest::readersSeeTheRecords_data()
{
    // Only the index and the format go through the data table; the test builds the Case again from
    // cases(). The row name carries the case name, so a failure shows which recording and format
    // it came from.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("format");
    const QVector<Case> all = cases();
    for (int i = 0; i < all.size(); ++i)
        for (const char* format : {"nc", "npz"})
            QTest::newRow(qPrintable(QStringLiteral("%1 .%2").arg(QString::fromLatin1(all[i].name), QString::fromLatin1(format))))
                << i << QString::fromLatin1(format);
}

void ExportTest::readersSeeTheRecords()
{
    QFETCH(int, index);
    QFETCH(QString, format);
    const Case c = cases()[index];
    QTemporaryDir dir;
    QStringList args;
    // The names follow the position in the command line, not the time order. The first is run0.DB,
    // which the check of the source attribute below expects.
    for (int i = 0; i < c.files.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("run%1.DB").arg(i));
        QVERIFY(fixture::writeFile(path, c.files[i]));
        args << path;
    }
    const QString out = dir.filePath(QStringLiteral("out.") + format);
    const Run r = run(args + QStringList{"-o", out} + c.args);
    QCOMPARE(r.exitCode, 0);
    if (QString::fromLatin1(c.name) == QLatin1String("damaged middle"))
        QVERIFY2(r.err.contains(QLatin1String("20 records with an invalid header, the first at byte 81280")), qPrintable(r.err));

    QString skip;
    // The format doubles as the script's kind argument, so both use the words nc and npz.
    const QJsonObject got = readBack(format, out, &skip);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    QVERIFY(!got.isEmpty());
    std::uint32_t bins = 0;
    const QVector<Ping> pings = selectedPings(c, &bins);
    QVERIFY(!pings.isEmpty());
    const QJsonObject names = got.value(QLatin1String("names")).toObject();
    const qsizetype n = pings.size();

    // Ties an exported array to its type and to the value each ping must have. Every type used
    // here, up to uint32 and float32, fits a double exactly, so one function type serves them all.
    struct Column {
        const char* name;
        const char* dtype;
        std::function<double(const Ping&)> value;
    };
    // The float32 columns are computed in float before they are widened, as in maxDist /
    // float(bins). Doing the same sum in double would give other last digits, and the exact
    // comparison below would fail.
    const Column columns[] = {
        {"time", "float64", [](const Ping& p) { return double(p.spec.time) / 1000.0; }},
        {"frame", "uint32", [](const Ping& p) { return double(p.spec.serial); }},
        {"bearing", "float32", [](const Ping& p) { return double(p.spec.direction); }},
        {"bin_count", "uint32", [](const Ping& p) { return double(p.bins); }},
        {"range_resolution", "float32", [](const Ping& p) { return double(p.spec.maxDist / float(p.bins)); }},
        {"max_range", "float32", [](const Ping& p) { return double(p.spec.maxDist); }},
        {"sound_speed", "float32", [](const Ping& p) { return double(1500.0f + float(p.spec.serial % 7)); }},
        {"gain", "uint8", [](const Ping& p) { return double(p.spec.brightness); }},
        {"step", "float32", [](const Ping& p) { return double(p.spec.step * 0.5f); }},
        {"frequency", "float32", [](const Ping& p) { return double(750000.0f + float(p.spec.serial)); }},
    };
    for (const Column& col : columns) {
        const QJsonObject v = names.value(QLatin1String(col.name)).toObject();
        QCOMPARE(v.value(QLatin1String("dtype")).toString(), QString::fromLatin1(col.dtype));
        QCOMPARE(v.value(QLatin1String("shape")).toArray(), QJsonArray{double(n)});
        const QJsonArray values = v.value(QLatin1String("values")).toArray();
        // Compared with == because QCOMPARE allows a small relative error for doubles. The message
        // prints 17 digits, enough to show a difference in the last bit.
        for (qsizetype i = 0; i < n; ++i)
            QVERIFY2(values[i].toDouble() == col.value(pings[i]),
                     qPrintable(QStringLiteral("%1[%2] = %3, the record says %4")
                                    .arg(QString::fromLatin1(col.name))
                                    .arg(i)
                                    .arg(values[i].toDouble(), 0, 'g', 17)
                                    .arg(col.value(pings[i]), 0, 'g', 17)));
    }
    const QJsonObject echo = names.value(QLatin1String("echo")).toObject();
    QCOMPARE(echo.value(QLatin1String("dtype")).toString(), QStringLiteral("uint16"));
    QCOMPARE(echo.value(QLatin1String("shape")).toArray(), (QJsonArray{double(n), double(c.channels), double(bins)}));
    const QJsonArray values = echo.value(QLatin1String("values")).toArray();
    // k walks the flattened array, in which the bin runs fastest, then the channel, then the ping,
    // so the loops must stay nested in this order. With 2 channels of 380 bins, ping 1, channel 1,
    // bin 0 is element (1 * 2 + 1) * 380 = 1140.
    qsizetype k = 0;
    for (qsizetype i = 0; i < n; ++i)
        for (int ch = 0; ch < c.channels; ++ch)
            for (std::uint32_t t = 0; t < bins; ++t, ++k) {
                const Ping& p = pings[i];
                const int channel = c.firstChannel + ch;
                // Where a ping has no such channel or bin, the fill value 65535 is expected.
                const int want = channel < p.channels && t < p.bins ? p.echo[std::size_t(channel)][t] : 65535;
                if (values[k].toInt() != want)
                    QFAIL(qPrintable(QStringLiteral("echo[%1, %2, %3] = %4, the record says %5")
                                         .arg(i).arg(ch).arg(t).arg(values[k].toInt()).arg(want)));
            }

    if (format == QLatin1String("nc") && index == 0) {
        // The conventions a reader relies on.
        const QJsonObject attrs = got.value(QLatin1String("attrs")).toObject();
        const QJsonObject global = attrs.value(QLatin1String("global")).toObject();
        QCOMPARE(global.value(QLatin1String("Conventions")).toString(), QStringLiteral("CF-1.8"));
        QCOMPARE(global.value(QLatin1String("source")).toString(), QStringLiteral("run0.DB"));
        QCOMPARE(global.value(QLatin1String("device_name")).toString(), QStringLiteral("RS7214-A"));
        QVERIFY(global.value(QLatin1String("history")).toString().contains(QLatin1String("sonar-export")));
        const QJsonObject time = attrs.value(QLatin1String("time")).toObject();
        QCOMPARE(time.value(QLatin1String("units")).toString(), QStringLiteral("seconds since 1970-01-01 00:00:00 UTC"));
        QCOMPARE(time.value(QLatin1String("standard_name")).toString(), QStringLiteral("time"));
        const QJsonObject e = attrs.value(QLatin1String("echo")).toObject();
        QCOMPARE(e.value(QLatin1String("_FillValue")).toString(), QStringLiteral("65535"));
        QCOMPARE(e.value(QLatin1String("dimensions")).toArray(), (QJsonArray{"ping", "channel", "bin"}));
        // The script hands the compression settings over as the text of a Python dict, so they are
        // matched as text, quotes and capital True included.
        QVERIFY2(e.value(QLatin1String("compression")).toString().contains(QLatin1String("'zlib': True")), qPrintable(e.value(QLatin1String("compression")).toString()));
        QVERIFY(e.value(QLatin1String("compression")).toString().contains(QLatin1String("'shuffle': True")));
        const QJsonObject dims = attrs.value(QLatin1String("dims")).toObject();
        QCOMPARE(dims.value(QLatin1String("ping")).toArray(), (QJsonArray{double(n), true}));
        QVERIFY(!attrs.value(QLatin1String("bearing")).toObject().value(QLatin1String("units")).toString().isEmpty());
    }
}

// A German or French system must not write "1,5": the numbers of every line
// against the records, the run under a comma-decimal locale.
void ExportTest::csvUnderCommaLocale()
{
    fixture::FrameSpec b = base();
    b.numPerRow = 2;
    b.rowsPerPacket = 190;
    // Steps of 45.5 degrees give bearings with a fraction. Written as "45,5", such a number would
    // split into two fields, and the field count below would no longer be 390.
    auto frames = turning(20, 1, b, 45.5f);
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("run.DB"));
    QVERIFY(fixture::writeFile(in, fileBytes(frames)));
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides the other two; all three are set so that nothing in the caller's
    // environment can decide the number format.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    env.insert(QStringLiteral("LC_NUMERIC"), QStringLiteral("de_DE.UTF-8"));
    // The tool takes the locale from the environment, as every Qt program does.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        qInfo("de_DE.UTF-8 is not installed (package locales-all): the run is not under a comma locale");
    // The call above only probes whether the locale exists. The test's own process goes back to
    // "C", while the tool gets its locale from env.
    std::setlocale(LC_NUMERIC, "C");
    const Run r = run({in, "-o", out}, env);
    QCOMPARE(r.exitCode, 0);

    const QList<QByteArray> lines = fixture::readFile(out).split('\n');
    QCOMPARE(lines.size(), 1 + frames.size() * 2 + 1);   // header, two channels a ping, a final newline
    QVERIFY(lines.last().isEmpty());
    const QList<QByteArray> header = lines[0].split(',');
    QCOMPARE(header.mid(0, 10), (QList<QByteArray>{"time_utc", "time", "frame", "channel", "bearing", "heading", "latitude",
                                                   "longitude", "range_resolution", "bin_count"}));
    QCOMPARE(header.size(), 10 + 380);
    QCOMPARE(header.last(), QByteArray("b379"));
    for (int i = 0; i < frames.size(); ++i) {
        const Ping p = expected(frames[i]);
        for (int ch = 0; ch < 2; ++ch) {
            const QList<QByteArray> f = lines[1 + i * 2 + ch].split(',');
            QCOMPARE(f.size(), 10 + 380);
            QCOMPARE(QString::fromLatin1(f[0]),
                     QDateTime::fromMSecsSinceEpoch(p.spec.time, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
            QCOMPARE(f[1].toDouble(), double(p.spec.time) / 1000.0);
            QCOMPARE(f[2].toUInt(), p.spec.serial);
            QCOMPARE(f[3].toInt(), ch);
            QCOMPARE(f[4].toFloat(), channelBearing(p.spec.direction, ch));
            // No .nav beside the recording: no heading or position.
            QCOMPARE(f.mid(5, 3), (QList<QByteArray>{"", "", ""}));
            QCOMPARE(f[8].toFloat(), p.spec.maxDist / 380.0f);
            QCOMPARE(f[9].toUInt(), 380u);
            for (int t = 0; t < 380; ++t)
                QCOMPARE(f[10 + t].toInt(), int(p.echo[std::size_t(ch)][std::size_t(t)]));
        }
    }
    // Bins past a shorter ping's count are empty.
    auto mixed = turning(2, 1, base());
    // Two pings of 760 bins and one of 1140 share a header sized for the longest. The 380 missing
    // values of the first ping leave 380 commas at the end of its line, while the long ping's line
    // ends in a number.
    fixture::FrameSpec longer = base();
    longer.packets = 3;
    mixed += turning(1, 3, longer);
    QVERIFY(fixture::writeFile(in, fileBytes(mixed)));
    QCOMPARE(run({in, "-o", out, "--force"}, env).exitCode, 0);
    const QList<QByteArray> rows = fixture::readFile(out).split('\n');
    QCOMPARE(rows[1].split(',').size(), 10 + 1140);
    QVERIFY(rows[1].endsWith(QByteArray(380, ',')));
    QVERIFY(!rows[3].endsWith(','));

    // The list beside pictures too.
    QVERIFY(fixture::writeFile(in, fileBytes(turning(100, 1, base()))));
    const QString pictures = dir.filePath(QStringLiteral("pictures"));
    QCOMPARE(run({in, "-o", pictures}, env).exitCode, 0);
    QCOMPARE(fixture::readFile(QDir(pictures).filePath(QStringLiteral("frames.csv"))).split('\n')[1],
             QByteArray("frame-0000000100.png,1,100,2026-01-01T00:00:04.950Z,1767225604.950"));
}

void ExportTest::nonAsciiPath()
{
    QTemporaryDir top;
    const QString folder = top.filePath(QStringLiteral("Ausfuhr 声呐 é"));
    QVERIFY(QDir().mkpath(folder));
    const QString in = QDir(folder).filePath(QStringLiteral("航迹 Überfahrt.DB"));
    const auto frames = turning(10, 1, base());
    QVERIFY(fixture::writeFile(in, fileBytes(frames)));
    // The three formats are tried in turn because each may open its output file in a different
    // way. Only the .npz is read back; for the others a file with something in it is enough.
    for (const QString& name : {QStringLiteral("数据 Ergebnis.npz"), QStringLiteral("数据 Ergebnis.csv"), QStringLiteral("数据 Ergebnis.nc")}) {
        const QString out = QDir(folder).filePath(name);
        const Run r = run({in, "-o", out});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(QFileInfo(out).size() > 0);
        if (name.endsWith(QLatin1String(".npz"))) {
            QString skip;
            const QJsonObject got = readBack(QStringLiteral("npz"), out, &skip);
            // No QSKIP here: it would leave the function and drop the remaining formats and the
            // count of files.
            if (skip.isEmpty())
                QCOMPARE(got.value(QLatin1String("names")).toObject().value(QLatin1String("frame")).toObject().value(QLatin1String("shape")).toArray(),
                         QJsonArray{10});
        }
    }
    // Hidden files are counted too, so a temporary file left behind would raise the number.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 4);   // the recording and three exports
}

void ExportTest::picturesPerSweep()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("run.DB"));
    // Two and a half turns of 100 pings: two pictures.
    QVERIFY(fixture::writeFile(in, fileBytes(turning(250, 1, base()))));
    const QString out = dir.filePath(QStringLiteral("pictures"));
    Run r = run({in, "-o", out, "--size", "300"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // A picture is named after the last frame of its sweep, padded to ten digits. The 50 pings
    // after frame 200 make only half a turn and get no picture.
    QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name),
             (QStringList{"frame-0000000100.png", "frame-0000000200.png", "frames.csv"}));
    QImage picture(QDir(out).filePath(QStringLiteral("frame-0000000100.png")));
    QCOMPARE(picture.size(), QSize(300, 300));
    QVERIFY(picture.pixel(150, 60) != picture.pixel(0, 0));   // an echo 2/3 up the range, outside black
    const QList<QByteArray> rows = fixture::readFile(QDir(out).filePath(QStringLiteral("frames.csv"))).split('\n');
    QCOMPARE(rows[0], QByteArray("picture,first_frame,last_frame,time_utc,time"));
    QCOMPARE(rows[1], QByteArray("frame-0000000100.png,1,100,2026-01-01T00:00:04.950Z,1767225604.950"));
    QCOMPARE(rows[2], QByteArray("frame-0000000200.png,101,200,2026-01-01T00:00:09.950Z,1767225609.950"));

    // A sector swept there, back and there again: three passes.
    fixture::FrameSpec b = base();
    b.blank = 2;
    b.doaFreq = -45.0f;
    b.doaStop = 45.0f;
    QVector<fixture::FrameSpec> frames;
    for (int i = 0; i <= 90; ++i) {
        fixture::FrameSpec f = b;
        f.serial = std::uint32_t(i + 1);
        // The head reaches +45 at i = 30, -45 at i = 60 and +45 again at i = 90. With serials
        // counted from 1, the passes end at frames 31, 61 and 91, which gives the picture names
        // expected below.
        const int phase = i % 60;
        f.direction = -45.0f + 3.0f * float(phase <= 30 ? phase : 60 - phase);
        f.step = 3.0f;
        f.time = b.time + 50 * i;
        frames.push_back(f);
    }
    QVERIFY(fixture::writeFile(in, fileBytes(frames)));
    // Writes into the folder of the first export. The exact listing that follows also proves that
    // --force removed the old pictures, frames 100 and 200.
    r = run({in, "-o", out, "--force", "--format", "png"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name),
             (QStringList{"frame-0000000031.png", "frame-0000000061.png", "frame-0000000091.png", "frames.csv"}));
    // Without --size, a picture is 800 pixels square.
    QCOMPARE(QImage(QDir(out).filePath(QStringLiteral("frame-0000000031.png"))).size(), QSize(800, 800));
}

void ExportTest::exitCodesAndNoPartialFile()
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("run.DB"));
    QVERIFY(fixture::writeFile(good, fileBytes(turning(20, 1, base()))));
    const QVector<fixture::OddFile> odd = fixture::oddFiles(dir.path());
    const QString out = dir.filePath(QStringLiteral("out.npz"));
    // Taken after oddFiles has filled the folder and before the first run, so that each run can be
    // compared with it. Hidden entries are included, as a temporary file might be one.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    // Code 2 stands for a malformed command line, and 1 for a sound one that can't be carried out.
    // "--channels 2" is refused as a value, while "--channels 1" is valid but finds nothing in a
    // one-channel recording.
    struct Line {
        QStringList args;
        int code;
        const char* says;
    };
    // The good recording has 20 pings over 0.95 s and 72 degrees, which is why "--from 100"
    // selects nothing and a picture export finds no complete sweep.
    const QVector<Line> lines = {
        {{good}, 2, "no output"},
        {{"-o", out}, 2, "no recording"},
        {{good, "-o", out, "--format", "xls"}, 2, "unknown format"},
        {{good, "-o", dir.filePath("out.xls")}, 2, "cannot tell the format"},
        {{good, "-o", out, "--channels", "2"}, 2, "--channels"},
        {{good, "-o", out, "--bearings", "10"}, 2, "--bearings"},
        {{good, "-o", out, "--from", "abc"}, 2, "--from"},
        {{good, "-o", out, "--from", "3", "--to", "1"}, 2, "before"},
        {{good, "-o", out, "--size", "5"}, 2, "--size"},
        {{good, "-o", out, "--bogus"}, 2, "bogus"},
        {{dir.filePath("missing.DB"), "-o", out}, 1, "no such file"},
        {{good, odd[0].path, "-o", out}, 1, "not a recording"},
        {{dir.filePath("folder.DB"), "-o", out}, 1, "folder"},
        {{dir.filePath("empty.DB"), "-o", out}, 1, "no whole record"},
        {{good, "-o", out, "--from", "100"}, 1, "no ping lies in the selection"},
        {{good, "-o", out, "--channels", "1"}, 1, "no ping lies in the selection"},
        {{good, "-o", dir.filePath("no/such/folder/out.csv")}, 1, "no such folder"},
        {{good, "-o", dir.filePath("pictures")}, 1, "no complete sweep"},
        {{good, "-o", good, "--force", "--format", "csv"}, 1, "one of the recordings"},
    };
    for (const Line& l : lines) {
        const Run r = run(l.args);
        QVERIFY2(r.exitCode == l.code, qPrintable(l.args.join(' ') + " -> " + QString::number(r.exitCode) + ": " + r.err));
        QVERIFY2(r.err.contains(QLatin1String(l.says)), qPrintable(l.args.join(' ') + ": " + r.err));
        // Nothing left behind: no output, no temporary file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    }
    // The listing above compares names only. This checks that the recording still has its 20
    // frames of two records after being named as its own output with --force.
    QVERIFY(fixture::readFile(good).size() == 20 * 2 * recording::kRecordSize);

    // An existing output is kept without --force and replaced with it.
    QVERIFY(fixture::writeFile(out, "keep me"));
    Run r = run({good, "-o", out});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.contains(QLatin1String("--force")));
    QCOMPARE(fixture::readFile(out), QByteArray("keep me"));
    r = run({good, "-o", out, "--force", "--quiet"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.err.isEmpty());
    // A .npz is a ZIP archive, and those begin with the letters PK.
    QVERIFY(fixture::readFile(out).startsWith("PK"));

    // A folder that is not an earlier picture export is never replaced.
    const QString folder = dir.filePath(QStringLiteral("mine"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(fixture::writeFile(QDir(folder).filePath(QStringLiteral("notes.txt")), "x"));
    // 120 pings make a full turn, 432 degrees in all. With the earlier 20 the run would fail for
    // lack of a complete sweep, and the test would say nothing about the folder.
    QVERIFY(fixture::writeFile(good, fileBytes(turning(120, 1, base()))));
    r = run({good, "-o", folder, "--force"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("notes.txt"))));

    QProcess help;
    help.start(kTool, {"--help"});
    QVERIFY(help.waitForFinished(30000));
    QCOMPARE(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    for (const char* word : {"--from", "--to", "--bearings", "--channels", "--size", "--force", "--quiet", "--format",
                             "Exit code", "echo", "65535", "range_resolution", "frames.csv"})
        QVERIFY2(text.contains(QLatin1String(word)), word);
}

// A cancelled export leaves neither the output nor its temporary file.
void ExportTest::cancelLeavesNothing()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("run.DB"));
    // Long enough for progress to be reported between one half and the end; a very short export
    // might jump past that stretch.
    QVERIFY(fixture::writeFile(in, fileBytes(turning(3000, 1, base()))));
    for (sonarexport::Format format : {sonarexport::Format::NetCdf, sonarexport::Format::Npz, sonarexport::Format::Csv,
                                       sonarexport::Format::Png}) {
        sonarexport::ExportOptions o;
        // The output name has no extension, so the format is set explicitly. All formats share the
        // name, and each must leave the folder clean for the next.
        o.inputs = {in};
        o.output = dir.filePath(QStringLiteral("out"));
        o.format = format;
        if (format == sonarexport::Format::NetCdf && !sonarexport::netcdfAvailable())
            continue;
        double last = 0.0;
        const sonarexport::ExportResult r = sonarexport::exportRecordings(o, [&](double share) {
            last = share;
            return share < 0.5;   // cancelled halfway through writing
        });
        QCOMPARE(r.status, sonarexport::ExportResult::Cancelled);
        // last stays 0 if the callback is never called. A value from 0.5 to below 1 shows that the
        // export stopped at the callback's refusal, and did not go on to report completion.
        QVERIFY(last >= 0.5 && last < 1.0);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"run.DB"});
    }
}


// Heading and position per ping from a crafted .nav beside the recording:
// heading interpolated along the shorter arc (350 to 10 through north),
// position linearly in time, each held up to 2 s past its last fix and NaN
// beyond; a broken line in the .nav is ignored. The mounting offset lands in
// the attributes and in no column.
void ExportTest::navigationColumns()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("nav.DB"));
    QVERIFY(fixture::writeFile(in, fixture::goodRecording()));   // 100 pings, 50 ms apart from t0
    const qint64 t0 = 1767225600000;
    // Builds an NMEA sentence: the checksum is the XOR of all characters between $ and *, written
    // as two upper-case hex digits, so 5 becomes "05".
    auto sentence = [](const QByteArray& body) {
        char x = 0;
        for (char c : body)
            x ^= c;
        return "$" + body + "*" + QByteArray::number(uchar(x), 16).rightJustified(2, '0').toUpper();
    };
    QByteArray nav;
    // One line of the .nav is the time in milliseconds, a space and the sentence.
    auto line = [&](qint64 at, const QByteArray& text) { nav += QByteArray::number(at) + ' ' + text + '\n'; };
    line(t0 - 500, sentence("GPHDT,350.0,T"));
    // Were this line accepted, the headings after it would be drawn towards 123 and miss the
    // expected curve.
    line(t0 - 400, "$GPHDT,123.0,T*00");   // wrong checksum
    // NMEA gives degrees and minutes run together: 5954.000 is 59 + 54 / 60 = 59.9, and 01042.000
    // is 10.7. The second fix, with 54.120 and 42.240 minutes, is 59.902 and 10.704.
    line(t0, sentence("GPGGA,000000,5954.000,N,01042.000,E,1,08,0.9,0,M,,M,,"));
    line(t0 + 1000, sentence("GPHDT,10.0,T"));
    nav += "not a line of a .nav\n";
    line(t0 + 2000, sentence("GPGGA,000002,5954.120,N,01042.240,E,1,08,0.9,0,M,,M,,"));
    QVERIFY(fixture::writeFile(dir.filePath(QStringLiteral("nav.nav")), nav));

    const double nan = std::nan("");
    // t is in milliseconds from the first ping. The heading turns 20 degrees in the 1500 ms
    // between its two fixes, is held at 10 until 3000 and is NaN from then on.
    auto heading = [&](qint64 t) {
        if (t <= 1000)
            return std::fmod(350.0 + 20.0 * double(t + 500) / 1500.0, 360.0);
        return t <= 3000 ? 10.0 : nan;
    };
    // The last position fix is at 2000, so latitude and longitude hold until 4000. The recording
    // runs to 4950, so its last pings test the missing values too.
    auto latitude = [&](qint64 t) {
        return t <= 2000 ? 59.9 + 0.002 * double(t) / 2000.0 : (t <= 4000 ? 59.902 : nan);
    };
    auto longitude = [&](qint64 t) {
        return t <= 2000 ? 10.7 + 0.004 * double(t) / 2000.0 : (t <= 4000 ? 10.704 : nan);
    };
    // NaN compares unequal to everything, itself included, so it needs its own branch. When a
    // number is wanted and NaN comes, the comparison is false and the check fails.
    auto same = [](double got, double want) {
        return std::isnan(want) ? std::isnan(got) : std::fabs(got - want) < 1e-9;
    };

    // CSV: empty where NaN.
    const QString csv = dir.filePath(QStringLiteral("nav.csv"));
    // The offset is passed, but the expected headings leave it out: it must not be added to the
    // column.
    QCOMPARE(run({in, "-o", csv, "--heading-offset", "12.5"}).exitCode, 0);
    const QList<QByteArray> rows = fixture::readFile(csv).split('\n');
    QCOMPARE(rows[0].split(',').mid(5, 3), (QList<QByteArray>{"heading", "latitude", "longitude"}));
    QCOMPARE(rows.size(), 1 + 100 + 1);
    for (int i = 0; i < 100; ++i) {
        const QList<QByteArray> f = rows[1 + i].split(',');
        const qint64 t = 50 * i;
        // The order matches fields 5 to 7 of a line: heading, latitude, longitude.
        const std::function<double(qint64)> want[] = {heading, latitude, longitude};
        for (int k = 0; k < 3; ++k) {
            const double got = f[5 + k].isEmpty() ? nan : f[5 + k].toDouble();
            QVERIFY2(same(got, want[k](t)), qPrintable(QStringLiteral("ping %1 column %2: %3").arg(i).arg(5 + k).arg(QString::fromLatin1(f[5 + k]))));
        }
    }
    QCOMPARE(rows[1].split(',')[5].toDouble(), 350.0 + 20.0 / 3.0);
    // Halfway between the two headings: 350 + 20 * 750 / 1500 = 360, which must be written as 0.
    // Plain averaging of 350 and 10 would give 180.
    QCOMPARE(rows[1 + 5].split(',')[5].toDouble(), 0.0);   // t0 + 250: north, not 180

    // NetCDF and NumPy: float64, NaN where no fix, the offset as an attribute.
    for (const char* format : {"nc", "npz"}) {
        const QString out = dir.filePath(QStringLiteral("nav.%1").arg(QLatin1String(format)));
        const Run r = run({in, "-o", out, "--heading-offset", "12.5"});
        if (r.exitCode != 0 && QLatin1String(format) == QLatin1String("nc") && r.err.contains(QLatin1String("NetCDF")))
            continue;   // a build without netCDF-C
        QCOMPARE(r.exitCode, 0);
        QString skip;
        const QJsonObject got = readBack(QString::fromLatin1(format), out, &skip);
        // Goes on with the next format, where QSKIP would end the test and lose the check of a bad
        // offset at the end.
        if (!skip.isEmpty()) {
            qInfo().noquote() << skip;
            continue;
        }
        const QJsonObject names = got.value(QLatin1String("names")).toObject();
        const std::pair<const char*, std::function<double(qint64)>> cols[] = {
            {"heading", heading}, {"latitude", latitude}, {"longitude", longitude}};
        for (const auto& [name, want] : cols) {
            const QJsonObject v = names.value(QLatin1String(name)).toObject();
            QCOMPARE(v.value(QLatin1String("dtype")).toString(), QStringLiteral("float64"));
            const QJsonArray values = v.value(QLatin1String("values")).toArray();
            QCOMPARE(values.size(), 100);
            for (int i = 0; i < 100; ++i) {
                // JSON has no NaN, so the script's null stands for it.
                const double g = values[i].isNull() ? nan : values[i].toDouble();
                QVERIFY2(same(g, want(50 * i)), qPrintable(QStringLiteral("%1 %2[%3] = %4").arg(QLatin1String(format), QLatin1String(name)).arg(i).arg(g)));
            }
        }
        // Bearing stays as the head reported it.
        QCOMPARE(names.value(QLatin1String("bearing")).toObject().value(QLatin1String("values")).toArray()[1].toDouble(), 3.6f * 1.0);
        // NetCDF keeps the offset as a global attribute, which the script returns as text. A .npz
        // holds only arrays, so there it is an array of one number.
        if (QLatin1String(format) == QLatin1String("nc")) {
            QCOMPARE(got.value(QLatin1String("attrs")).toObject().value(QLatin1String("global")).toObject()
                         .value(QLatin1String("heading_offset")).toString(), QStringLiteral("12.5"));
        } else {
            QCOMPARE(names.value(QLatin1String("heading_offset")).toObject().value(QLatin1String("values")).toArray(),
                     QJsonArray{12.5});
        }
    }

    // A bad offset is a malformed command line.
    QCOMPARE(run({in, "-o", dir.filePath(QStringLiteral("x.csv")), "--heading-offset", "north"}).exitCode, 2);
}

// Runs without a display: Qt's guiless main creates a QCoreApplication, and QImage can load and
// inspect the pictures without a GUI application.
QTEST_GUILESS_MAIN(ExportTest)
#include "test_export.moc"
