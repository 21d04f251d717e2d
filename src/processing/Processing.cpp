/*
 * Turns sonar packets from the ring into colour pictures on a worker thread and hands them to the
 * display through a one-place mailbox. run() prefers live packets, then playback, then conversion;
 * a completed frame goes from liveStep() to frameStep(), which gathers a batch, and drawBatch()
 * paints and colours it. m_stateMutex covers the renderer and the batch, while view, orientation
 * and mailbox each have a mutex of their own, so that setters do not wait for a picture being
 * painted. Pictures, scan lines and frame positions then leave through deliverPicture(), called
 * from the event loop.
 */
#include "Processing.h"

#include <QDateTime>
#include <QDebug>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

#include "Globals.h"
#include "DbToMp4.h"
#include "InformationCenter.h"
#include "ModelCodes.h"
#include "NavState.h"
#include "Playback.h"

// The batch buffers are allocated once for kBatchSlots frames of the largest size, so a frame of
// any admitted batch fits its slot without allocating.
Processing::Processing(PacketRing*& ring, InformationCenter*& info, QObject* parent)
    : QObject(parent),
      m_recordLength(g_packetLength),
      m_ring(ring),
      m_info(info),
      m_displayImage(512, 512, QImage::Format_RGB32),
      m_batchHeaders(std::size_t(kBatchSlots) * FrameAssembler::kHeaderSize, 0),
      m_batchData(std::size_t(kBatchSlots) * FrameAssembler::maxFrameBytes(), 0)
{
    // Qt needs the type registered under this name to carry it as the argument of a signal queued
    // between threads.
    qRegisterMetaType<QvForwardSDK::packageInfo>("packageInfo");
    m_displayImage.fill(Qt::black);
    m_renderer.setKeepEchoes(true);
    if (m_info) {
        connect(m_info, &InformationCenter::isStartChanged, this, &Processing::init);
        connect(m_info, &InformationCenter::clearImageBuffer, this, &Processing::init);
        connect(m_info, &InformationCenter::sigReadFile, this, &Processing::openPlayback);
        connect(m_info, &InformationCenter::sigStopReadFile, this, &Processing::stopPlayback);
        connect(m_info, &InformationCenter::sigPause, this, &Processing::setPaused);
        connect(m_info, &InformationCenter::sigGotoFrame, this, &Processing::requestGoto);
        connect(m_info, &InformationCenter::sigReadFileRate, this, &Processing::setPlaybackRate);
        connect(m_info, &InformationCenter::sigBrightnessOffset, this, &Processing::setBrightnessOffset);
        connect(m_info, &InformationCenter::fileStatusChanged, this, &Processing::onFileStatusChanged);
        connect(m_info, &InformationCenter::sigDBToMP4, this, &Processing::startConversion);
        connect(m_info, &InformationCenter::sigStopDBToMP4, this, &Processing::abortConversion);
    }
}

Processing::~Processing()
{
    // The replay flag lives outside this object and makes offerHeaderNav() refuse live header
    // values, so it must not stay raised once the player goes.
    stop();
    if (m_player)
        navsources::setReplaying(false);
}

// Pings per picture: the rounded value of 1 / workCycle / 10, held within 1 and kBatchSlots. A
// work cycle of 0.05 gives 20 / 10 = 2 pings, 0.1 gives 1.
int Processing::framesPerImageFor(float workCycle)
{
    const double x = std::round(1.0 / double(workCycle) / 10.0);
    // Converting a double outside the range of int is undefined, so the range is tested first. A
    // work cycle of zero gives infinity and ends, like NaN, as INT_MIN, which becomes 1 below.
    int n = (std::isfinite(x) && x >= double(INT_MIN) && x <= double(INT_MAX)) ? int(x) : INT_MIN;
    if (n > kBatchSlots)
        n = kBatchSlots;
    if (n < 2)
        n = 1;
    return n;
}

