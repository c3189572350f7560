// Window sizes are given in twips (1/1440 inch); the windows show them at
// 15 twips a pixel (96 pixels an inch).
#pragma once

namespace qb {

inline constexpr int kTwipsPerPixel = 15;

constexpr int TwipsToPixels(int twips) { return twips / kTwipsPerPixel; }

}  // namespace qb
