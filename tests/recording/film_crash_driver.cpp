// A recorder and nothing else, for the crash test: records into the file
// named on the command line, in user mode Pro (so with a film), fed with a
// turning head's frames at five a second, until it is killed. Prints
// "filming" once the film has begun.
#include "RecordingFixture.h"

#include "FileSave.h"
#include "FilmRecovery.h"
#include "Globals.h"
#include "InformationCenter.h"
#include "PacketRing.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("nothing"));
    QCoreApplication::setApplicationName(QStringLiteral("film-crash"));
    if (argc < 2)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    g_packetLength = kSonarPacketLength;
    filmrecovery::setJournalEnabled(true);
    auto* ring = new PacketRing(kSonarPacketLength, kRingSlotCount);
    auto* info = new InformationCenter;
    info->setM_userStatus(InformationCenter::UserStatus::Pro);
    auto* saver = new FileSave(ring, info);
    emit info->sigSaveFile(QUrl::fromLocalFile(path).toString());

    fixture::FrameSpec f;
    f.packets = 8;
    f.workCycle = 0.2f;   // one film picture per frame; slow enough for sanitizer builds
    const QString film = recording::mp4NameFor(path);
    bool said = false;
    QRandomGenerator noise(7);
    auto next = std::chrono::steady_clock::now();
    for (std::uint32_t n = 1;; ++n) {
        f.serial = n;
        f.direction = float((n * 3) % 360);
        f.sampleValue = std::uint16_t(10000 + (n * 997) % 40000);
        for (int k = 0; k < f.packets; ++k) {
            // Echoes with speckle, as a head sees them: pictures of a real
            // film's size, not a few bytes of flat colour.
            QByteArray p = fixture::packet(f, k);
            auto* sample = reinterpret_cast<unsigned char*>(p.data()) + 256;
            for (int i = 0; i < 760; i += 2)
                le::write<std::uint16_t>(sample, std::size_t(i), std::uint16_t(noise.generate() % 60000));
            ring->write(p.constData(), kSonarPacketLength);
        }
        if (!said && QFileInfo(film).size() > 0) {
            std::puts("filming");
            std::fflush(stdout);
            said = true;
        }
        next += std::chrono::milliseconds(200);
        std::this_thread::sleep_until(next);
    }
}
