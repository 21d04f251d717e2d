#pragma once
// The six 1024-step colour tables of the sonar picture, indexed by
// InformationCenter.switchColor and by the display level 0..1023.
// Free of Qt: a colour is 0xAARRGGBB, the same type and layout as QRgb.

namespace SonarPalettes {

using Rgb = unsigned int;

constexpr int kCount = 6;
constexpr int kLevels = 1024;

// Table for a palette index, or nullptr outside 0..5. Built once, on first use
// (thread-safe), and kept for the rest of the run.
const Rgb* table(int index);

// Colour of one level; black (opaque) for an unknown palette.
Rgb colour(int index, int level);

} // namespace SonarPalettes
