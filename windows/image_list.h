#pragma once

#include <QIcon>

// The pictures shared by commands and menu items, by their number in the image list.
namespace images {

inline constexpr int kAbout = 1;
inline constexpr int kComponentId = 2;
inline constexpr int kDongle = 3;
inline constexpr int kNetwork = 4;
inline constexpr int kAddress = 5;
inline constexpr int kSettings = 8;
inline constexpr int kRefresh = 9;
inline constexpr int kOutputOff = 11;
inline constexpr int kOutputOn = 12;
inline constexpr int kDelete = 13;
inline constexpr int kSnapshotSave = 14;
inline constexpr int kFaders = 15;
inline constexpr int kWebLink = 17;
inline constexpr int kDataView = 18;
inline constexpr int kLog = 19;
inline constexpr int kMonitor = 20;

// The picture with that number; a null icon for a number with no picture.
QIcon icon(int index);

// The Info button's picture, which has no number in the list.
QIcon infoIcon();

// The picture icons/<name>.svg. Linux draws the SVG itself with Qt's SVG plugin; the Windows build, whose Qt has
// none, carries PNGs rendered from it at build time at the sizes menus and tool bars use, at 100 % and 200 %. One
// per platform.
QIcon picture(const QString& name);

// The sizes in pixels the Windows build renders each picture at: menus' 16 and tool bars' 24, and twice each.
inline constexpr int kPictureSizes[] = {16, 24, 32, 48};

} // namespace images
