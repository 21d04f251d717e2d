// Arbitrary reads from the command connection while a version query is open:
// the status receiver's sorting into 5-byte replies, version replies,
// acknowledgements and other replies.
#include <QByteArray>
#include <cstdint>

#include "FuzzSupport.h"
#include "TcpReceiver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One receive takes at most this much.
    if (size > std::size_t(TcpReceiver::kReceiveSize))
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    const int n = static_cast<int>(size);
    const StatusReply r = sortStatusReply(bytes, n);

    if (n < 3) {
        FUZZ_CHECK(r.kind == StatusReply::Ignored && r.acknowledgements == 0);
        return 0;
    }
    // Nothing is lost or invented: the acknowledgements and the rest make up the read.
    FUZZ_CHECK(r.acknowledgements * 3 + r.bytes.size() == n);
    FUZZ_CHECK(r.bytes == QByteArray(bytes + 3 * r.acknowledgements, r.bytes.size()));
    switch (r.kind) {
    case StatusReply::FiveByte:
        FUZZ_CHECK(r.bytes.size() == 5 && !r.isVersion);
        break;
    case StatusReply::Other:
        FUZZ_CHECK(r.bytes.size() >= 3);
        if (r.isVersion) {
            FUZZ_CHECK(static_cast<unsigned char>(r.bytes[0]) == 0x4E && r.bytes[1] == 0);
            FUZZ_CHECK(!r.versionText.contains(QChar(0)));
            FUZZ_CHECK(r.versionText.toUtf8().size() <= 3 * (r.bytes.size() - 2));
        }
        break;
    case StatusReply::Ignored:
        FUZZ_CHECK(r.bytes.size() < 3 && r.acknowledgements > 0);
        break;
    }
    return 0;
}
