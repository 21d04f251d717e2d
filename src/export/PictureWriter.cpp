// Pictures: the viewer's picture after every completed sweep (a full turn,
// or a sector pass), painted by the viewer's renderer with its default
// palette and gamma, one PNG each, named by the sweep's last frame; and
// frames.csv listing them.
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <cmath>
#include <cstdio>
#include <string>

#include "RecordingIndex.h"
#include "SectorRenderer.h"
#include "Writers.h"

namespace sonarexport {

namespace {

double signedTurn(double degrees)
{
    double d = std::fmod(degrees, 360.0);
    if (d > 180.0)
        d -= 360.0;
    else if (d <= -180.0)
        d += 360.0;
    return d;
}

} // namespace

bool writePictures(WriteJob& job)
{
    if (!QDir().mkpath(job.path)) {
        job.error = QStringLiteral("%1: cannot create the folder").arg(job.path);
        return false;
    }
    const QDir dir(job.path);
    std::FILE* list = recording::openFile(dir.filePath(QStringLiteral("frames.csv")), "wb");
    if (!list) {
        job.error = QStringLiteral("%1: cannot create frames.csv").arg(job.path);
        return false;
    }
    bool ok = std::fputs("picture,first_frame,last_frame,time_utc,time\n", list) >= 0;

    SectorRenderer renderer;
    PictureView view;
    view.side = job.options->pictureSize;
    renderer.setView(view.bounded());
    const PictureSettings settings;

    bool started = false;
    bool sector = false;
    float limitFrom = 0.0f, limitTo = 0.0f;
    double lastBearing = 0.0;
    double covered = 0.0;       // degrees swept by the current sweep
    int direction = 0;          // sector: sign of the head's motion
    std::uint32_t firstFrame = 0, lastFrame = 0;
    std::int64_t lastTime = 0;
    double lastStep = 0.0;
    bool newSweep = false;

    auto save = [&]() {
        char name[40];
        std::snprintf(name, sizeof name, "frame-%010u.png", lastFrame);
        QImageWriter writer(dir.filePath(QString::fromLatin1(name)), "png");
        if (!writer.write(renderer.picture(settings))) {
            job.error = QStringLiteral("%1: cannot write %2: %3").arg(job.path, QString::fromLatin1(name), writer.errorString());
            return false;
        }
        std::string line = std::string(name) + "," + std::to_string(firstFrame) + "," + std::to_string(lastFrame) + ","
                           + isoTime(lastTime) + ",";
        // Seconds with three decimals, written as integers: no locale's decimal comma.
        char t[48];
        const std::int64_t whole = lastTime >= 0 ? lastTime / 1000 : -((-lastTime + 999) / 1000);
        std::snprintf(t, sizeof t, "%lld.%03d\n", static_cast<long long>(whole), int(lastTime - whole * 1000));
        line += t;
        ++job.pictures;
        return std::fputs(line.c_str(), list) >= 0;
    };
    auto sectorSpan = [&]() {
        double span = double(limitTo) - double(limitFrom);
        if (span <= 0.0)
            span += 360.0;
        return span;
    };

    PingReader& reader = *job.reader;
    while (ok && reader.next()) {
        const packageInfo& h = reader.header();
        const PingMeta& p = reader.meta();
        const bool isSector = h.blank() == 2;
        // Another scan mode or sector starts a new picture.
        if (!started || isSector != sector || (isSector && (h.doaFreq() != limitFrom || h.doaFregValue() != limitTo))) {
            renderer.clear();
            started = true;
            sector = isSector;
            limitFrom = h.doaFreq();
            limitTo = h.doaFregValue();
            covered = 0.0;
            direction = 0;
            firstFrame = p.frame;
        } else {
            const double delta = signedTurn(double(p.bearing) - lastBearing);
            const int sign = delta > 0.0 ? 1 : (delta < 0.0 ? -1 : 0);
            if (newSweep) {
                // The first ping of a sweep adds only its own width.
                newSweep = false;
                firstFrame = p.frame;
            } else if (sector && sign != 0 && direction != 0 && sign != direction) {
                // The head turned back: the pass ended with the ping before.
                ok = save();
                covered = 0.0;
                firstFrame = p.frame;
            } else {
                covered += std::fabs(delta);
            }
            if (sign != 0)
                direction = sign;
            if (std::fabs(delta) > 0.0)
                lastStep = std::fabs(delta);
        }
        renderer.ensureTablesFor(h);
        PingView ping{&h, reader.data(), reader.dataBytes()};
        renderer.paint(&ping, 1);
        lastBearing = p.bearing;
        lastFrame = p.frame;
        lastTime = p.timeMs;
        // A full turn: the pings so far cover 360 degrees with this one's width.
        if (ok && !sector && covered + lastStep >= 360.0 - 1e-3) {
            ok = save();
            covered = 0.0;
            newSweep = true;
        }
        if (ok && !job.tick()) {
            job.cancelled = true;
            ok = false;
        }
    }
    // A sector pass that reached the far end before the data ended is complete too.
    if (ok && started && sector && covered + lastStep >= sectorSpan() - 1e-3)
        ok = save();
    if (std::fclose(list) != 0)
        ok = false;
    if (ok && job.pictures == 0) {
        job.error = QStringLiteral("no complete sweep in the selection: no picture to write");
        return false;
    }
    if (!ok && job.error.isEmpty() && !job.cancelled)
        job.error = QStringLiteral("%1: cannot write (disk full?)").arg(job.path);
    return ok;
}

} // namespace sonarexport
