#pragma once

#include "engine/rdm_responders.h"
#include "engine/rdm_worker.h"
#include "windows/secondary_window.h"

#include <QString>

#include <memory>
#include <set>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

// What the RDM window needs of the program.
class TRdmWindowHost {
public:
    virtual ~TRdmWindowHost() = default;
    // A worker over the line RDM reaches now, and that line's name for the operator; null, with the reason in
    // words, when there is none.
    virtual std::unique_ptr<TRdmWorker> OpenRdm(QString* line, QString* reason) = 0;
    // The window is done with the line.
    virtual void RdmClosed() = 0;
    // One log entry per SET, title "RDM": the device, the parameter and how it ended.
    virtual void LogRdm(const QString& description, bool failed) = 0;
};

// The RDM window: finds the devices on the line, shows them in a table that marks conflicting footprints, and
// sets a device's start address and label and switches its identify on and off. Every request runs on the
// worker; the window only queues commands and shows results.
class TfmRdm final : public TSecondaryWindow {
    Q_OBJECT

public:
    explicit TfmRdm(TRdmWindowHost& host, QWidget* parent = nullptr);
    ~TfmRdm() override;

    const TRdmResponderTable& Table() const { return *fTable; }

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormCreate();
    void closeLine();
    // The row selected, if any.
    const TRdmResponder* selected() const;
    void selectionChanged();
    void updateControls();
    void showStatus(const QString& text);

    void btDiscoverClick();
    void btRefreshClick();
    void btSetAddressClick();
    void btSetLabelClick();
    void btIdentifyToggled(bool on);
    void responderRead(const TRdmResponder& responder);
    void discoveryFinished(int found, bool complete);
    void setFinished(const TRdmSetReport& report);

    TRdmWindowHost& fHost;
    std::unique_ptr<TRdmWorker> fWorker;
    TRdmResponderTable* fTable = nullptr;
    // Devices the window switched identify on for.
    std::set<TRdmUid> fIdentifying;
    bool fBusy = false;

    QLabel* lbLine = nullptr;
    QPushButton* btDiscover = nullptr;
    QPushButton* btRefresh = nullptr;
    QTableView* tvResponders = nullptr;
    QGroupBox* gbResponder = nullptr;
    QSpinBox* edStartAddress = nullptr;
    QPushButton* btSetAddress = nullptr;
    QLineEdit* edDeviceLabel = nullptr;
    QPushButton* btSetLabel = nullptr;
    QCheckBox* cbIdentify = nullptr;
    QLabel* lbStatus = nullptr;
};