void Processing::run()
{
    // The picture's tables for the whole circle, before the first ping needs
    // them: built then, they would hold the ring up for the first picture.
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_renderer.prepare();
    }
    int idlePasses = 0;
    // Each pass starts again from the top, so a waiting view request and live packets are served
    // between two playback or conversion steps.
    while (running.load()) {
        if (m_viewRequested.load(std::memory_order_acquire))
            applyRequestedView();
        if (liveStep()) {
            idlePasses = 0;
            continue;   // live data is drained without sleeping
        }
        if (m_info && m_info->f_fileStatusIsReading(m_info->m_fileStatus())) {
            playbackStep();
            continue;
        }
        if (m_converting.load()) {
            conversionStep();
            continue;
        }
        // Ten empty passes in a row are needed before the thread waits; a single packet starts the
        // count again.
        if (++idlePasses >= 10) {
            idlePasses = 0;
            collectLostPackets();
            // The ring is empty: sleep until the receiver has put a few dozen
            // packets in (a fast stream then wakes this thread a few hundred
            // times a second, never with packets left waiting) or for at most
            // a short while, so that a slow stream, stop, playback and
            // conversion begin within it.
            if (m_ring)
                m_ring->waitForData(PacketRing::Processing, kIdleWaitMs, kWakeAtPackets);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(kIdleWaitMs));
        }
    }
    // Losses since the last check would otherwise be missing from the total when the loop ends.
    collectLostPackets();
}

// Takes up to kTakeAtOnce packets and draws at most one frame. True means that packets were taken,
// not that a picture was made; run() then comes straight back for more.
bool Processing::liveStep()
{
    if (!m_ring)
        return false;
    // Packets go to the assembler straight from the ring's slots, a few under
    // one lock, up to the one that completes a frame.
    int invalid = 0;
    int r = FrameAssembler::Stored;
    // Returning false ends the take at the packet that completes a frame, so r still says
    // Completed afterwards and takeFrame() runs before another packet is pushed.
    const int taken = m_ring->consume(PacketRing::Processing, kTakeAtOnce, [&](const char* record) {
        resetAssemblerIfAsked();
        r = m_assembler.push(record);
        invalid += r < 0;
        return r != FrameAssembler::Completed;
    });
    if (taken == 0)
        return false;
    // Under a steady stream run() never reaches its idle branch, so losses are also collected here
    // after every 1024 packets or slightly more.
    m_takenSinceLostCheck += std::uint32_t(taken);
    if (m_takenSinceLostCheck >= 1024) {
        m_takenSinceLostCheck = 0;
        collectLostPackets();
    }
    if (invalid > 0)
        m_invalidPackets.fetch_add(quint64(invalid), std::memory_order_relaxed);
    for (; invalid > 0; --invalid) {
        quint64 held = 0;
        if (m_invalidLog.allow(&held)) {
            if (held == 0)
                qDebug() << "数据位宽错误，说明包头错误，正常情况不会进入这个判断";
            else
                qDebug().noquote() << "数据位宽错误，说明包头错误，正常情况不会进入这个判断"
                                   << LogLimiter::heldBackNote(held);
        }
    }
    if (r == FrameAssembler::Completed) {
        if (const std::uint64_t missing = m_assembler.takeMissingPackets())
            m_incompleteFramePackets.fetch_add(missing, std::memory_order_relaxed);
        // Packets overwritten in the ring also show up as a gap in the assembler. They are already
        // in the lost total, so they are subtracted here: with 30 skipped and 20 unmatched ring
        // losses, only 10 are added to the incomplete-frame count and the unmatched figure falls
        // to 0. The ring's losses are collected first so that the figure is current.
        if (std::uint64_t skipped = m_assembler.takeSkippedPackets()) {
            collectLostPackets();
            const quint64 matched = std::min<quint64>(skipped, m_ringLossUnmatched);
            m_ringLossUnmatched -= matched;
            skipped -= matched;
            if (skipped)
                m_incompleteFramePackets.fetch_add(skipped, std::memory_order_relaxed);
        }
        yieldToHandlers();
        std::lock_guard<std::mutex> lock(m_stateMutex);
        frameStep();
    }
    return true;
}

