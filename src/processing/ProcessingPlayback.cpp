// Playback of recordings and their conversion to MP4, as run by Processing:
// GUI-thread handlers that take requests, and the worker steps that carry
// them out. Both sides hold m_stateMutex while they touch the shared state;
// handlers never hold it while they write the model (a model write may call
// back into init()).
#include "Processing.h"
#include "TipText.h"

#include <QDebug>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <thread>

#include "DbToMp4.h"
#include "InformationCenter.h"
#include "ModelCodes.h"
#include "NavState.h"
#include "Playback.h"
#include "RecordingIndex.h"

namespace {
void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

int Processing::framePosition()
{
    const auto lock = lockForHandler();
    return m_framePosition;
}

double Processing::playbackGain()
{
    const auto lock = lockForHandler();
    return m_playbackGain;
}

// --- playback requests (GUI thread) -------------------------------------

void Processing::openPlayback(QString inFileName)
{
    const QString name = recording::localPathFromUrl(inFileName);
    qDebug() << "读取的文件名：" << name;
    // Whatever keeps a file from playing reaches the operator twice: in a
    // message box, since nothing else would move, and in the tip list.
    auto refuse = [this](const QString& form) {
        qDebug().noquote() << "文件打开失败了" << Tips::display(form);
        if (m_info) {
            emit m_info->sigTipsDialog(tr("提示"), Tips::display(form));
            m_info->f_addTip(form);
        }
    };
    const QString shown = name.isEmpty() ? inFileName : name;
    const QFileInfo info(name);
    if (name.isEmpty() || !info.exists()) {
        refuse(Tips::source("Processing", "回放文件不存在：") + shown);
        return;
    }
    if (info.isDir()) {
        refuse(Tips::source("Processing", "回放文件是文件夹，不是录制文件：") + shown);
        return;
    }
    // The index is built before the lock is taken: live data goes on meanwhile.
    auto player = std::make_unique<RecordingPlayer>();
    QString error;
    if (!player->open(name, &error)) {
        refuse(Tips::source("Processing", "回放文件打开失败：") + shown + QStringLiteral(" (") + error + QLatin1Char(')'));
        return;
    }
    const recording::RecordingSummary& summary = player->index().summary();
    if (summary.records == 0) {
        refuse(Tips::source("Processing", "回放文件中没有数据：") + name);
        return;
    }
    if (summary.notARecording() || player->frameCount() == 0) {
        // Playing it would show nothing but spin over records it cannot use.
        refuse(Tips::source("Processing", "不是录制文件：%1 个记录中有 %2 个无效：%3",
                            {QString::number(summary.records), QString::number(summary.invalidRecords), name}));
        return;
    }
    const int frames = player->frameCount();
    // Heading and position of the recording, when it kept them.
    NavReplay replay;
    const bool hasNav = replay.load(navfile::navPathFor(recording::toFsPath(name)));
    {
        const auto lock = lockForHandler();
        if (mayClearPicture())
            clearPicture();
        m_framePosition = 0;
        m_gotoPending = false;
        m_frameHeld = false;
        m_pauseTipShown = false;
        restartPacing();
        m_player = std::move(player);
        m_navReplay = std::move(replay);
        // From here the recording is the only source of heading and position.
        navsources::setReplaying(true);
        navState().clear();
        // A frame left unfinished by live data or another file is not this
        // recording's. The worker may be pushing live packets right now, so
        // it does the reset itself, before its next push.
        m_assemblerResetPending.store(true, std::memory_order_release);
        if (m_playRecord.size() != m_recordLength)
            m_playRecord.assign(m_recordLength, 0);
        m_fineTimer.begin();
    }
    if (m_info) {
        m_info->f_setFileStatusReading();
        m_info->f_addTip(Tips::source("Processing", "回放数据：") + name);
        if (hasNav)
            m_info->f_addTip(Tips::source("Processing", "回放导航数据：") + recording::fromFsPath(navfile::navPathFor(recording::toFsPath(name))));
        if (summary.invalidRecords)
            m_info->f_addTip(Tips::source("Processing", "回放跳过 %1 个无效记录（共 %2 个记录）",
                                          {QString::number(summary.invalidRecords), QString::number(summary.records)}));
        // The number of frames, as sonar-dbinfo counts them; the frame
        // slider runs from 0 to one less.
        emit m_info->sigTotalFrame(QString::number(frames));
        m_info->setIsStart(true);
    }
    m_playing.store(true);
}

void Processing::stopPlayback()
{
    qDebug() << "关闭回放文件";
    {
        const auto lock = lockForHandler();
        if (!m_player)
            return;   // nothing is being played; a recording's status is left alone
    }
    if (m_info) {
        m_info->f_setFileStatusNone();
        m_info->f_addTip(Tips::source("Processing", "结束回放"));
        m_info->setIsStart(false);
    }
    m_playing.store(false);
    const auto lock = lockForHandler();
    m_player.reset();
    m_navReplay.clear();
    navsources::setReplaying(false);
    navState().clear();
    m_gotoPending = false;
    m_frameHeld = false;
    m_fineTimer.end();
}

void Processing::setPaused(bool inPauseOrNot)
{
    const auto lock = lockForHandler();
    m_playing.store(!inPauseOrNot);
    // Playing on starts from now, not from where the schedule stood.
    if (!inPauseOrNot)
        restartPacing();
}

void Processing::requestGoto(int inFrame)
{
    const auto lock = lockForHandler();
    m_gotoTarget = inFrame;
    m_gotoPending = true;
}

void Processing::setPlaybackRate(double inRate)
{
    const int delay = RecordingPlayer::delayForRate(inRate);
    if (delay < 0)
        return;
    m_playbackDelayMs.store(delay);
    const auto lock = lockForHandler();
    // Where time stamps cannot be used, the rate table's pace holds: its
    // delay after every ten frames, spread over the frames.
    m_pacer.setRate(inRate, delay / 10.0);
    restartPacing();
}

void Processing::restartPacing()
{
    m_pacer.restart();
    // A frame already waiting is due now and anchors the new schedule.
    if (m_frameHeld)
        m_heldDue = m_pacer.due(m_heldStamp, PlaybackPacer::Clock::now());
}

void Processing::setBrightnessOffset(int inOffset)
{
    const auto lock = lockForHandler();
    m_playbackGain = RecordingPlayer::gainFor(inOffset, m_recordedBrightness);
    m_brightnessOffset = inOffset;
}

void Processing::onFileStatusChanged()
{
    if (!m_info || m_info->f_fileStatusIsReading(m_info->m_fileStatus()))
        return;
    m_info->setBrightness(0);
    const auto lock = lockForHandler();
    m_brightnessOffset = 0;
    m_recordedBrightness = 0;
}

// --- playback (worker) ---------------------------------------------------

void Processing::playbackStep()
{
    yieldToHandlers();
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (!m_player || !m_player->isOpen()) {
        lock.unlock();
        sleepMs(1);
        return;
    }
    if (m_gotoPending)
        performGoto();
    if (!m_playing.load()) {
        lock.unlock();
        sleepMs(1);
        return;
    }
    if (m_frameHeld) {
        const auto now = PlaybackPacer::Clock::now();
        if (now < m_heldDue) {
            // Short naps, so that stop, pause, a jump or a new rate are
            // taken within a few milliseconds even in a long pause.
            const auto until = std::min(m_heldDue, now + std::chrono::milliseconds(10));
            lock.unlock();
            std::this_thread::sleep_until(until);
            return;
        }
        m_frameHeld = false;
        // Heading and position as they were when this ping was recorded.
        navsources::setReplayNow(m_heldStamp);
        m_navReplay.advanceTo(m_heldStamp, navState());
        frameStep();
        if (!m_frameDropped && m_renderedBatch > 0 && m_info) {
            m_framePosition += m_renderedBatch;
            postFramePosition(m_framePosition);
        }
        const bool tellPause = m_pacer.takePauseShortened() && !m_pauseTipShown;
        m_pauseTipShown = m_pauseTipShown || tellPause;
        lock.unlock();
        if (tellPause && m_info)
            m_info->f_addTip(Tips::source("Processing", "录制中超过 2 秒的停顿回放时缩短为 2 秒"));
        return;
    }
    if (!m_player->read(m_playRecord.data())) {
        // End of the recording: play it again from the start.
        m_player->seekTo(0);
        m_batchCount = 0;
        m_framePosition = 0;
        m_pacer.restart();
        lock.unlock();
        sleepMs(1);
        return;
    }
    resetAssemblerIfAsked();
    if (m_assembler.push(m_playRecord.data()) != FrameAssembler::Completed)
        return;
    // The frame's own time stamp dates it. Its header is read from where the
    // frame step will take the frame again (it stays in the assembler until then).
    m_assembler.takeFrame(batchHeader(m_batchCount), batchData(m_batchCount));
    m_heldStamp = recording::recordTime(reinterpret_cast<const char*>(batchHeader(m_batchCount)));
    m_heldDue = m_pacer.due(m_heldStamp, PlaybackPacer::Clock::now());
    m_frameHeld = true;
}

void Processing::performGoto()
{
    const int target = m_gotoTarget;
    m_gotoPending = false;
    if (!m_player->validFrame(target)) {
        qDebug() << "跳转的帧号超出范围，忽略：" << target << "总帧数：" << m_player->frameCount();
        return;
    }
    // The frame waiting for its turn is not the target's.
    m_frameHeld = false;
    m_pacer.restart();
    m_framePosition = target;
    if (mayClearPicture())
        clearPicture();
    // The frame being read when the jump came belongs elsewhere in the file:
    // completing it with the target's packets would show a stray ping and
    // put the frame counter one ahead of the data.
    m_assemblerResetPending.store(false);
    m_assembler = FrameAssembler();

    const bool sector = m_info && m_info->blank() == 2;
    const int start = sector ? -1 : m_player->preRollStart(target);
    if (start >= 0) {
        // Show the half turn that ends at the target at once, also while paused.
        qDebug() << "跳转预读帧数：" << target - start;
        m_player->seekFrame(start);
        const std::int64_t bytes = m_player->frameOffset(target) - m_player->frameOffset(start);
        std::vector<QvForwardSDK::packageInfo> headers;
        std::vector<std::vector<unsigned char>> data;
        for (std::int64_t used = 0; used < bytes; used += m_recordLength) {
            if (!m_player->read(m_playRecord.data()))
                break;
            if (m_assembler.push(m_playRecord.data()) != FrameAssembler::Completed)
                continue;
            headers.emplace_back();
            data.emplace_back(m_assembler.completedFrameBytes());
            m_assembler.takeFrame(headers.back().bytes.data(), data.back().data());
        }
        if (!headers.empty()) {
            std::vector<PingView> pings(headers.size());
            for (std::size_t j = 0; j < headers.size(); ++j)
                pings[j] = PingView{&headers[j], data[j].data(), data[j].size()};
            drawBatch(pings.data(), static_cast<int>(pings.size()));
            // Heading and position as they were at the frame shown.
            const std::int64_t shown = headers.back().recordTime();
            navsources::setReplayNow(shown);
            m_navReplay.advanceTo(shown, navState());
        }
    }
    // Reading resumes at the target, so the frame counter and the data agree.
    m_player->seekFrame(target);
}

// --- conversion requests (GUI thread) ------------------------------------

void Processing::startConversion(QStringList inFileName)
{
    QStringList paths;
    for (const QString& url : inFileName) {
        const QString path = recording::localPathFromUrl(url);
        paths << (path.isEmpty() ? url : path);
    }
    {
        const auto lock = lockForHandler();
        if (m_conversion)
            m_conversion->abort();
        m_pendingDbFiles = paths;
        m_conversionOpen = false;
        m_converting.store(true);
    }
    if (m_info)
        m_info->setIsDBToMP4(true);
}

void Processing::abortConversion()
{
    {
        const auto lock = lockForHandler();
        m_converting.store(false);
        m_conversionOpen = false;
        m_batchCount = 0;
        if (m_conversion)
            m_conversion->abort();
    }
    if (m_info) {
        m_info->setIsDBToMP4(false);
        emit m_info->sigDBToMP4ChangedRatio(1.0);
        m_info->f_addTip(Tips::source("Processing", "DB 转 MP4 中断"));
    }
}

// --- conversion (worker) -------------------------------------------------

void Processing::conversionStep()
{
    yieldToHandlers();
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_converting.load())
        return;
    if (!m_conversionOpen) {
        m_conversionOpen = true;
        if (!m_conversion) {
            m_conversion = std::make_unique<DbToMp4>();
            m_conversion->setSettingsSource([this] {
                PictureSettings s = currentSettings();
                s.applyPlaybackGain = false;
                return s;
            });
            m_conversion->setFrameFilter([this](const QvForwardSDK::packageInfo& h) {
                return nameHasAcceptedModelCode(h.deviceName())
                       || (m_info && m_info->f_userStatusIsPlus(m_info->m_userStatus()));
            });
            m_conversion->setProgressHandler([this](double ratio) {
                if (m_info)
                    emit m_info->sigDBToMP4ChangedRatio(ratio);
            });
            m_conversion->setSectorPictureHandler([this] {
                // Sector pictures are not mirrored in the video; the display follows.
                if (m_info) {
                    m_info->setIsMirrorHor(false);
                    m_info->setIsMirrorVec(false);
                }
            });
        }
        if (!m_conversion->start(m_pendingDbFiles)) {
            conversionFailed();
            return;
        }
        clearPicture();
        if (m_info) {
            m_info->f_addTip(Tips::source("Processing", "DB 转 MP4 开始"));
            m_info->setRemoveAngle(0.0);
            m_info->setRemoveAngle2(SectorRenderer::kNoSecondLine);
        }
    }
    // A few records per pass, so live data still comes first.
    const DbToMp4::State state = m_conversion->step(64);
    if (state == DbToMp4::State::Finished) {
        m_converting.store(false);
        m_conversionOpen = false;
        if (m_info) {
            emit m_info->sigDBToMP4ChangedRatio(1.0);
            m_info->f_addTip(Tips::source("Processing", "DB 转 MP4 结束"));
            m_info->setIsDBToMP4(false);
        }
    } else if (state == DbToMp4::State::Failed) {
        conversionFailed();
    }
}

void Processing::conversionFailed()
{
    m_converting.store(false);
    m_conversionOpen = false;
    if (!m_info)
        return;
    // The freeze layer must come down and the operator must learn why.
    QString tip;
    switch (m_conversion->failure()) {
    case DbToMp4::Failure::EmptyList:
        tip = Tips::source("Processing", "DB 文件列表为空，无法转换");
        break;
    case DbToMp4::Failure::FileUnopenable:
        tip = Tips::source("Processing", "打开 DB 文件失败：") + m_conversion->failedPath();
        break;
    default:
        tip = Tips::source("Processing", "无法创建 MP4 文件：") + m_conversion->failedPath();
        break;
    }
    emit m_info->sigDBToMP4ChangedRatio(1.0);
    m_info->f_addTip(tip);
    m_info->setIsDBToMP4(false);
}
