#pragma once

#include "model/dmx_types.h"

#include "windows/secondary_window.h"

#include <QElapsedTimer>
#include <QString>

#include <array>

class QLabel;
class QStatusBar;
class QTableWidget;
class QTimer;
class Tdm;

// A level as the data view shows it: decimal, two upper-case hex digits, or a whole percent.
QString levelText(std::uint8_t level, TDisplayFormat format);

// The data view: the 512 slots of the live frame as 32 rows of 16, with the current cell's channel and
// level in all three forms below. It only reads the frame.
class TfmDataView : public TSecondaryWindow {
    Q_OBJECT

public:
    static constexpr int kColumns = 16;
    static constexpr int kRows = kDMXSlots / kColumns;
    static constexpr int kWidth = 650;
    static constexpr int kMinHeight = 150;

    TfmDataView(Tdm& dm, QWidget* parent = nullptr);

    // Asks for a refresh; requests that come before it runs are merged into one, and a stream of them is
    // drawn at a pace the eye can follow.
    void RequestUpdate();
    // Refreshes the cells whose text changed, then the status bar.
    void UpdateGrid();
    // Shows the current cell's channel and level.
    void UpdateStatusBar();
    // The height the whole grid needs; a window given no usable height gets this one.
    int FullHeight() const;

protected:
    void FormShow() override;
    void FitOnScreen() override;

private:
    void FormCreate();

    Tdm& dm;
    QTableWidget* grUniverseData = nullptr;
    QStatusBar* fStatusBar = nullptr;
    std::array<QLabel*, 5> fStatusPanels{};
    // What each cell shows now, so that a refresh rewrites only what changed.
    std::array<int, kDMXSlots> fShownLevels{};
    TDisplayFormat fShownFormat = TDisplayFormat::dfDecimal;
    // Merges refresh requests: at most one waits.
    QTimer* fRefreshTimer = nullptr;
    QElapsedTimer fLastRefresh;
};
