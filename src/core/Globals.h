#pragma once
#include <cstdint>

// Length of one sonar data packet and of one recording record. Set once at
// start-up; every buffer of the data path and the recorder is sized from it.
constexpr std::uint16_t kSonarPacketLength = 1016;
extern std::uint16_t g_packetLength;

// Ring geometry used by the application: 16.5 MB, 0.68 s of the head's
// fastest stream (24,000 packets a second). A reader must get a core back
// within that; on a PC kept busy by other programs, pauses of a quarter of a
// second were seen, and drawing the first picture after a new sector takes
// about as long there.
constexpr std::uint16_t kRingSlotCount = 16384;
