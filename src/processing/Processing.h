#pragma once
// The worker that turns the packet stream into pictures: takes records from
// the ring through the processing cursor, rebuilds frames, collects a batch of
// about a tenth of a second of pings and has the sector renderer paint it.
//
// Threads. The object lives in the GUI thread; run() and everything it calls
// run on the processing thread. m_stateMutex guards the state that GUI-thread
// handlers change and a worker step uses (accumulation image through the
// renderer, batch store and count, scan-range memory): the worker holds it for
// every frame step, handlers take it, so neither lands in the middle of the other.
// The assembler belongs to the worker alone: a handler that wants it fresh
// raises m_assemblerResetPending and the worker resets it before its next push.
//
// Pictures reach the GUI thread through a one-slot mailbox: the worker leaves
// the newest picture (with its header, scan lines and frame counter) there and
// posts one delivery only when none is outstanding, so however fast frames come
// and however long the GUI thread is busy, at most one picture waits.
#include <QImage>
#include <QObject>
#include <QRegion>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FrameAssembler.h"
#include "LogLimiter.h"
#include "NavFile.h"
#include "NavState.h"
#include "Orientation.h"
#include "PackageInfo.h"
#include "PacketRing.h"
#include "PlaybackPacer.h"
#include "SectorRenderer.h"
#include "WhileThread.h"

class InformationCenter;
class RecordingPlayer;
class DbToMp4;

class Processing : public QObject, public WhileThread {
    Q_OBJECT
public:
    static constexpr int kBatchSlots = 20;
    // Idle: waits until the receiver has put kWakeAtPackets into the ring,
    // at most kIdleWaitMs (a tenth of a picture's interval; see run()).
    static constexpr int kIdleWaitMs = 10;
    static constexpr int kWakeAtPackets = 96;

    Processing(PacketRing*& ring, InformationCenter*& info, QObject* parent = nullptr);
    ~Processing() override;

    // Frames per picture for a ping period in seconds: about ten pictures a second, 1 to 20.
    static int framesPerImageFor(float workCycle);

    int framesPerImage() const { return m_framesPerImage.load(); }
    // Packets the processing cursor lost because the receiver overtook it.
    quint64 lostPackets() const { return m_lostTotal.load(); }
    quint64 invalidPackets() const { return m_invalidPackets.load(); }
    // Packets missing from live frames that completed short (lost slices or end).
    quint64 incompleteFramePackets() const { return m_incompleteFramePackets.load(); }
    // Pictures the worker finished (each replaces the one still waiting, if any).
    quint64 picturesPresented() const { return m_picturesPresented.load(); }
    // Copies for inspection, taken under the state lock.
    QImage displayImage();
    std::vector<std::uint16_t> accumulationSnapshot();
    int batchCount();
    // Playback state, for inspection.
    int framePosition();
    int playbackDelayMs() const { return m_playbackDelayMs.load(); }
    double playbackGain();
    bool isPlaying() const { return m_playing.load(); }
    bool isConverting() const { return m_converting.load(); }

public slots:
    // Clears the picture when a run starts or stops (isStart) or on request,
    // while isStart is set or a conversion runs.
    void init();

    // Playback and conversion requests from the model (GUI thread); the
    // worker carries them out. Bodies in ProcessingPlayback.cpp.
    void openPlayback(QString inFileName);
    void stopPlayback();
    void setPaused(bool inPauseOrNot);
    void requestGoto(int inFrame);
    void setPlaybackRate(double inRate);
    void setBrightnessOffset(int inOffset);
    void onFileStatusChanged();
    void startConversion(QStringList inFileName);
    void abortConversion();

    // The display asks for pictures of this view (its size in device pixels,
    // zoom and centre); the worker paints the kept echoes again for it and
    // shows the result at once, then paints new pings into it.
    void setView(int side, double zoom, double centreX, double centreY);

    // North-up wanted, and how the head is mounted: pictures from the next
    // batch on are drawn in that frame (any thread).
    void setOrientation(bool northUp, const Mounting& mounting);

private slots:
    // GUI thread: hands the newest waiting picture to the display and the model.
    void deliverPicture();

signals:
    // changed: the part of the picture that can differ from the one before
    // (null when nothing does).
    void sigUpdatePixmap(QImage sectorImage, bool isAllScreen, QRegion changed);
    void sig_packageInfo(QvForwardSDK::packageInfo a_curFrameInfo);

protected:
    void run() override;

