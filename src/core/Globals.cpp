/*
 * Defines the shared packet length, starting at the 1016-byte default.
 */
#include "Globals.h"

std::uint16_t g_packetLength = kSonarPacketLength;