void Processing::collectLostPackets()
{
    if (!m_ring)
        return;
    const std::uint64_t lost = m_ring->takeLost(PacketRing::Processing);
    if (!lost)
        return;
    // fetch_add returns the value before the addition, so lost is added again to get the new
    // total.
    const quint64 total = m_lostTotal.fetch_add(lost) + lost;
    m_ringLossUnmatched += lost;
    // A line tells the loss since the line before, so none goes uncounted.
    m_lostSinceLogged += lost;
    if (m_lappingLog.allow()) {
        qWarning() << "处理线程读取落后，数据包被覆盖丢失:" << m_lostSinceLogged << "累计:" << total;
        m_lostSinceLogged = 0;
    }
}

// Stores the completed frame in the next batch slot and draws once the batch is full. Expects
// m_stateMutex to be held, as liveStep() does.
bool Processing::frameStep()
{
    m_renderedBatch = 0;
    m_frameDropped = false;
    // k stays below kBatchSlots: the batch size is capped there, is taken from the same first
    // frame throughout, and the count returns to 0 when it is reached.
    const int k = m_batchCount;
    m_batchBytes[k] = m_assembler.takeFrame(batchHeader(k), batchData(k));
    const auto header = QvForwardSDK::packageInfo::fromRecord(batchHeader(k), FrameAssembler::kHeaderSize);
    offerHeaderNav(header);
    // The heading as the ping came: each ping of a batch is turned by its own.
    m_batchHeading[k] = freshHeading(header);

    // Each batch is admitted or refused by its first frame.
    const auto first = QvForwardSDK::packageInfo::fromRecord(batchHeader(0), FrameAssembler::kHeaderSize);
    if (!nameHasAcceptedModelCode(first.deviceName())
        && !(m_info && m_info->f_userStatusIsPlus(m_info->m_userStatus()))) {
        // The count is not raised, so the next frame overwrites this slot and a refused first
        // frame is judged afresh with its successor.
        m_frameDropped = true;
        return false;
    }

    const int perImage = framesPerImageFor(first.workCycle());
    m_framesPerImage.store(perImage);
    ++m_batchCount;
    if (m_batchCount < perImage)
        return false;
    // Reset before drawing, so a batch that fails to draw is dropped and not retried.
    m_batchCount = 0;
    m_renderedBatch = perImage;

    // The pings point into this local array and the batch buffers, so they hold only until
    // drawBatch() returns; what must last is copied there.
    QvForwardSDK::packageInfo headers[kBatchSlots];
    PingView pings[kBatchSlots];
    for (int j = 0; j < perImage; ++j) {
        headers[j] = QvForwardSDK::packageInfo::fromRecord(batchHeader(j), FrameAssembler::kHeaderSize);
        pings[j] = PingView{&headers[j], batchData(j), m_batchBytes[j]};
    }
    return drawBatch(pings, perImage, m_batchHeading);
}

// Offers the ping's own attitude and position as a navigation source. Live values are dated by the
// wall clock and held back while a replay is marked, so the two do not mix.
void Processing::offerHeaderNav(const QvForwardSDK::packageInfo& h)
{
    std::int64_t ms = 0;
    const bool live = !m_player;
    if (!live) {
        // A played recording's .nav is its source; without one the recorded
        // header fields are, dated by the record.
        if (m_navReplay.isLoaded())
            return;
        ms = h.recordTime();
    } else {
        if (navsources::replaying())
            return;
        ms = QDateTime::currentMSecsSinceEpoch();
    }
    navsources::offerHeader(h.yaw(), h.pitch(), h.roll(), h.latitude(), h.longitude(), ms, navState(), live);
}

bool Processing::mayClearPicture() const
{
    return (m_info && m_info->isStart()) || m_converting.load();
}

// Also drops a half-gathered batch, and with m_hasPicture false a change of view no longer redraws
// the old picture. The caller must hold the state lock.
void Processing::clearPicture()
{
    m_renderer.clear();
    m_batchCount = 0;
    m_hasPicture = false;
}