    // Live branch: one record from the ring into the assembler (and a frame
    // step when it completes a frame). False when the ring had nothing.
    bool liveStep();

    // After push() returned 1: the completed frame joins the batch; a full
    // batch is drawn. Caller holds m_stateMutex. True when a picture was presented.
    bool frameStep();

    // Draws pings as one batch into the persistent picture and presents it.
    // `headings` (one per ping, NaN where none was fresh) are the vehicle's
    // headings when each ping came; without them the latest heading serves.
    // Caller holds m_stateMutex. True when a picture was presented.
    bool drawBatch(const PingView* pings, int n, const double* headings = nullptr);
    // The clock staleness is judged by: the ping's own time stamp in
    // playback (its heading is replayed in ping time), the wall clock live.
    std::int64_t navNow(const QvForwardSDK::packageInfo& header) const;
    // The vehicle's heading now, if fresh; NaN otherwise.
    double freshHeading(const QvForwardSDK::packageInfo& header) const;

    // Hands the finished picture on: to the display and the model.
    bool presentPicture(const QImage& image, const QvForwardSDK::packageInfo& header);
    void publishPicture(const QImage& image, const QvForwardSDK::packageInfo& header, const QRegion& changed);
    // Worker side of the mailbox: the next delivery carries this frame counter.
    void postFramePosition(int position);
    // Handlers take the state lock through lockForHandler(); the worker calls
    // yieldToHandlers() before each step that takes it. A step follows the
    // previous one at once while live frames pour in, and the mutex is not
    // fair, so without this a flood could keep the GUI thread waiting.
    std::unique_lock<std::mutex> lockForHandler()
    {
        m_handlersWaiting.fetch_add(1);
        std::unique_lock<std::mutex> lock(m_stateMutex);
        m_handlersWaiting.fetch_sub(1);
        return lock;
    }
    void yieldToHandlers()
    {
        while (m_handlersWaiting.load() > 0)
            std::this_thread::yield();
    }
    // Resets the assembler if a handler asked for it (worker thread only).
    void resetAssemblerIfAsked()
    {
        if (m_assemblerResetPending.load(std::memory_order_acquire) && m_assemblerResetPending.exchange(false))
            m_assembler = FrameAssembler();
    }

    // Zeroes the accumulation image and the batch count. Caller holds m_stateMutex.
    void clearPicture();
    bool mayClearPicture() const;

    PictureSettings currentSettings() const;
    // Worker: takes a view the display asked for, if any.
    void applyRequestedView();
    // The view a picture was made for travels with it, as image text.
    void tagWithView(QImage& image) const;
    void collectLostPackets();

    // Worker steps of playback and conversion (ProcessingPlayback.cpp).
    void playbackStep();
    void performGoto();   // caller holds m_stateMutex
    void conversionStep();
    void conversionFailed();   // caller holds m_stateMutex

    unsigned char* batchHeader(int k) { return m_batchHeaders.data() + std::size_t(k) * FrameAssembler::kHeaderSize; }
    unsigned char* batchData(int k) { return m_batchData.data() + std::size_t(k) * FrameAssembler::maxFrameBytes(); }

    const quint16 m_recordLength;
    PacketRing*& m_ring;
    InformationCenter*& m_info;
    FrameAssembler m_assembler;
    std::atomic<bool> m_assemblerResetPending{false};
    // Packets handed from the ring at most per lock.
    static constexpr int kTakeAtOnce = 32;
    // Rectangles of change kept for a picture the display has not taken.
    static constexpr int kMaxChangedRects = 64;

    std::mutex m_stateMutex;
    std::atomic<int> m_handlersWaiting{0};
    SectorRenderer m_renderer;
    QImage m_displayImage;
    QvForwardSDK::packageInfo m_currentHeader;
    // Batch store: every slot holds the largest frame the assembler accepts.
    std::vector<unsigned char> m_batchHeaders;
    std::vector<unsigned char> m_batchData;
    std::size_t m_batchBytes[kBatchSlots] = {};
    double m_batchHeading[kBatchSlots] = {};
    int m_batchCount = 0;
    float m_lastScanStart = 0.0f;
    float m_lastScanStop = 0.0f;

