// Arbitrary files opened as recordings: the header-only scan that indexes a
// recording for playback and for the recording tools.
#include <QString>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#include "FuzzSupport.h"
#include "RecordingIndex.h"

namespace {
// One in-memory file for the whole run, rewritten for every input.
int memoryFile()
{
    static const int fd = memfd_create("sonar-fuzz-recording", 0);
    return fd;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initQt();
    if (memoryFile() < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int fd = memoryFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    static const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);

    recording::RecordingIndex index;
    QString error;
    FUZZ_CHECK(index.build(path, &error));

    const recording::RecordingSummary& s = index.summary();
    const std::int64_t records = static_cast<std::int64_t>(size) / recording::kRecordSize;
    FUZZ_CHECK(s.fileSize == static_cast<std::int64_t>(size));
    FUZZ_CHECK(s.records == records);
    FUZZ_CHECK(s.trailingBytes == static_cast<std::int64_t>(size) % recording::kRecordSize);
    FUZZ_CHECK(s.frames == index.frameCount());
    FUZZ_CHECK(index.frameBearings().size() == index.frameOffsets().size());
    FUZZ_CHECK(s.incompleteFrames <= s.frames && s.validRecords + s.invalidRecords == s.records);
    FUZZ_CHECK((s.invalidRecords == 0) == (s.firstInvalidOffset < 0));
    FUZZ_CHECK(s.timeGapCount >= std::int64_t(s.timeGaps.size()));
    FUZZ_CHECK(s.sectorFrames + s.fullCircleFrames == s.frames);
    FUZZ_CHECK(s.deviceName.size() <= 15);

    // Frames start at record boundaries, in file order, the first at 0.
    std::int64_t previous = -1;
    for (std::int64_t offset : index.frameOffsets()) {
        FUZZ_CHECK(offset % recording::kRecordSize == 0 && offset > previous && offset < s.fileSize);
        previous = offset;
    }
    // Only valid records start frames: the first at the first valid record.
    FUZZ_CHECK((s.validRecords > 0) == (s.frames > 0));
    if (s.frames > 0) {
        const std::int64_t first = index.frameOffsets().front();
        FUZZ_CHECK(first == 0 || s.firstInvalidOffset == 0);
        FUZZ_CHECK(index.frameAt(first) == 0 && index.frameAt(first - 1) == -1);
        FUZZ_CHECK(index.frameAt(s.fileSize) == index.frameCount() - 1);
    }
    FUZZ_CHECK(index.frameAt(-1) == -1);
    return 0;
}
