// Arbitrary settings records of the head through the conversion into the 24
// values the command object reports, each checked against the record's bytes.
#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <cstring>

#include "ByteOrder.h"
#include "CmdDialog.h"
#include "FuzzSupport.h"
#include "TcpReceiver.h"

namespace {
// Expected values come from here, so it must be filled before rcvHeadInfo() runs check().
QByteArray g_record;   // the record being converted, zero-filled to 100 bytes
// Counts the runs of check(), so that a signal that was never emitted fails the test instead of
// passing unnoticed.
int g_emitted = 0;

const unsigned char* rec() { return reinterpret_cast<const unsigned char*>(g_record.constData()); }
// Read as unsigned: a byte of 0xFF gives 255, not -1.
int u8(int offset) { return rec()[offset]; }
// Compares the bits, because arbitrary bytes can form a NaN, which == would report as unequal to
// itself.
bool sameFloat(float v, int offset)
{
    const float expected = le::read<float>(rec(), offset);
    return std::memcmp(&v, &expected, sizeof v) == 0;
}

void check(int syncMode, int power, float period, float minDis, float maxDis, int sigMode, int tvg, int dataSource,
           int winFunc, uint syncDelay, float speed, float tvgA, float tvgB, float tvgC, float horAngleReso,
           float disReso, int luminance, int startStatus, QString ip, int port, float phaseAngle, int phaseMode,
           int workMode, bool recFlag)
{
    ++g_emitted;
    FUZZ_CHECK(syncMode == u8(2) && power == u8(3));
    FUZZ_CHECK(sameFloat(period, 4) && sameFloat(minDis, 8) && sameFloat(maxDis, 12));
    FUZZ_CHECK(sigMode == u8(16) && tvg == u8(17) && dataSource == u8(18) && winFunc == u8(19));
    FUZZ_CHECK(syncDelay == le::read<std::uint32_t>(rec(), 20));
    FUZZ_CHECK(sameFloat(speed, 24) && sameFloat(tvgA, 28) && sameFloat(tvgB, 32) && sameFloat(tvgC, 36));
    FUZZ_CHECK(sameFloat(horAngleReso, 40) && sameFloat(disReso, 44));
    FUZZ_CHECK(luminance == u8(48) && startStatus == u8(49));
    const QStringList octets = ip.split(QLatin1Char('.'));
    FUZZ_CHECK(octets.size() == 4);
    for (int i = 0; i < 4; ++i)
        FUZZ_CHECK(octets.at(i) == QString::number(u8(50 + i)));
    FUZZ_CHECK(port == le::read<std::int16_t>(rec(), 54));
    FUZZ_CHECK(sameFloat(phaseAngle, 56) && phaseMode == u8(60) && workMode == u8(61));
    FUZZ_CHECK(recFlag);
}

CmdDialog* dialog()
{
    static CmdDialog* d = [] {
        auto* c = new CmdDialog;
        // A direct connection runs check() inside the emit, so g_emitted is up to date when
        // rcvHeadInfo() returns.
        QObject::connect(c, &CmdDialog::sigConfigInfo, c, check, Qt::DirectConnection);
        return c;
    }();
    return d;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initQt();
    // Builds the one dialog now, after Qt is set up; every input then reuses it.
    dialog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    g_record = input.left(int(deviceSettingStatus::kSize));
    // An input of 30 bytes gains 70 zeros; one of 100 or more was cut by left() and gains none.
    g_record.append(QByteArray(int(deviceSettingStatus::kSize) - g_record.size(), '\0'));

    // Takes the raw input, not g_record, so that its own handling of short and long records is
    // tested too.
    const deviceSettingStatus s = deviceSettingStatus::fromBytes(input);
    FUZZ_CHECK(s.toBytes() == g_record);
    const int before = g_emitted;
    dialog()->rcvHeadInfo(s);
    FUZZ_CHECK(g_emitted == before + 1);
    return 0;
}
