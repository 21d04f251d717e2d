// Mending a film that lost its index: the pictures found again from their
// start codes decode to exactly what was written, however the crash cut it.
#include "FilmRecovery.h"
#include "FilmRepair.h"
#include "Mp4Film.h"

#include <QFile>
#include <QtEndian>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/videoio.hpp>

namespace {
constexpr int kPictures = 40;

std::vector<cv::Mat> decode(const QString& film)
{
    std::vector<cv::Mat> out;
    cv::VideoCapture cap(film.toStdString(), cv::CAP_FFMPEG);
    cv::Mat m;
    while (cap.isOpened() && cap.read(m))
        out.push_back(m.clone());
    return out;
}

// Where the index begins: the encoder writes it last.
qsizetype moovAt(const QByteArray& film)
{
    qsizetype at = 0;
    while (at + 8 <= film.size()) {
        const quint32 size = qFromBigEndian<quint32>(film.constData() + at);
        if (film.mid(at + 4, 4) == "moov")
            return at;
        if (size < 8)
            return -1;
        at += size;
    }
    return -1;
}
} // namespace

class FilmRepairTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A finished film of changing pictures, and what it decodes to.
        m_film = m_dir.filePath(QStringLiteral("finished.mp4"));
        writeFilm(m_film, kPictures, 0);
        m_frames = decode(m_film);
        QCOMPARE(int(m_frames.size()), kPictures);
        QCOMPARE(filmrepair::pictureCount(m_film.toStdString()), std::int64_t(kPictures));
        m_stsd = filmrepair::sampleDescription(m_film.toStdString());
        QVERIFY(m_stsd.size() > 16);
    }

    // A film completed after a crash: the pictures of a second film from the
    // same encoder follow the first's, each decoding to what was written.
    void joins()
    {
        const QString tail = m_dir.filePath(QStringLiteral("tail.mp4"));
        writeFilm(tail, 7, kPictures);
        const std::vector<cv::Mat> tailFrames = decode(tail);
        QCOMPARE(int(tailFrames.size()), 7);
        const QString joined = m_dir.filePath(QStringLiteral("joined.mp4"));
        const filmrepair::Result r = filmrepair::join(m_film.toStdString(), tail.toStdString(), joined.toStdString(),
                                                      320, 240, 30.0);
        QVERIFY2(r.ok, r.error.c_str());
        QCOMPARE(r.frames, std::int64_t(kPictures + 7));
        QCOMPARE(filmrepair::pictureCount(joined.toStdString()), std::int64_t(kPictures + 7));
        const std::vector<cv::Mat> got = decode(joined);
        QCOMPARE(int(got.size()), kPictures + 7);
        for (int i = 0; i < kPictures + 7; ++i) {
            const cv::Mat& want = i < kPictures ? m_frames[std::size_t(i)] : tailFrames[std::size_t(i - kPictures)];
            QVERIFY2(cv::norm(got[std::size_t(i)], want, cv::NORM_INF) == 0, qPrintable(QString::number(i)));
        }
        // Only finished films are joined; the output is left alone otherwise.
        const QString unfinished = m_dir.filePath(QStringLiteral("unfinished.mp4"));
        QFile f(unfinished);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray film = fixtureFilm();
        f.write(film.left(moovAt(film)));
        f.close();
        QVERIFY(!filmrepair::join(unfinished.toStdString(), tail.toStdString(), joined.toStdString(), 320, 240, 30.0).ok);
        QCOMPARE(filmrepair::pictureCount(unfinished.toStdString()), std::int64_t(-1));
        QCOMPARE(int(decode(joined).size()), kPictures + 7);
    }

    void mends_data()
    {
        QTest::addColumn<bool>("sized");    // the media data's size was written
        QTest::addColumn<int>("cut");       // bytes lost at the end
        QTest::addColumn<int>("pictures");  // what the mended film shows
        // Killed while writing: no size, the last picture cut short or not.
        QTest::newRow("cut mid-picture") << false << 10 << kPictures - 1;
        QTest::newRow("cut after a picture") << false << 0 << kPictures - 1;
        // Killed while being mended: the size is there, the index is not.
        QTest::newRow("sized, no index") << true << 0 << kPictures;
    }
    void mends()
    {
        QFETCH(bool, sized);
        QFETCH(int, cut);
        QFETCH(int, pictures);
        QByteArray bytes = fixtureFilm();
        const qsizetype moov = moovAt(bytes);
        QVERIFY(moov > 0);
        bytes.truncate(moov - cut);
        const qsizetype mdat = bytes.indexOf("mdat") - 4;
        QVERIFY(mdat > 0);
        if (!sized)
            qToBigEndian<quint32>(0, bytes.data() + mdat);
        const QString path = m_dir.filePath(QStringLiteral("crashed.mp4"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
        f.close();
        QCOMPARE(filmrepair::inspect(path.toStdString()), filmrepair::State::Unfinished);
        QVERIFY(decode(path).empty());

        const filmrepair::Result r = filmrepair::repair(path.toStdString(), m_stsd, 320, 240, 30.0);
        QVERIFY2(r.ok, r.error.c_str());
        QCOMPARE(r.frames, qint64(pictures));
        QCOMPARE(filmrepair::inspect(path.toStdString()), filmrepair::State::Finished);
        const std::vector<cv::Mat> got = decode(path);
        QCOMPARE(int(got.size()), pictures);
        for (int i = 0; i < pictures; ++i)
            QVERIFY2(cv::norm(got[std::size_t(i)], m_frames[std::size_t(i)], cv::NORM_INF) == 0, qPrintable(QString::number(i)));
    }

    void refusesWhatItCannotMend()
    {
        const QString path = m_dir.filePath(QStringLiteral("odd.mp4"));
        const QByteArray film = fixtureFilm();
        // Only the headers: no picture to keep.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(film.left(film.indexOf("mdat") + 4));
        f.close();
        QCOMPARE(filmrepair::inspect(path.toStdString()), filmrepair::State::Unfinished);
        QVERIFY(!filmrepair::repair(path.toStdString(), m_stsd, 320, 240, 30.0).ok);
        // Not a film at all, and a finished one, are left as they are.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(5000, 'x'));
        f.close();
        QCOMPARE(filmrepair::inspect(path.toStdString()), filmrepair::State::NotAFilm);
        QCOMPARE(filmrepair::inspect(m_film.toStdString()), filmrepair::State::Finished);
        QVERIFY(!filmrepair::repair(m_film.toStdString(), m_stsd, 320, 240, 30.0).ok);
        QCOMPARE(decode(m_film).size(), m_frames.size());
    }

private:
    static void writeFilm(const QString& path, int pictures, int first)
    {
        Mp4Writer writer(Mp4Writer::Mode::Inline);
        QVERIFY(writer.open(path, 320, 240));
        for (int i = first; i < first + pictures; ++i) {
            QImage p(320, 240, QImage::Format_RGB32);
            p.fill(qRgb(20, 40, 80));
            for (int y = 0; y < 240; ++y)
                for (int x = (i * 7) % 300; x < (i * 7) % 300 + 20; ++x)
                    p.setPixel(x, y, qRgb(255, (y * 3 + i) % 256, 0));
            writer.write(p);
        }
        writer.close();
    }

    QByteArray fixtureFilm()
    {
        QFile f(m_film);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_film;
    std::vector<cv::Mat> m_frames;
    std::vector<unsigned char> m_stsd;
};

QTEST_MAIN(FilmRepairTest)
#include "test_film_repair.moc"
