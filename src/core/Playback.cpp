#include "Playback.h"

#include <cmath>

RecordingPlayer::~RecordingPlayer()
{
    close();
}

#ifdef QT_CORE_LIB
bool RecordingPlayer::open(const QString& path, QString* error)
{
    std::string reason;
    const bool ok = open(recording::toFsPath(path), &reason);
    if (!ok && error)
        *error = QString::fromLocal8Bit(reason.c_str());
    return ok;
}
#endif

bool RecordingPlayer::open(const std::filesystem::path& path, std::string* error)
{
    close();
    if (!m_index.build(path, error))
        return false;
    m_file = recording::openFile(path, "rb");
    if (!m_file) {
        if (error)
            *error = "cannot open";
        m_index.clear();
        return false;
    }
    // Records are read one by one; a larger buffer makes that one system call per 64 of them.
    std::setvbuf(m_file, nullptr, _IOFBF, 64 * recording::kRecordSize);
    m_path = path;
    return true;
}

void RecordingPlayer::close()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_index.clear();
    m_path.clear();
}

bool RecordingPlayer::read(char* record)
{
    if (!m_file)
        return false;
    return std::fread(record, 1, recording::kRecordSize, m_file) == static_cast<std::size_t>(recording::kRecordSize);
}

bool RecordingPlayer::seekTo(std::int64_t offset)
{
    if (!m_file)
        return false;
    std::clearerr(m_file);
    return recording::seekFile(m_file, offset);
}

int RecordingPlayer::preRollStart(int target) const
{
    if (!validFrame(target) || target == 0)
        return -1;
    const auto& bearings = m_index.frameBearings();
    // Walk back from the target until the bearing has passed the point half
    // a turn away: that frame starts the half turn shown before the target.
    // A frame lying exactly half a turn away belongs to it (with whole-degree
    // steps one always does, and a strict test would never find the start).
    double a = bearings[static_cast<std::size_t>(target)];
    double b = a + 180.0;
    if (b > 360.0)
        b -= 360.0;
    for (int n = target; n >= 1; --n) {
        const double d = bearings[static_cast<std::size_t>(n - 1)];
        if (d < b && b <= a)
            return n;
        a = d;
    }
    return -1;
}

int RecordingPlayer::delayForRate(double rate)
{
    const float r = static_cast<float>(rate);
    if (r == 0.25f)
        return 80;
    if (r == 0.5f)
        return 40;
    if (r == 1.0f)
        return 20;
    if (r == 2.0f)
        return 10;
    if (r == 4.0f)
        return 1;
    return -1;
}

double RecordingPlayer::gainFor(int offset, int recordedBrightness)
{
    const int d = offset - recordedBrightness;
    const double step = std::sqrt(2.0);
    double gain = 1.0;
    for (int i = 0; i < d; ++i)
        gain *= step;
    for (int i = 0; i < -d; ++i)
        gain /= step;
    return gain;
}
