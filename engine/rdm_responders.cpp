/*
 * Reads RDM devices into TRdmResponder records, checks start addresses and labels before they are
 * sent, finds devices whose DMX slots collide, and shows the responders as a Qt table model.
 * readResponder asks a device for DEVICE_INFO and, only if that decodes, for its labels and
 * personality description. SetResponders and UpdateResponder store rows and recompute rdmConflicts
 * over the whole list, so fConflicts always has one entry per entry of fResponders. data serves
 * the display text, a tool tip built by conflictText for marked rows, and the raw marks under
 * ConflictRole.
 */
#include "engine/rdm_responders.h"

#include "model/dmx_types.h"
#include "transport/rdm_manufacturers.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace {
constexpr int kLastSlot = kDMXSlots;

// The slots a device takes, first and last; nothing for one that takes none or has no start address.
std::optional<std::pair<int, int>> slotRange(const TRdmResponder& responder)
{
    // A start address outside 1..kLastSlot counts as none, so such a device is never marked; a
    // footprint that runs past kLastSlot still yields a range, which rdmConflicts marks as past
    // the end.
    if (!responder.Info || responder.Info->Footprint == 0 || responder.Info->StartAddress < 1 ||
        responder.Info->StartAddress > kLastSlot)
        return std::nullopt;
    const int first = responder.Info->StartAddress;
    // Both ends are inclusive: start 10 with footprint 4 takes slots 10 to 13.
    return std::pair(first, first + responder.Info->Footprint - 1);
}

// A GET that fails or is NACKed gives an empty string, so a device lacking the parameter shows a
// blank cell rather than an error.
QString labelOf(TRdmController& controller, const TRdmUid& uid, std::uint16_t subDevice, std::uint16_t pid)
{
    const TRdmResult result = controller.Get(uid, subDevice, pid);
    return result.Ok() ? rdmText(result.Data) : QString();
}

// Indexed by TColumn, so the order must follow that enum; the array's size is tied to colCount.
const std::array<const char*, TRdmResponderTable::colCount> kHeaders{
    "UID",       "Manufacturer", "Model",         "Label",       "Software",
    "Footprint", "Personality",  "Start Address", "Sub-devices", "Status"};
} // namespace

TRdmResponder readResponder(TRdmController& controller, const TRdmUid& uid, std::uint16_t subDevice)
{
    TRdmResponder responder;
    responder.Uid = uid;
    responder.SubDevice = subDevice;
    const TRdmResult info = controller.Get(uid, subDevice, rdm::kPidDeviceInfo);
    responder.Outcome = info.Outcome;
    // The status comes from DEVICE_INFO alone; the later GETs never change it.
    responder.Status = info.StatusText();
    if (!info.Ok())
        return responder;
    responder.Info = readDeviceInfo(info.Data);
    if (!responder.Info) {
        // An answer that does not decode keeps its Outcome but gets a format-error status, and the
        // row has no Info, so footprint, personality and address cells stay blank.
        responder.Status = nackReasonName(rdm::kNrFormatError);
        return responder;
    }
    responder.ManufacturerLabel = labelOf(controller, uid, subDevice, rdm::kPidManufacturerLabel);
    responder.Model = labelOf(controller, uid, subDevice, rdm::kPidDeviceModelDescription);
    responder.Label = labelOf(controller, uid, subDevice, rdm::kPidDeviceLabel);
    responder.Software = labelOf(controller, uid, subDevice, rdm::kPidSoftwareVersionLabel);
    // PERSONALITY_DESCRIPTION takes the personality number as a one-byte parameter; a failed or
    // undecodable answer leaves the description empty.
    const std::array<std::uint8_t, 1> personality{responder.Info->CurrentPersonality};
    const TRdmResult description = controller.Get(uid, subDevice, rdm::kPidDmxPersonalityDescription, personality);
    if (description.Ok()) {
        if (const auto read = readPersonalityDescription(description.Data))
            responder.PersonalityDescription = read->Description;
    }
    return responder;
}

QString manufacturerText(const TRdmResponder& responder)
{
    const std::uint16_t id = responder.Uid.Manufacturer;
    // A name kept for the id wins over the device's own label; a blank or all-space label falls
    // back to the id alone.
    QString name = manufacturerName(id);
    if (name.isEmpty())
        name = responder.ManufacturerLabel.trimmed();
    return name.isEmpty() ? manufacturerIdText(id)
                          : name + QStringLiteral(" (") + manufacturerIdText(id) + QStringLiteral(")");
}

std::uint16_t lastStartAddress(std::uint16_t footprint)
{
    // kLastSlot - footprint + 1 is computed as int: footprint 4 gives kLastSlot - 3, footprint 0
    // gives kLastSlot + 1 clamped to kLastSlot, and a footprint above kLastSlot clamps to 1.
    return static_cast<std::uint16_t>(std::clamp(kLastSlot - footprint + 1, 1, kLastSlot));
}

QString startAddressProblem(int address, std::uint16_t footprint)
{
    const int last = lastStartAddress(footprint);
    if (address >= 1 && address <= last)
        return {};
    return QStringLiteral("The start address must be 1 to %1 for a footprint of %2 slots.").arg(last).arg(footprint);
}

