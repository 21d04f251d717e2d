// Record format, continuation names and the header-only index of recordings.
#include "RecordingFixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace recording;

class RecordingFormatTest : public QObject {
    Q_OBJECT
private slots:
    void continuationNames_data();
    void continuationNames();
    void mp4Names_data();
    void mp4Names();
    void localPaths_data();
    void localPaths();
    void timeStampBytes();
    void indexOfAWholeRecording();
    void firstFrameNumberedZeroIsIndexed();
    void summaryOfADamagedRecording();
    void sectorAndRangeSummary();
    void missingFileIsAnError();

private:
    // One folder serves the whole run, so each test uses file names of its own in it.
    QTemporaryDir m_dir;
};

// Number 1 is added to the full base name, while a higher number replaces the one before it. So
// a_b with 1 gives a_b_1, not a_1, and a_b_1 with 2 gives a_b_2, not a_b_1_2.
void RecordingFormatTest::continuationNames_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("next");
    QTest::newRow("first") << "/d/sonar/run.DB" << 1 << "/d/sonar/run_1.DB";
    QTest::newRow("second") << "/d/sonar/run_1.DB" << 2 << "/d/sonar/run_2.DB";
    // The number grows from one digit to two here, so replacing a single character would not be
    // enough.
    QTest::newRow("tenth") << "/d/sonar/run_9.DB" << 10 << "/d/sonar/run_10.DB";
    QTest::newRow("underscore in name") << "/x/a_b.DB" << 1 << "/x/a_b_1.DB";
    QTest::newRow("underscore in name, second") << "/x/a_b_1.DB" << 2 << "/x/a_b_2.DB";
    QTest::newRow("underscore in folder") << "/x_y/run.DB" << 1 << "/x_y/run_1.DB";
    // The suffix is recognised in either case but written as .DB.
    QTest::newRow("lower-case suffix") << "/x/run.db" << 1 << "/x/run_1.DB";
    QTest::newRow("no suffix keeps the name") << "/x/run" << 1 << "/x/run_1.DB";
    QTest::newRow("non-ASCII") << QString::fromUtf8("/数据/声呐.DB") << 1 << QString::fromUtf8("/数据/声呐_1.DB");
}

void RecordingFormatTest::continuationNames()
{
    QFETCH(QString, current);
    QFETCH(int, number);
    QFETCH(QString, next);
    QCOMPARE(continuationName(current, number), next);
}

void RecordingFormatTest::mp4Names_data()
{
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("mp4");
    QTest::newRow("plain") << "/d/run.DB" << "/d/run.mp4";
    QTest::newRow("continuation") << "/d/run_1.DB" << "/d/run_1.mp4";
    QTest::newRow(".DB inside a folder name stays") << "/d/old.DB/run.DB" << "/d/old.DB/run.mp4";
    // Replacing .DB alone would leave this name unchanged, and the film would then share its path
    // with the recording.
    QTest::newRow("no .DB: appended, never the same name") << "/d/run.bin" << "/d/run.bin.mp4";
    QTest::newRow("bare name") << "/d/run" << "/d/run.mp4";
}

void RecordingFormatTest::mp4Names()
{
    QFETCH(QString, db);
    QFETCH(QString, mp4);
    QCOMPARE(mp4NameFor(db), mp4);
    QVERIFY(mp4NameFor(db) != db);
}

// The recorder is handed its path as URL text, so the path must come back decoded; text that is
// already a plain path passes through unchanged.
void RecordingFormatTest::localPaths_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("path");
    QTest::newRow("file URL") << "file:///tmp/run.DB" << "/tmp/run.DB";
    // %23 stands for a # in the file name; a bare # would begin the fragment of the URL and cut
    // the name short.
    QTest::newRow("percent-encoded") << "file:///tmp/a%20b%23c.DB" << "/tmp/a b#c.DB";
    QTest::newRow("UTF-8") << QString::fromUtf8("file:///tmp/声呐.DB") << QString::fromUtf8("/tmp/声呐.DB");
    QTest::newRow("plain path") << "/tmp/run.DB" << "/tmp/run.DB";
    // An empty result tells the caller that the URL names no local file.
    QTest::newRow("other scheme") << "http://host/run.DB" << "";
}

