#pragma once

#include "engine/rdm_responders.h"
#include "engine/rdm_worker.h"
#include "windows/secondary_window.h"

#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

// Over Art-Net, where RDM may go: the nodes to pick from and the Port-Address the window starts with.
struct TRdmArtnetOffer {
    std::vector<TRdmNodeOffer> Nodes;
    std::uint16_t PortAddress = 0;
};

// What the RDM window needs of the program.
class TRdmWindowHost {
public:
    virtual ~TRdmWindowHost() = default;
    // A worker over the line RDM reaches now (over Art-Net, the node and Port-Address `choice` names), and that
    // line's name for the operator; null, with the reason in words, when there is none.
    virtual std::unique_ptr<TRdmWorker> OpenRdm(const TRdmLineChoice& choice, QString* line, QString* reason) = 0;
    // Nothing unless RDM runs over Art-Net.
    virtual std::optional<TRdmArtnetOffer> RdmArtnet() = 0;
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

    // Whether the window holds a line now.
    bool HasLine() const { return fWorker != nullptr; }
    // Someone else needs the line (output goes on over the dongle RDM runs on): the window lets it go, switching
    // identify off first, and says why. Discover opens it again.
    void ReleaseLine(const QString& why);
    // Output stopped: every device the window set identifying stops.
    void IdentifyAllOff();

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormCreate();
    // Opens the line the host offers, if the window has none; false when there is none to open.
    bool openLine();
    void closeLine();
    // Over Art-Net, fills the node list anew and shows the node and Port-Address fields; hides them otherwise.
    void offerArtnet();
    // The operator picked another node or Port-Address: the line to the old one closes.
    void artnetTargetChanged();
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

    // The operator has set the Port-Address: a new offer does not reset it.
    bool fPortAddressChosen = false;

    QLabel* lbLine = nullptr;
    QLabel* lbOpenNote = nullptr;
    QWidget* pnArtnet = nullptr;
    QComboBox* cbNode = nullptr;
    QSpinBox* edPortAddress = nullptr;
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
