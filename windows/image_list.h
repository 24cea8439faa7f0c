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

// The picture with that number; a null icon for a number with no picture.
QIcon icon(int index);

// The Info button's picture, which has no number in the list.
QIcon infoIcon();

} // namespace images