void RecordingFormatTest::localPaths()
{
    QFETCH(QString, input);
    QFETCH(QString, path);
    QCOMPARE(localPathFromUrl(input), path);
}

void RecordingFormatTest::timeStampBytes()
{
    // A filler other than zero makes a write outside the eight stamp bytes show up in the checks
    // on both sides.
    QByteArray rec(kRecordSize, '\x55');
    const std::int64_t t = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    stampRecord(rec.data(), t);
    // The stamp is a 64-bit count of milliseconds, lowest byte first: 1767225600000 is
    // 0x19b76daa800, so the bytes run 00 a8 da 76 9b 01 00 00.
    QCOMPARE(rec.mid(196, 8), QByteArray::fromHex("00a8da769b010000"));
    QCOMPARE(rec.mid(190, 6), QByteArray(6, '\x55'));
    QCOMPARE(rec.mid(204, 6), QByteArray(6, '\x55'));
    QCOMPARE(recordTime(rec.constData()), t);
}

void RecordingFormatTest::indexOfAWholeRecording()
{
    fixture::FrameSpec base;
    base.packets = 3;
    base.time = 1700000000000;
    // A hundred frames numbered from 7, so a frame's position in the index differs from its
    // serial. With three packets each, frame i begins at record 3 * i.
    const auto frames = fixture::sweep(100, 7, 10.0f, 1.5f, base);
    const QString path = m_dir.filePath("whole.DB");
    QVERIFY(fixture::writeFile(path, fixture::recordingBytes(frames)));

    RecordingIndex index;
    QVERIFY(index.build(path));
    QCOMPARE(index.frameCount(), 100);
    for (int i : {0, 1, 50, 99}) {
        QCOMPARE(index.frameOffsets()[i], std::int64_t(i) * 3 * kRecordSize);
        QCOMPARE(index.frameBearings()[i], frames[i].direction);
    }
    QCOMPARE(index.frameAt(0), 0);
    // frameAt takes any byte offset inside a frame, not just its start: the last byte of the third
    // record still belongs to frame 0, and the start of record 299 belongs to frame 99.
    QCOMPARE(index.frameAt(3 * kRecordSize - 1), 0);
    QCOMPARE(index.frameAt(99 * 3 * kRecordSize + 2 * kRecordSize), 99);

    const RecordingSummary& s = index.summary();
    QCOMPARE(s.records, 300);
    QCOMPARE(s.frames, 100);
    QCOMPARE(s.incompleteFrames, 0);
    QCOMPARE(s.invalidRecords, 0);
    QCOMPARE(s.trailingBytes, 0);
    QCOMPARE(s.firstTime, std::int64_t(1700000000000));
    // The sweep sets its frames 50 ms apart, so 100 frames span 99 steps, or 4950 ms.
    QCOMPARE(s.lastTime, std::int64_t(1700000000000) + 99 * 50);
    QCOMPARE(s.timeStepsBack, 0);
    QCOMPARE(s.deviceName, QString("RS7214-A"));
    QCOMPARE(s.fullCircleFrames, 100);
    QVERIFY(!s.damaged());
}

void RecordingFormatTest::firstFrameNumberedZeroIsIndexed()
{
    // A recording that starts with frame number 0 must still list its first
    // frame, or frame positions and file offsets disagree by one.
    const QString path = m_dir.filePath("zero.DB");
    QVERIFY(fixture::writeFile(path, fixture::recordingBytes(fixture::sweep(5, 0))));
    RecordingIndex index;
    QVERIFY(index.build(path));
    QCOMPARE(index.frameCount(), 5);
    QCOMPARE(index.frameOffsets()[0], std::int64_t(0));
    // A frame has two packets unless the spec says otherwise, so the second frame begins at record
    // 2.
    QCOMPARE(index.frameOffsets()[1], std::int64_t(2 * kRecordSize));
}

