// Arbitrary command texts into the encoder that turns them into the command
// frame sent to the head.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "CommandProtocol.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray frame = cmdproto::encodeCommandText(text);

    // "CMD" and one byte per piece, empty pieces included.
    const QStringList pieces = text.split(QStringLiteral("接"));
    FUZZ_CHECK(frame.startsWith("CMD"));
    FUZZ_CHECK(frame.size() == 3 + pieces.size());

    // A plain two-digit piece is that byte, whatever surrounds it.
    for (int i = 0; i < pieces.size(); ++i) {
        const QString& p = pieces.at(i);
        if (p.size() == 4 && p.startsWith(QLatin1String("0x"))) {
            bool ok = false;
            const uint v = p.mid(2).toUInt(&ok, 16);
            if (ok && p.at(2).isLetterOrNumber() && p.at(3).isLetterOrNumber())
                FUZZ_CHECK(static_cast<unsigned char>(frame[3 + i]) == v);
        }
    }
    return 0;
}
