#pragma once

#include "transport/rdm_controller.h"
#include "transport/rdm_packets.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// A device found on the line, as far as it answered.
struct TRdmResponder {
    TRdmUid Uid;
    std::uint16_t SubDevice = rdm::kRootDevice;
    // Nothing until DEVICE_INFO was answered.
    std::optional<TRdmDeviceInfo> Info;
    QString ManufacturerLabel;
    QString Model;
    QString Label;
    QString Software;
    QString PersonalityDescription;
    // How the last request to it ended: "answered", a NACK reason, "timeout".
    TRdmOutcome Outcome = TRdmOutcome::roTimeout;
    QString Status;
};

// Reads what the table shows of one device: DEVICE_INFO first (its outcome is the row's status), then the labels
// and the current personality's description, each of which a device may lack.
TRdmResponder readResponder(TRdmController& controller, const TRdmUid& uid, std::uint16_t subDevice = rdm::kRootDevice);

// The maker for the operator: a name kept here or the device's own label, with the ESTA id ("ETC (0x6574)"), or
// the id alone.
QString manufacturerText(const TRdmResponder& responder);

// The highest start address a device with `footprint` slots can take; 512 for one that takes none.
std::uint16_t lastStartAddress(std::uint16_t footprint);
// Empty when `address` fits the device, else why not, before anything is sent.
QString startAddressProblem(int address, std::uint16_t footprint);
// Empty when `label` can be sent as it is, else why not.
QString deviceLabelProblem(const QString& label);

// Why a row of the table is marked.
enum TRdmConflict : std::uint8_t {
    rcNone = 0,
    // Its slots overlap another device's.
    rcOverlap = 1,
    // Its slots run past slot 512.
    rcPastEnd = 2,
};
// One set of marks per row: only devices with a footprint and a start address take part.
std::vector<std::uint8_t> rdmConflicts(const std::vector<TRdmResponder>& responders);

// The responders as a table: one row a device (or sub-device), the columns a technician reads on site.
class TRdmResponderTable final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn : int {
        colUid,
        colManufacturer,
        colModel,
        colLabel,
        colSoftware,
        colFootprint,
        colPersonality,
        colStartAddress,
        colSubDevices,
        colStatus,
        colCount,
    };
    // The row's TRdmConflict marks, for a view to show; the tool tip says them in words.
    static constexpr int ConflictRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    void SetResponders(std::vector<TRdmResponder> responders);
    // Replaces the row of the same device and sub-device, or adds one.
    void UpdateResponder(const TRdmResponder& responder);
    const std::vector<TRdmResponder>& Responders() const { return fResponders; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString text(const TRdmResponder& responder, int column) const;
    QString conflictText(int row) const;

    std::vector<TRdmResponder> fResponders;
    std::vector<std::uint8_t> fConflicts;
};
