#pragma once
#include <cstdint>

// Length of one sonar data packet and of one recording record. Set once at
// start-up; every buffer of the data path and the recorder is sized from it.
constexpr std::uint16_t kSonarPacketLength = 1016;
extern std::uint16_t g_packetLength;

// Ring geometry used by the application.
constexpr std::uint16_t kRingSlotCount = 5000;
