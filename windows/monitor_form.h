#pragma once

#include "engine/e131_monitor.h"
#include "engine/monitor_conflicts.h"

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

// Universes as the operator types them: numbers and ranges ("1-4, 7 9"), each 1..63999, at most
// TE131Monitor::kMaxWatched of them. Returns false, leaving `universes` alone, for anything else.
bool parseUniverseText(const QString& text, std::vector<std::uint16_t>* universes);
// The other way round, ranges joined: "1-4, 7, 9".
QString universeText(const std::vector<std::uint16_t>& universes);

// The monitor: every E1.31 source on the watched universes, the levels a receiver would show for one of them, and
// the conflicts our output meets. It listens only while shown, and redraws at most as often as the monitor hands
// out snapshots (ten times a second).
class TfmMonitor : public TSecondaryWindow, private TMonitorEvents {
    Q_OBJECT

public:
    static constexpr int kColumns = 16;
    static constexpr int kRows = kDMXSlots / kColumns;

    explicit TfmMonitor(TMonitorHost& host, QWidget* parent = nullptr);
    ~TfmMonitor() override;

    const TE131Monitor& Monitor() const { return fMonitor; }
    // Draws the latest snapshot.
    void Refresh();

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