QString deviceLabelProblem(const QString& label)
{
    // size counts UTF-16 units, which for the plain ASCII accepted below equals bytes.
    if (label.size() > static_cast<qsizetype>(rdm::kMaxLabelSize))
        return QStringLiteral("A device label holds at most 32 characters.");
    const bool plain =
        std::all_of(label.begin(), label.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
    return plain ? QString() : QStringLiteral("A device label holds plain ASCII characters only.");
}

std::vector<std::uint8_t> rdmConflicts(const std::vector<TRdmResponder>& responders)
{
    // Marks are bit flags, so a row can be both overlapping and past the end.
    std::vector<std::uint8_t> conflicts(responders.size(), rcNone);
    for (std::size_t i = 0; i < responders.size(); ++i) {
        const auto range = slotRange(responders[i]);
        if (!range)
            continue;
        if (range->second > kLastSlot)
            conflicts[i] |= rcPastEnd;
        // Each pair is tested once and both rows are marked. Inclusive ranges meet when each
        // starts no later than the other ends: 1..10 and 10..12 overlap on slot 10, 1..10 and
        // 11..20 do not.
        for (std::size_t j = i + 1; j < responders.size(); ++j) {
            const auto other = slotRange(responders[j]);
            if (other && range->first <= other->second && other->first <= range->second) {
                conflicts[i] |= rcOverlap;
                conflicts[j] |= rcOverlap;
            }
        }
    }
    return conflicts;
}

void TRdmResponderTable::SetResponders(std::vector<TRdmResponder> responders)
{
    beginResetModel();
    fResponders = std::move(responders);
    fConflicts = rdmConflicts(fResponders);
    endResetModel();
}

void TRdmResponderTable::UpdateResponder(const TRdmResponder& responder)
{
    const auto found = std::find_if(fResponders.begin(), fResponders.end(), [&](const TRdmResponder& row) {
        return row.Uid == responder.Uid && row.SubDevice == responder.SubDevice;
    });
    if (found == fResponders.end()) {
        const int row = static_cast<int>(fResponders.size());
        beginInsertRows({}, row, row);
        fResponders.push_back(responder);
        // Recomputed before endInsertRows so a view reading the new row finds a conflict entry for
        // it.
        fConflicts = rdmConflicts(fResponders);
        endInsertRows();
    } else {
        *found = responder;
        fConflicts = rdmConflicts(fResponders);
    }
    // One device's new address can make or end a conflict anywhere in the table.
    if (!fResponders.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, colCount - 1));
}

int TRdmResponderTable::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(fResponders.size());
}

int TRdmResponderTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : colCount;
}

QString TRdmResponderTable::text(const TRdmResponder& responder, int column) const
{
    const std::optional<TRdmDeviceInfo>& info = responder.Info;
    switch (column) {
    case colUid:
        // A sub-device shows as the UID followed by " / " and its number.
        return responder.SubDevice == rdm::kRootDevice
                   ? responder.Uid.ToString()
                   : responder.Uid.ToString() + QStringLiteral(" / ") + QString::number(responder.SubDevice);
    case colManufacturer:
        return manufacturerText(responder);
    case colModel:
        return responder.Model;
    case colLabel:
        return responder.Label;
    case colSoftware:
        return responder.Software;
    case colFootprint:
        return info ? QString::number(info->Footprint) : QString();
    case colPersonality:
        if (!info)
            return {};
        // Shown as current/count, then the description if any, for example "2/5" or "2/5 16
        // channel".
        return QStringLiteral("%1/%2").arg(info->CurrentPersonality).arg(info->PersonalityCount) +
               (responder.PersonalityDescription.isEmpty() ? QString()
                                                           : QStringLiteral(" ") + responder.PersonalityDescription);
    case colStartAddress:
        // A device that has no start address shows a blank cell rather than the sentinel value.
        return info && info->StartAddress != rdm::kNoStartAddress ? QString::number(info->StartAddress) : QString();
    case colSubDevices:
        return info ? QString::number(info->SubDeviceCount) : QString();
    case colStatus:
        return responder.Status;
    default:
        return {};
    }
}

QString TRdmResponderTable::conflictText(int row) const
{
    QStringList problems;
    const auto index = static_cast<std::size_t>(row);
    // The other devices are found again with the same inclusive test as rdmConflicts, so the tool
    // tip names every row that caused the mark.
    if (fConflicts[index] & rcOverlap) {
        const auto range = slotRange(fResponders[index]);
        QStringList others;
        for (std::size_t j = 0; j < fResponders.size(); ++j) {
            const auto other = slotRange(fResponders[j]);
            if (j != index && range && other && range->first <= other->second && other->first <= range->second)
                others << text(fResponders[j], colUid);
        }
        problems << QStringLiteral("Overlaps ") + others.join(QStringLiteral(", "));
    }
    if (fConflicts[index] & rcPastEnd)
        problems << QStringLiteral("Runs past slot 512");
    return problems.join(QStringLiteral("; "));
}

QVariant TRdmResponderTable::data(const QModelIndex& index, int role) const
{
    // Rejects indexes beyond the current rows, for example from a view still holding a stale
    // index.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= colCount)
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return text(fResponders[row], index.column());
    case Qt::ToolTipRole:
        // Unmarked rows give no tool tip at all rather than an empty one.
        return fConflicts[row] == rcNone ? QVariant() : QVariant(conflictText(index.row()));
    case ConflictRole:
        return int{fConflicts[row]};
    default:
        return {};
    }
}

QVariant TRdmResponderTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Rows have no header text; only the horizontal display role is answered.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= colCount)
        return {};
    return QString::fromLatin1(kHeaders[static_cast<std::size_t>(section)]);
}
