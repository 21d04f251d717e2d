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
#include <QImage>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "FrameAssembler.h"
#include "PackageInfo.h"
#include "PacketRing.h"
#include "SectorRenderer.h"
#include "WhileThread.h"

class InformationCenter;
class RecordingPlayer;
class DbToMp4;

class Processing : public QObject, public WhileThread {
    Q_OBJECT
public:
    static constexpr int kBatchSlots = 20;

    Processing(PacketRing*& ring, InformationCenter*& info, QObject* parent = nullptr);
    ~Processing() override;

    // Frames per picture for a ping period in seconds: about ten pictures a second, 1 to 20.
    static int framesPerImageFor(float workCycle);

    int framesPerImage() const { return m_framesPerImage.load(); }
    // Packets the processing cursor lost because the receiver overtook it.
    quint64 lostPackets() const { return m_lostTotal.load(); }
    quint64 invalidPackets() const { return m_invalidPackets.load(); }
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

signals:
    void sigUpdatePixmap(QImage sectorImage, bool isAllScreen);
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
    // Caller holds m_stateMutex. True when a picture was presented.
    bool drawBatch(const PingView* pings, int n);

    // Hands the finished picture on: to the display and the model.
    bool presentPicture(const QImage& image, const QvForwardSDK::packageInfo& header);
    void publishPicture(const QImage& image, const QvForwardSDK::packageInfo& header);

    // Zeroes the accumulation image and the batch count. Caller holds m_stateMutex.
    void clearPicture();
    bool mayClearPicture() const;

    PictureSettings currentSettings() const;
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
    std::vector<char> m_record;

    std::mutex m_stateMutex;
    SectorRenderer m_renderer;
    QImage m_displayImage;
    QvForwardSDK::packageInfo m_currentHeader;
    // Batch store: every slot holds the largest frame the assembler accepts.
    std::vector<unsigned char> m_batchHeaders;
    std::vector<unsigned char> m_batchData;
    std::size_t m_batchBytes[kBatchSlots] = {};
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
    int m_framesSinceDelay = 0;
    int m_brightnessOffset = 0;

    // DB-to-MP4 conversion (guarded by m_stateMutex).
    std::unique_ptr<DbToMp4> m_conversion;
    QStringList m_pendingDbFiles;
    bool m_conversionOpen = false;

    std::atomic<int> m_framesPerImage{1};
    std::atomic<quint64> m_lostTotal{0};
    std::atomic<quint64> m_invalidPackets{0};
    std::uint32_t m_takenSinceLostCheck = 0;
};
