#pragma once

#include "engine/e131_monitor.h"
#include "engine/monitor_conflicts.h"
#include "model/universe_ranges.h"

#include "windows/secondary_window.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTableWidget;

// What the monitor window needs from the program, without knowing its main window.
class TMonitorHost {
public:
    virtual ~TMonitorHost() = default;
    // Where to listen: the E1.31 port and adapter, our own component identifier, and the universes watched until
    // the operator chooses others (those we send).
    virtual TE131MonitorConfig MonitorConfig() const = 0;
    // What we send now; nothing while output is off.
    virtual TOwnOutput OwnOutput() const = 0;
};

// The monitor: every E1.31 source on the watched universes, the levels a receiver would show for one of them, and
// the conflicts our output meets. It listens only while shown, and redraws at most as often as the monitor hands
// out snapshots (ten times a second).
class TfmMonitor : public TSecondaryWindow, private TMonitorEvents {
    Q_OBJECT

public:
    static constexpr int kColumns = 16;
    static constexpr int kRows = kDMXSlots / kColumns;
    // Less than this is no size the window was ever left at: a hand-edited or damaged settings file.
    static constexpr int kMinWidth = 320;
    static constexpr int kMinHeight = 240;

    explicit TfmMonitor(TMonitorHost& host, QWidget* parent = nullptr);
    ~TfmMonitor() override;

    const TE131Monitor& Monitor() const { return fMonitor; }
    // Draws the latest snapshot.
    void Refresh();

    // What the operator chose, kept from one run to the next. The universes listened to: empty until the operator
    // types some, and then those the tester sends are taken afresh at every show.
    std::vector<std::uint16_t> ChosenUniverses() const;
    void SetChosenUniverses(std::vector<std::uint16_t> universes);
    // The universe whose merged levels show, as long as it is listened to; 0 for the first.
    std::uint16_t MergedUniverse() const { return fMergedUniverse; }
    void SetMergedUniverse(std::uint16_t universe);

protected:
    void FormShow() override;

private:
    void OnMonitorSnapshot() override;
    void startListening();
    void stopListening();
    void applyUniverses();
    void fillSources(const TMonitorSnapshot& snapshot);
    void fillMerge(const TMonitorSnapshot& snapshot);
    void fillConflicts(const TMonitorSnapshot& snapshot);

    TMonitorHost& fHost;
    TE131Monitor fMonitor;
    QMetaObject::Connection fHideConnection;
    std::vector<std::uint16_t> fUniverses;
    // fUniverses were typed by the operator, rather than taken from what the tester sends.
    bool fUniversesChosen = false;
    std::uint16_t fMergedUniverse = 0;
    // A redraw is on its way to the UI thread; later snapshots wait for it.
    std::atomic<bool> fRefreshPending{false};

    QLineEdit* edUniverses = nullptr;
    QLabel* lbListening = nullptr;
    QTableWidget* tbSources = nullptr;
    QComboBox* cbMergeUniverse = nullptr;
    QTableWidget* grMerged = nullptr;
    QListWidget* lbConflicts = nullptr;
    QLabel* lbCounters = nullptr;
};
