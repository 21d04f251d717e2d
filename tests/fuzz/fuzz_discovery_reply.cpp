// Arbitrary datagrams on the discovery socket: the reply judge, the record
// reader and the model's take-over of a chosen head's record.
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "DiscoveryReply.h"
#include "FuzzSupport.h"
#include "InformationCenter.h"
#include "ModelCodes.h"

namespace {
InformationCenter* model()
{
    static InformationCenter* m = new InformationCenter;
    return m;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initQt();
    model();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The worker reads at most this much of a datagram; a longer one is dropped.
    if (size > kDiscoveryReadSize)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    if (!isDiscoveryReply(bytes, size))
        return 0;
    FUZZ_CHECK(size >= 1);

    const DiscoveryReply record = DiscoveryReply::fromDatagram(bytes, size);
    const QString listed = record.name();
    FUZZ_CHECK(listed.size() <= int(DiscoveryReply::kNameSize));
    FUZZ_CHECK(!listed.contains(QChar(0)));
    nameHasAcceptedModelCode(listed);

    InformationCenter* m = model();
    m->updateFromDiscoveryReply(record);
    // The model shows at most the 15 name bytes (each invalid byte one
    // replacement character) and no terminator.
    FUZZ_CHECK(m->deviceName().size() <= int(DiscoveryReply::kNameSize));
    FUZZ_CHECK(!m->deviceName().contains(QChar(0)));

    // Offered work modes: numbers below the record's count, each flagged
    // (or all of them when no flag is set), never more than the count.
    const int count = record.workModeCount();
    const QStringList offered = m->supportWorkModel();
    if (count > 0) {
        FUZZ_CHECK(offered.size() <= count);
        FUZZ_CHECK(int(m->workModeNum()) == offered.size());
        for (const QString& mode : offered) {
            bool ok = false;
            const int k = mode.toInt(&ok);
            FUZZ_CHECK(ok && k >= 0 && k < count);
        }
    } else {
        FUZZ_CHECK(m->workModeNum() == 0);
    }

    // Work-mode ranges are read from the kept copy for every mode index the
    // UI can ask for, inside the record or not.
    for (int k = -1; k <= DiscoveryReply::kMaxModes; ++k)
        m->f_updateMaxRange(k);
    const float first = record.maxRange(0);
    if (std::isfinite(first))
        m->f_updateMaxRange(0);
    return 0;
}