// Only leaves the request; the worker applies it between steps. Several calls before that collapse
// into the last one.
void Processing::setView(int side, double zoom, double centreX, double centreY)
{
    std::lock_guard<std::mutex> lock(m_viewMutex);
    m_requestedView.side = side;
    m_requestedView.zoom = zoom;
    m_requestedView.centreX = centreX;
    m_requestedView.centreY = centreY;
    m_viewRequested.store(true, std::memory_order_release);
}

void Processing::applyRequestedView()
{
    PictureView v;
    {
        std::lock_guard<std::mutex> lock(m_viewMutex);
        v = m_requestedView;
        // Lowered under the same lock as the copy, so a view set after the copy raises the flag
        // again and is not lost.
        m_viewRequested.store(false, std::memory_order_relaxed);
    }
    yieldToHandlers();
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_renderer.setView(v) || !m_hasPicture)
        return;
    // What was seen, at once in the new view; new pings follow as they come.
    m_displayImage = m_renderer.picture(currentSettings());
    tagWithView(m_displayImage);
    if (!m_displayImage.isNull())
        presentPicture(m_displayImage, m_currentHeader);
}

// Writes the view into the image itself, so whoever receives it can tell which view it shows even
// if another has been asked for since. Seventeen significant digits bring a double back unchanged.
void Processing::tagWithView(QImage& image) const
{
    const PictureView& v = m_renderer.view();
    image.setText(QStringLiteral("sonarView"), QStringLiteral("%1 %2 %3").arg(v.zoom, 0, 'g', 17)
                                                  .arg(v.centreX, 0, 'g', 17).arg(v.centreY, 0, 'g', 17));
}

void Processing::init()
{
    const auto lock = lockForHandler();
    if (mayClearPicture())
        clearPicture();
}

// Read afresh for each picture, so a changed setting shows with the next one. Without an
// InformationCenter the defaults of PictureSettings apply.
PictureSettings Processing::currentSettings() const
{
    PictureSettings s;
    if (!m_info)
        return s;
    s.targetGamma = m_info->targetGamma();
    s.applyPlaybackGain = m_info->f_fileStatusIsReading(m_info->m_fileStatus());
    s.playbackGain = m_playbackGain;
    s.scale = m_info->scale();
    s.offest = m_info->offest();
    s.switchColor = m_info->switchColor();
    s.mirrorHor = m_info->isMirrorHor();
    s.mirrorVec = m_info->isMirrorVec();
    return s;
}

// Takes effect with the next batch, where drawBatch() copies both values under this mutex and so
// never sees a new flag with an old mounting.
void Processing::setOrientation(bool northUp, const Mounting& mounting)
{
    std::lock_guard<std::mutex> lock(m_orientationMutex);
    m_northUpWanted = northUp;
    m_mounting = mounting;
}

// The clock against which navigation data is judged fresh. While a file is read this is the ping's
// recorded time, since measured against today's clock an old recording would look stale
// throughout.
std::int64_t Processing::navNow(const QvForwardSDK::packageInfo& header) const
{
    if (m_info && m_info->f_fileStatusIsReading(m_info->m_fileStatus()))
        return header.recordTime();
    return QDateTime::currentMSecsSinceEpoch();
}

// NaN marks a ping that had no fresh heading; drawBatch() then falls back on the heading current
// when the batch is drawn.
double Processing::freshHeading(const QvForwardSDK::packageInfo& header) const
{
    const NavState::Snapshot nav = navState().snapshot();
    return nav.headingFresh(navNow(header)) ? nav.heading : std::nan("");
}

