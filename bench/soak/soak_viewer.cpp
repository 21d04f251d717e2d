// sonar-soak-viewer: the viewer (real main document, real workers) driven for
// a long run without an operator: connect to a head by address, record, start
// the head, keep going for a set time, stop, then check the recording.
//
//   sonar-soak-viewer --connect 127.0.0.1 --record /data/run.DB --seconds 1800
//
// Prints "soak ..." lines on stdout: progress once a minute and a summary at
// the end. Exit code 0 when the recording is sound and continuous, 1 on a
// usage or set-up error, 2 when frames are missing or damaged.
#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <cstring>

#include "FileSave.h"
#include "InformationCenter.h"
#include "MainWindow.h"
#include "PacketRing.h"
#include "RecordingIndex.h"
#include "Startup.h"

namespace {

void say(const QString& s)
{
    std::fputs(qPrintable(QStringLiteral("soak %1\n").arg(s)), stdout);
    std::fflush(stdout);
}

long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Spins the event loop until `done` holds or `ms` pass.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct Continuity {
    qint64 records = 0;
    qint64 frames = 0;
    qint64 incomplete = 0;      // frames lacking packets, or with packets out of order
    qint64 gaps = 0;            // frame numbers skipped between consecutive frames
    qint64 trailingBytes = 0;
    quint32 first = 0, last = 0;
    bool any = false;
};

// Walks the records of each file in order: frame numbers must follow one
// another by one, and every frame must hold its packets 0..n-1 once each.
bool checkFiles(const QStringList& files, Continuity* c, QString* error)
{
    QByteArray rec(recording::kRecordSize, 0);
    quint32 frame = 0;
    int expectedPackets = 0, seen = 0;
    bool open = false, spoilt = false;
    auto closeFrame = [&] {
        if (open && (spoilt || seen != expectedPackets))
            ++c->incomplete;
        open = false;
    };
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1").arg(path);
            return false;
        }
        c->trailingBytes += f.size() % recording::kRecordSize;
        while (f.read(rec.data(), rec.size()) == rec.size()) {
            ++c->records;
            const auto* p = reinterpret_cast<const unsigned char*>(rec.constData());
            const quint32 serial = recording::frameSerial(rec.constData());
            const int packSerial = p[16] | (p[17] << 8);
            const int packs = p[18] | (p[19] << 8);
            if (!open || serial != frame) {
                closeFrame();
                if (c->any && serial != frame + 1)
                    c->gaps += serial > frame ? serial - frame - 1 : 1;
                if (!c->any)
                    c->first = serial;
                c->any = true;
                ++c->frames;
                frame = serial;
                expectedPackets = packs;
                seen = 0;
                open = true;
                spoilt = false;
            }
            if (packSerial != seen)
                spoilt = true;
            ++seen;
            c->last = serial;
        }
    }
    closeFrame();
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    prepareProcess();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sonar-soak-viewer"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs the viewer against a head for a set time while recording."));
    parser.addHelpOption();
    const QCommandLineOption connectOpt(QStringLiteral("connect"), QStringLiteral("Head address."),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption recordOpt(QStringLiteral("record"), QStringLiteral("Recording file (.DB)."),
                                       QStringLiteral("file"));
    const QCommandLineOption secondsOpt(QStringLiteral("seconds"), QStringLiteral("How long to stream."),
                                        QStringLiteral("s"), QStringLiteral("60"));
    parser.addOptions({connectOpt, recordOpt, secondsOpt});
    parser.process(app);
    const QString address = parser.value(connectOpt);
    const QString record = parser.value(recordOpt);
    const qint64 seconds = parser.value(secondsOpt).toLongLong();
    if (record.isEmpty() || seconds <= 0) {
        std::fputs("sonar-soak-viewer: --record FILE and --seconds N > 0 are needed\n", stderr);
        return 1;
    }

    registerApplicationTypes();
    SonarApplication sonar;
    if (!sonar.load())
        return 1;
    auto* info = sonar.root()->findChild<InformationCenter*>(QStringLiteral("c_cppInformationCenter"));
    MainWindow* window = sonar.mainWindow();
    if (!info || !window) {
        std::fputs("sonar-soak-viewer: the main document lacks the model\n", stderr);
        return 1;
    }
    QStringList tips;
    QObject::connect(info, &InformationCenter::sigTipsCMD, [&](const QString& t) { tips << t; });

    // The GUI thread's longest stall, seen by a timer that should tick every 20 ms.
    QElapsedTimer beat;
    qint64 longestStall = 0;
    QTimer heartbeat;
    heartbeat.setInterval(20);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, beat.restart());
    });

    // Connect by address, as the connection dialog does.
    emit info->sigCreateSearchThread(true);
    emit info->sigConnecting(true, address);
    if (!waitFor([&] { return info->f_connnectStatusIsConnected(info->m_connectStatus()); }, 20000)) {
        std::fputs(qPrintable(QStringLiteral("sonar-soak-viewer: no connection to %1\n").arg(address)), stderr);
        return 1;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 500);   // data destination goes out

    // Record first, start the head second: the first frame is then whole.
    emit info->sigSaveFile(QUrl::fromLocalFile(record).toString());
    if (!info->f_fileStatusIsSaving(info->m_fileStatus())) {
        std::fputs(qPrintable(QStringLiteral("sonar-soak-viewer: cannot record into %1\n").arg(record)), stderr);
        return 1;
    }
    info->setStr_cmd(QStringLiteral("0x06接0x01"));
    say(QStringLiteral("started connect=%1 record=%2 seconds=%3 rss_kib=%4")
            .arg(address, record).arg(seconds).arg(residentKiB()));

    beat.start();
    heartbeat.start();
    QElapsedTimer run;
    run.start();
    int minute = 0;
    QTimer sampler;
    sampler.setInterval(1000);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const int m = static_cast<int>(run.elapsed() / 60000);
        if (m > minute) {
            minute = m;
            say(QStringLiteral("minute=%1 rss_kib=%2 recorded_packets=%3 recorder_lost=%4 frame=%5 longest_gui_stall_ms=%6")
                    .arg(minute).arg(residentKiB()).arg(window->fileSave()->recordedPackets())
                    .arg(window->fileSave()->lostPackets()).arg(info->frameSerialNum()).arg(longestStall));
        }
        if (run.elapsed() >= seconds * 1000 || !info->f_fileStatusIsSaving(info->m_fileStatus()))
            QCoreApplication::quit();
    });
    sampler.start();
    QApplication::exec();
    heartbeat.stop();

    const bool stillRecording = info->f_fileStatusIsSaving(info->m_fileStatus());
    // Stop the head, let the last packets in, then end the recording (the
    // frame in progress is not written).
    info->setStr_cmd(QStringLiteral("0x06接0x00"));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    waitFor([] { return false; }, 1500);
    emit info->sigStopSaveFile();
    const qint64 recorded = window->fileSave()->recordedPackets();
    const quint64 lost = window->fileSave()->lostPackets();
    const quint64 processingLost = window->ring()->lost(PacketRing::Processing);
    const long rss = residentKiB();

    QStringList files{record};
    for (int n = 1;; ++n) {
        const QString next = recording::continuationName(files.last(), n);
        if (!QFileInfo::exists(next))
            break;
        files << next;
    }
    Continuity c;
    QString error;
    if (!checkFiles(files, &c, &error)) {
        std::fputs(qPrintable(QStringLiteral("sonar-soak-viewer: %1\n").arg(error)), stderr);
        return 2;
    }
    say(QStringLiteral("summary seconds=%1 files=%2 packets_taken=%3 packets_recorded=%4 frames_recorded=%5 "
                       "first_frame=%6 last_frame=%7 frames_lost=%8 incomplete_frames=%9 trailing_bytes=%10 "
                       "recorder_lost=%11 display_lost=%12 longest_gui_stall_ms=%13 rss_kib=%14 "
                       "stopped_early=%15")
            .arg(run.elapsed() / 1000).arg(files.size()).arg(recorded).arg(c.records).arg(c.frames)
            .arg(c.first).arg(c.last).arg(c.gaps).arg(c.incomplete).arg(c.trailingBytes)
            .arg(lost).arg(processingLost).arg(longestStall).arg(rss).arg(stillRecording ? 0 : 1));
    for (const QString& t : tips)
        say(QStringLiteral("tip %1").arg(t));
    const bool sound = stillRecording && c.any && c.gaps == 0 && c.incomplete == 0 && c.trailingBytes == 0;
    return sound ? 0 : 2;
}