// Each kind of damage is put into a different frame, so that every counter in the summary can be
// traced to its own cause.
void RecordingFormatTest::summaryOfADamagedRecording()
{
    fixture::FrameSpec base;
    base.packets = 4;
    base.time = 1700000000000;
    const auto frames = fixture::sweep(10, 100, 0.0f, 1.0f, base);
    QByteArray bytes;
    for (int i = 0; i < frames.size(); ++i) {
        for (int k = 0; k < 4; ++k) {
            if (i == 0 && k < 2)
                continue;    // recording began in the middle of the first frame
            if (i == 5 && k == 2)
                continue;    // a packet lost on the network
            QByteArray p = fixture::packet(frames[i], k);
            // The packet stays in the file, so it counts as a record and as an invalid one, and
            // its frame lacks a usable packet.
            if (i == 7 && k == 1)
                p[1] = 4;    // unknown sample width
            // The whole frame gets the earlier time. Time falls once, from frame 7 to frame 8, and
            // rises again at frame 9, which gives a single step back.
            if (i == 8)
                stampRecord(p.data(), 1600000000000);   // clock stepped back
            bytes += p;
        }
    }
    bytes += QByteArray(500, '\x01');   // cut off in the middle of a record
    const QString path = m_dir.filePath("damaged.DB");
    QVERIFY(fixture::writeFile(path, bytes));

    RecordingIndex index;
    QVERIFY(index.build(path));
    const RecordingSummary& s = index.summary();
    // Two packets are missing from frame 0 and one from frame 5, which leaves 37 records. The 500
    // bytes at the end are too short for a record and are counted apart.
    QCOMPARE(s.records, 4 * 10 - 2 - 1);
    // Incomplete frames are still listed, so the positions of later frames do not shift.
    QCOMPARE(s.frames, 10);
    QCOMPARE(index.frameCount(), 10);
    QCOMPARE(s.incompleteFrames, 3);   // frame 0 (cut start), 5 (lost), 7 (rejected packet)
    QCOMPARE(s.invalidRecords, 1);
    QCOMPARE(s.trailingBytes, 500);
    QCOMPARE(s.timeStepsBack, 1);
    QVERIFY(s.damaged());
    // Offsets follow what is really in the file: frame 0 kept two of its four packets, so frame 1
    // begins at record 2 and not at record 4.
    QCOMPARE(index.frameOffsets()[1], std::int64_t(2 * kRecordSize));
}

void RecordingFormatTest::sectorAndRangeSummary()
{
    fixture::FrameSpec sector;
    sector.blank = 2;
    sector.doaFreq = 30.0f;
    sector.doaStop = 150.0f;
    sector.maxDist = 20.0f;
    auto frames = fixture::sweep(4, 1, 30.0f, 2.0f, sector);
    fixture::FrameSpec full;
    full.maxDist = 5.0f;
    // The serials go on from 4 to 5, so the two parts form one unbroken run of frames.
    frames += fixture::sweep(3, 5, 0.0f, 1.0f, full);
    const QString path = m_dir.filePath("sector.DB");
    QVERIFY(fixture::writeFile(path, fixture::recordingBytes(frames)));

    RecordingIndex index;
    QVERIFY(index.build(path));
    const RecordingSummary& s = index.summary();
    QCOMPARE(s.sectorFrames, 4);
    QCOMPARE(s.fullCircleFrames, 3);
    QCOMPARE(s.sectorStart, 30.0f);
    QCOMPARE(s.sectorStop, 150.0f);
    // The four sector frames share the limits 30 and 150; the full-circle frames after them do not
    // count as a change of sector.
    QVERIFY(!s.sectorChanges);
    // The two ranges are the smallest and largest maxDist over both parts, 5 and 20.
    QCOMPARE(s.minRange, 5.0f);
    QCOMPARE(s.maxRange, 20.0f);
}

// A file that cannot be opened makes build() fail with a message, while an empty one is indexed
// with no frames and reported as damaged. A recording stopped before its second frame leaves such
// an empty file.
void RecordingFormatTest::missingFileIsAnError()
{
    RecordingIndex index;
    QString error;
    QVERIFY(!index.build(m_dir.filePath("nothing-here.DB"), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(index.frameCount(), 0);

    const QString empty = m_dir.filePath("empty.DB");
    QVERIFY(fixture::writeFile(empty, QByteArray()));
    // The same index is used again after the failed build, so a failure must not spoil the next
    // one.
    QVERIFY(index.build(empty));
    QCOMPARE(index.frameCount(), 0);
    QVERIFY(index.summary().damaged());
}

// Runs without a GUI application, and so without a display: the tests here work on names, bytes
// and files.
QTEST_GUILESS_MAIN(RecordingFormatTest)
#include "test_recording_format.moc"