    // Playback brightness: the recorded brightness is taken from each batch
    // drawn while reading; the gain is applied to the picture then.
    double m_playbackGain = 1.0;
    int m_recordedBrightness = 0;
    // Set while recordings are converted to video.
    std::atomic<bool> m_converting{false};

    // What the last frame step did: frames drawn as a batch (0 when the batch
    // is not full yet), or the frame refused by the device filter.
    int m_renderedBatch = 0;
    bool m_frameDropped = false;

    // Playback (guarded by m_stateMutex unless atomic).
    std::unique_ptr<RecordingPlayer> m_player;
    std::vector<char> m_playRecord;
    std::atomic<bool> m_playing{false};
    std::atomic<int> m_playbackDelayMs{20};
    int m_gotoTarget = 0;
    bool m_gotoPending = false;
    int m_framePosition = 0;
    int m_brightnessOffset = 0;
    // Real-time pacing: a completed frame waits (held in the assembler) until
    // the schedule says it is due; only then is it drawn and the next record read.
    PlaybackPacer m_pacer;
    FineTimer m_fineTimer;
    bool m_frameHeld = false;
    std::int64_t m_heldStamp = 0;
    PlaybackPacer::Clock::time_point m_heldDue;
    bool m_pauseTipShown = false;
    void restartPacing();   // caller holds m_stateMutex
    // The played recording's .nav, fed in step with the pings' time stamps.
    NavReplay m_navReplay;
    // Heading and position from a frame's own header (caller holds m_stateMutex).
    void offerHeaderNav(const QvForwardSDK::packageInfo& h);

    // DB-to-MP4 conversion (guarded by m_stateMutex).
    std::unique_ptr<DbToMp4> m_conversion;
    QStringList m_pendingDbFiles;
    bool m_conversionOpen = false;

    // The mailbox towards the GUI thread (guarded by m_mailboxMutex).
    struct Delivery {
        QImage image;
        QvForwardSDK::packageInfo header;
        bool hasPicture = false;
        QRegion changed;   // since the picture delivered before
        bool whole = true;
        double removeAngle = 0.0;
        double removeAngle2 = 0.0;
        bool hasLines = false;
        bool setDataTime = false;
        int framePosition = 0;
        bool hasFramePosition = false;
    };
    std::mutex m_mailboxMutex;
    Delivery m_mailbox;
    bool m_deliveryPosted = false;
    // Scan lines of the batch being presented (worker, under m_stateMutex).
    double m_pendingRemoveAngle = 0.0;
    double m_pendingRemoveAngle2 = 0.0;
    bool m_hasPendingLines = false;
    void postDelivery(std::unique_lock<std::mutex>& lock);
    std::atomic<quint64> m_picturesPresented{0};

    // Orientation asked for by the window (guarded by m_orientationMutex),
    // and the one the picture is drawn in (worker, under m_stateMutex).
    std::mutex m_orientationMutex;
    bool m_northUpWanted = false;
    Mounting m_mounting;
    NorthUpGate m_northUpGate;
    bool m_pictureNorthUp = false;
    Mounting m_pictureMounting;

    // View requests from the display (guarded by m_viewMutex).
    std::mutex m_viewMutex;
    PictureView m_requestedView;
    std::atomic<bool> m_viewRequested{false};
    bool m_hasPicture = false;   // a batch was drawn since the picture was cleared

    std::atomic<int> m_framesPerImage{1};
    std::atomic<quint64> m_lostTotal{0};
    std::atomic<quint64> m_invalidPackets{0};
    std::atomic<quint64> m_incompleteFramePackets{0};
    std::uint32_t m_takenSinceLostCheck = 0;
    // Bad packets and lapping come from outside: their log lines are limited.
    LogLimiter m_invalidLog;
    LogLimiter m_lappingLog;
    quint64 m_lostSinceLogged = 0;
    // Ring losses not yet matched by a gap in the frame numbers: frames the
    // ring dropped show as a gap too and must not count twice.
    quint64 m_ringLossUnmatched = 0;
};
