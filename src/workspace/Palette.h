#pragma once

#include <QColor>

namespace horavel {

// The workspace's nine colours, shared by the frame, the header and every pane. Fixed sRGB values, fully opaque.
namespace Palette {

inline constexpr QColor canvas{9, 8, 12};          // window and sidebar; dark text on light fills
inline constexpr QColor panel{21, 16, 29};         // task board columns, report cards
inline constexpr QColor titleColor{251, 249, 255}; // main text, unselected tabs
inline constexpr QColor muted{194, 185, 207};      // subtitles; disabled buttons and idle bars at half opacity
inline constexpr QColor accent{201, 166, 255};     // control tint, selected tab, highlights, active bars
inline constexpr QColor purple{72, 22, 151};       // trailing end of the header gradient
inline constexpr QColor purpleShadow{35, 13, 80};  // middle of the header gradient
inline constexpr QColor playGreen{35, 203, 127};   // start and resume
inline constexpr QColor stopRed{244, 101, 49};     // stop

// A palette colour at the given opacity (0 to 1), for the half-opacity uses above.
inline QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(opacity));
    return colour;
}

} // namespace Palette

} // namespace horavel