// Paints one batch and publishes the picture. The first ping with a header decides scan range and
// tables, the last one supplies the time and the header shown. False means that nothing was
// published.
bool Processing::drawBatch(const PingView* givenPings, int n, const double* headings)
{
    const PingView* pings = givenPings;
    const PingView* firstPing = nullptr;
    const PingView* lastPing = nullptr;
    for (int j = 0; pings && j < n; ++j) {
        if (!pings[j].header)
            continue;
        if (!firstPing)
            firstPing = &pings[j];
        lastPing = &pings[j];
    }
    if (!firstPing) {
        qWarning() << "generateImagefor10: invalid params";
        return false;
    }
    const QvForwardSDK::packageInfo& first = *firstPing->header;

    // A new scan range starts a new picture; this batch belongs to neither.
    if (first.doaFreq() != m_lastScanStart || first.doaFregValue() != m_lastScanStop) {
        if (mayClearPicture())
            clearPicture();
        // Remembered even when the picture may not be cleared, so only the first batch of a new
        // range is skipped and the next one is painted.
        m_lastScanStart = first.doaFreq();
        m_lastScanStop = first.doaFregValue();
        return false;
    }

    // North-up while the heading is fresh (the film and the conversion stay
    // head-up, as recorded). A change of frame starts a new picture: the
    // echoes painted in the other one would point elsewhere.
    bool wanted;
    Mounting mounting;
    {
        std::lock_guard<std::mutex> lock(m_orientationMutex);
        wanted = m_northUpWanted && !m_converting.load();
        mounting = m_mounting;
    }
    const NavState::Snapshot nav = navState().snapshot();
    const bool northUp = m_northUpGate.update(wanted, nav, navNow(*lastPing->header));
    // The mounting only turns echoes in north-up, so a change of it while head-up leaves the
    // picture alone.
    if (northUp != m_pictureNorthUp || (northUp && mounting != m_pictureMounting)) {
        m_renderer.clear();
        m_renderer.setFullCircle(northUp);
        m_pictureNorthUp = northUp;
        m_pictureMounting = mounting;
    }
    // The caller's pings are const, so the turn is written into copies. The vector is declared out
    // here because pings points into it until the end of the method.
    std::vector<PingView> turned;
    if (northUp) {
        turned.assign(givenPings, givenPings + n);
        for (int j = 0; j < n; ++j) {
            const double h = headings && std::isfinite(headings[j]) ? headings[j] : nav.heading;
            turned[std::size_t(j)].bearingOffset = h + mounting.headingOffset;
            turned[std::size_t(j)].mirrorBearings = mounting.upsideDown;
        }
        pings = turned.data();
    }

    // Comes after setFullCircle() and before paint(): the tables must suit both the orientation
    // and this scan range before echoes are placed by them.
    m_renderer.ensureTablesFor(first);
    if (!m_renderer.paint(pings, n))
        return false;

    const PictureSettings settings = currentSettings();
    if (m_info) {
        ScanLines lines = SectorRenderer::scanLines(pings, n, settings.mirrorHor, settings.mirrorVec);
        if (m_converting.load()) {
            lines.removeAngle = 0.0;
            lines.removeAngle2 = SectorRenderer::kNoSecondLine;
        }
        // A sector scan draws one channel, also on a north-up whole circle.
        if (first.blank() == 2)
            lines.removeAngle2 = SectorRenderer::kNoSecondLine;
        // They reach the model with the picture they belong to.
        m_pendingRemoveAngle = lines.removeAngle;
        m_pendingRemoveAngle2 = lines.removeAngle2;
        // Kept aside until publishPicture() moves them into the mailbox under its lock, together
        // with the image.
        m_hasPendingLines = true;
    }
    if (settings.applyPlaybackGain)
        m_recordedBrightness = lastPing->header->brightness();

    m_displayImage = m_renderer.picture(settings);
    m_currentHeader = *lastPing->header;
    if (m_displayImage.isNull()) {
        qDebug() << "声呐图片为空，不显示";
        return false;
    }
    tagWithView(m_displayImage);
    m_hasPicture = true;
    return presentPicture(m_displayImage, m_currentHeader);
}

// Must directly follow picture(), because lastChange() describes the latest picture made. Box
// edges are inclusive, as QRect takes two corner points: left 10 and right 19 cover 10 columns.
bool Processing::presentPicture(const QImage& image, const QvForwardSDK::packageInfo& header)
{
    const SectorRenderer::Change& c = m_renderer.lastChange();
    QRegion changed;
    if (c.whole) {
        changed = image.rect();
    } else {
        for (const SectorRenderer::Box& b : c.boxes)
            changed += QRect(QPoint(b.left, b.top), QPoint(b.right, b.bottom));
    }
    publishPicture(image, header, changed);
    return true;
}

// Replaces a picture still waiting, so a slow display skips pictures but gets the newest.
// Assigning a QImage shares its pixels, which keeps the time under the lock short.
void Processing::publishPicture(const QImage& image, const QvForwardSDK::packageInfo& header, const QRegion& changed)
{
    const bool whole = m_info ? m_info->isWholeOrHalf() : true;
    const bool reading = m_info && m_info->f_fileStatusIsReading(m_info->m_fileStatus());
    QImage replaced;   // released outside the lock
    std::unique_lock<std::mutex> lock(m_mailboxMutex);
    replaced.swap(m_mailbox.image);
    // A picture the display never took leaves its changes to this one. While
    // the display takes none (its thread held up), the region would gather a
    // rectangle per box and each union would cost more than the last: past a
    // few dozen, the bounding rectangle says the same for a little more
    // repainting.
    m_mailbox.changed = m_mailbox.hasPicture ? m_mailbox.changed.united(changed) : changed;
    if (m_mailbox.changed.rectCount() > kMaxChangedRects)
        m_mailbox.changed = m_mailbox.changed.boundingRect();
    m_mailbox.image = image;
    m_mailbox.header = header;
    m_mailbox.hasPicture = true;
    m_mailbox.whole = whole;
    m_mailbox.setDataTime = reading;
    if (m_hasPendingLines) {
        m_mailbox.removeAngle = m_pendingRemoveAngle;
        m_mailbox.removeAngle2 = m_pendingRemoveAngle2;
        m_mailbox.hasLines = true;
        m_hasPendingLines = false;
    }
    m_picturesPresented.fetch_add(1, std::memory_order_relaxed);
    postDelivery(lock);
}

void Processing::postFramePosition(int position)
{
    std::unique_lock<std::mutex> lock(m_mailboxMutex);
    m_mailbox.framePosition = position;
    m_mailbox.hasFramePosition = true;
    postDelivery(lock);
}

// Queues at most one delivery at a time. Three pictures published before the event loop runs cause
// one call, which finds the third image with the changes of all three. The lock is released here,
// before posting, so callers must not touch the mailbox afterwards.
void Processing::postDelivery(std::unique_lock<std::mutex>& lock)
{
    const bool post = !m_deliveryPosted;
    m_deliveryPosted = true;
    lock.unlock();
    if (post)
        QMetaObject::invokeMethod(this, "deliverPicture", Qt::QueuedConnection);
}

// Swapping with an empty Delivery takes everything and resets the mailbox in one step. The flag
// falls under the same lock, so anything published later posts a new call, and the signals go out
// with the lock released.
void Processing::deliverPicture()
{
    Delivery d;
    {
        std::lock_guard<std::mutex> lock(m_mailboxMutex);
        std::swap(d, m_mailbox);
        m_deliveryPosted = false;
    }
    // The lines are set before the picture is sent, so a slot drawing on sigUpdatePixmap already
    // finds the matching angles.
    if (d.hasLines && m_info) {
        m_info->setRemoveAngle(d.removeAngle);
        m_info->setRemoveAngle2(d.removeAngle2);
    }
    if (d.hasPicture) {
        emit sigUpdatePixmap(d.image, d.whole, d.changed);
        emit sig_packageInfo(d.header);
        if (d.setDataTime && m_info)
            m_info->setDataTime(d.header.recordTime());
    }
    if (d.hasFramePosition && m_info)
        emit m_info->sigCurFrame(QString::number(d.framePosition));
}

// copy() duplicates the pixels, so the caller's image shares nothing with the one the worker goes
// on using.
QImage Processing::displayImage()
{
    const auto lock = lockForHandler();
    return m_displayImage.copy();
}

// The echo values are copied while the lock is held, so the result shows one moment and no
// half-painted batch.
std::vector<std::uint16_t> Processing::accumulationSnapshot()
{
    const auto lock = lockForHandler();
    const std::uint16_t* a = m_renderer.accumulation();
    return std::vector<std::uint16_t>(a, a + m_renderer.pixelCount());
}

int Processing::batchCount()
{
    const auto lock = lockForHandler();
    return m_batchCount;
}
