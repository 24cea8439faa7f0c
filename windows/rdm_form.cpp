/*
 * The RDM window. Its line is a worker that the host opens in openLine, when the window is shown
 * or Discover is pressed. closeLine drops it when the program hides the window, when the host
 * releases it, when the Art-Net target changes, or on destruction. Requests go to the worker from
 * the buttons and fields; answers come back as its signals, update the responder table, and land
 * in the status line and the host's log. The table reaches the view through a proxy that colours
 * conflicting rows. updateControls derives every enabled state from the line, fBusy and the
 * selected row, and runs after each change.
 */
#include "windows/rdm_form.h"

#include "model/dmx_types.h"
#include "model/protocol_limits.h"
#include "transport/dongle_output.h"
#include "windows/scroller.h"

#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kWidth = 900;
constexpr int kHeight = 460;
// A pale red behind a row whose footprint conflicts, readable with the text colour of light and dark themes.
const QColor kConflictColour(255, 200, 200);

// Shows the table's conflict marks as a background the eye finds at once; the tool tip says them in words.
class TConflictColours final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        // ConflictRole is read from the table through the proxy; a non-zero value marks the row.
        // The foreground is forced to black along with the pale background, so a dark theme's
        // light text does not sit on it.
        if (role == Qt::BackgroundRole && QIdentityProxyModel::data(index, TRdmResponderTable::ConflictRole).toInt())
            return QBrush(kConflictColour);
        if (role == Qt::ForegroundRole && QIdentityProxyModel::data(index, TRdmResponderTable::ConflictRole).toInt())
            return QBrush(Qt::black);
        return QIdentityProxyModel::data(index, role);
    }
};

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Device labels and line names come from outside: never read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

TfmRdm::TfmRdm(TRdmWindowHost& host, QWidget* parent)
    : TSecondaryWindow(parent, Qt::Window)
    , fHost(host)
{
    setObjectName(QStringLiteral("fmRdm"));
    setWindowTitle(QStringLiteral("RDM"));
    // Only the controls are built here; no line is opened until the window is shown.
    FormCreate();
}

TfmRdm::~TfmRdm()
{
    // Dropping the worker switches identify off and tells the host that the line is closed.
    closeLine();
}

void TfmRdm::FormCreate()
{
    fTable = new TRdmResponderTable(this);
    lbLine = plainLabel(QString(), this);
    lbLine->setObjectName(QStringLiteral("lbLine"));
    lbLine->setWordWrap(true);
    // The note is hidden whenever offerArtnet finds an Art-Net offer.
    lbOpenNote = plainLabel(kNoRdmOnOpenDongle, this);
    btDiscover = new QPushButton(QStringLiteral("&Discover"), this);
    btDiscover->setObjectName(QStringLiteral("btDiscover"));
    btRefresh = new QPushButton(QStringLiteral("&Refresh"), this);
    btRefresh->setObjectName(QStringLiteral("btRefresh"));

    pnArtnet = new QWidget(this);
    pnArtnet->setObjectName(QStringLiteral("pnArtnet"));
    cbNode = new QComboBox(pnArtnet);
    cbNode->setObjectName(QStringLiteral("cbNode"));
    cbNode->setAccessibleName(QStringLiteral("Node"));
    auto* lbNode = new QLabel(QStringLiteral("&Node"), pnArtnet);
    lbNode->setBuddy(cbNode);
    edPortAddress = new QSpinBox(pnArtnet);
    edPortAddress->setObjectName(QStringLiteral("edPortAddress"));
    edPortAddress->setAccessibleName(QStringLiteral("Port-Address"));
    edPortAddress->setRange(0, artnet::kMaxPortAddress);
    auto* lbPortAddress = new QLabel(QStringLiteral("P&ort-Address"), pnArtnet);
    lbPortAddress->setBuddy(edPortAddress);
    auto* artnetRow = new QHBoxLayout(pnArtnet);
    artnetRow->setContentsMargins(0, 0, 0, 0);
    artnetRow->addWidget(lbNode);
    artnetRow->addWidget(cbNode, 1);
    artnetRow->addWidget(lbPortAddress);
    artnetRow->addWidget(edPortAddress);
    // Shown by offerArtnet only when the host offers RDM over Art-Net.
    pnArtnet->hide();

    tvResponders = new QTableView(this);
    tvResponders->setObjectName(QStringLiteral("tvResponders"));
    tvResponders->setAccessibleName(QStringLiteral("Responders"));
    // An identity proxy keeps the view's row numbers equal to the table's, which selected() relies
    // on.
    auto* colours = new TConflictColours(this);
    colours->setSourceModel(fTable);
    tvResponders->setModel(colours);
    tvResponders->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvResponders->setSelectionMode(QAbstractItemView::SingleSelection);
    tvResponders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvResponders->verticalHeader()->hide();
    tvResponders->horizontalHeader()->setStretchLastSection(true);
    tvResponders->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    gbResponder = new QGroupBox(QStringLiteral("Selected responder"), this);
    gbResponder->setObjectName(QStringLiteral("gbResponder"));
    edStartAddress = new QSpinBox(gbResponder);
    edStartAddress->setObjectName(QStringLiteral("edStartAddress"));
    edStartAddress->setAccessibleName(QStringLiteral("Start Address"));
    // The upper bound is narrowed to the selected device's footprint in selectionChanged.
    edStartAddress->setRange(1, kDMXSlots);
    auto* lbStartAddress = new QLabel(QStringLiteral("Start &Address"), gbResponder);
    lbStartAddress->setBuddy(edStartAddress);
    btSetAddress = new QPushButton(QStringLiteral("Set A&ddress"), gbResponder);
    btSetAddress->setObjectName(QStringLiteral("btSetAddress"));
    edDeviceLabel = new QLineEdit(gbResponder);
    edDeviceLabel->setObjectName(QStringLiteral("edDeviceLabel"));
    edDeviceLabel->setAccessibleName(QStringLiteral("Device Label"));
    // The field stops at kMaxLabelSize characters; deviceLabelProblem judges the text before it is
    // sent.
    edDeviceLabel->setMaxLength(static_cast<int>(rdm::kMaxLabelSize));
    auto* lbDeviceLabel = new QLabel(QStringLiteral("Device &Label"), gbResponder);
    lbDeviceLabel->setBuddy(edDeviceLabel);
    btSetLabel = new QPushButton(QStringLiteral("Set La&bel"), gbResponder);
    btSetLabel->setObjectName(QStringLiteral("btSetLabel"));
    cbIdentify = new QCheckBox(QStringLiteral("&Identify"), gbResponder);
    cbIdentify->setObjectName(QStringLiteral("cbIdentify"));

    auto* responder = new QGridLayout(gbResponder);
    responder->addWidget(lbStartAddress, 0, 0);
    responder->addWidget(edStartAddress, 0, 1);
    responder->addWidget(btSetAddress, 0, 2);
    responder->addWidget(lbDeviceLabel, 1, 0);
    responder->addWidget(edDeviceLabel, 1, 1);
    responder->addWidget(btSetLabel, 1, 2);
    responder->addWidget(cbIdentify, 0, 3);
    responder->setColumnStretch(1, 1);

    lbStatus = plainLabel(QString(), this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lbLine, 1);
    buttons->addWidget(btDiscover);
    buttons->addWidget(btRefresh);
    // Everything scrolls on a screen too small for even the least the table and the fields need.
    auto* layout = new QVBoxLayout(TScroller::fill(*this, QStringLiteral("RdmScroller"))->widget());
    layout->addLayout(buttons);
    layout->addWidget(pnArtnet);
    layout->addWidget(lbOpenNote);
    layout->addWidget(tvResponders, 1);
    layout->addWidget(gbResponder);
    layout->addWidget(lbStatus);
    resize(kWidth, kHeight);

    // activated comes only from the operator's choice; offerArtnet's rebuilds are also silenced.
    connect(cbNode, &QComboBox::activated, this, &TfmRdm::artnetTargetChanged);
    connect(edPortAddress, &QSpinBox::valueChanged, this, [this] {
        // From the operator's first change on, offerArtnet no longer overwrites the Port-Address;
        // its own setValue is silenced and does not count.
        fPortAddressChosen = true;
        artnetTargetChanged();
    });
    connect(btDiscover, &QPushButton::clicked, this, &TfmRdm::btDiscoverClick);
    connect(btRefresh, &QPushButton::clicked, this, &TfmRdm::btRefreshClick);
    connect(btSetAddress, &QPushButton::clicked, this, &TfmRdm::btSetAddressClick);
    connect(edStartAddress, &QSpinBox::editingFinished, this, [this] {
        // editingFinished also comes when the box loses the focus; then hasFocus is false, so only
        // Enter sends the address, not tabbing or clicking away.
        if (edStartAddress->hasFocus())
            btSetAddressClick();
    });
    connect(btSetLabel, &QPushButton::clicked, this, &TfmRdm::btSetLabelClick);
    connect(edDeviceLabel, &QLineEdit::returnPressed, this, &TfmRdm::btSetLabelClick);
    // toggled comes from setChecked too. Every programmatic change is made under a QSignalBlocker,
    // so only the operator's clicks send requests.
    connect(cbIdentify, &QCheckBox::toggled, this, &TfmRdm::btIdentifyToggled);
    connect(tvResponders->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfmRdm::selectionChanged);
    updateControls();
}

void TfmRdm::FormShow()
{
    openLine();
}

bool TfmRdm::openLine()
{
    // An open line is kept as it is, and the node list is not offered afresh.
    if (fWorker)
        return true;
    // Runs first, so the choice below reads the refreshed node list and Port-Address.
    offerArtnet();
    QString line;
    QString reason;
    // With no node in the list, 0 is passed as the node's address.
    const TRdmLineChoice choice{cbNode->currentIndex() >= 0 ? cbNode->currentData().toUInt() : 0u,
                                static_cast<std::uint16_t>(edPortAddress->value())};
    fWorker = fHost.OpenRdm(choice, &line, &reason);
    if (fWorker) {
        lbLine->setText(QStringLiteral("Line: ") + line);
        connect(fWorker.get(), &TRdmWorker::ResponderRead, this, &TfmRdm::responderRead);
        connect(fWorker.get(), &TRdmWorker::DiscoveryFinished, this, &TfmRdm::discoveryFinished);
        connect(fWorker.get(), &TRdmWorker::SetFinished, this, &TfmRdm::setFinished);
    } else {
        // On failure the host's reason takes the line's place, and Discover stays enabled to try
        // again.
        lbLine->setText(reason);
    }
    updateControls();
    return fWorker != nullptr;
}

void TfmRdm::offerArtnet()
{
    const std::optional<TRdmArtnetOffer> offer = fHost.RdmArtnet();
    pnArtnet->setVisible(offer.has_value());
    // The dongles' note is of no use where RDM goes over the network.
    lbOpenNote->setVisible(!offer.has_value());
    if (!offer)
        return;
    // The chosen node is found again by its address after the rebuild; when it is gone, the combo
    // box is left on its first entry.
    const QVariant kept = cbNode->currentData();
    const QSignalBlocker quietNodes(cbNode);
    cbNode->clear();
    for (const TRdmNodeOffer& node : offer->Nodes)
        cbNode->addItem(node.Text, QVariant::fromValue(node.Address));
    if (const int again = cbNode->findData(kept); again >= 0)
        cbNode->setCurrentIndex(again);
    // The Port-Address follows the host's offer until the operator changes it.
    if (!fPortAddressChosen) {
        const QSignalBlocker quietAddress(edPortAddress);
        edPortAddress->setValue(offer->PortAddress);
    }
}

void TfmRdm::artnetTargetChanged()
{
    // With no line open, the new target simply waits for the next open.
    if (!fWorker)
        return;
    closeLine();
    lbLine->setText(QStringLiteral("Press Discover for RDM through the node and Port-Address chosen."));
}

void TfmRdm::ReleaseLine(const QString& why)
{
    if (!fWorker)
        return;
    closeLine();
    lbLine->setText(why);
}

void TfmRdm::IdentifyAllOff()
{
    // Nothing to switch off, so no request is sent.
    if (!fWorker || fIdentifying.empty())
        return;
    fWorker->IdentifyAllOff();
    fIdentifying.clear();
    const QSignalBlocker quiet(cbIdentify);
    // Unticked under the blocker, so no second request goes out for the selected device.
    cbIdentify->setChecked(false);
}

void TfmRdm::hideEvent(QHideEvent* event)
{
    TSecondaryWindow::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimizing, and keeps the line; one
    // made by the program or by closing drops it.
    if (!event->spontaneous())
        closeLine();
}

void TfmRdm::closeLine()
{
    if (!fWorker)
        return;
    // Its end switches identify off on every device it switched on.
    fWorker.reset();
    fIdentifying.clear();
    // What the table shows belongs to that line; the next may reach other devices.
    fTable->SetResponders({});
    // A discovery under way ends with its worker; without this, Discover would stay disabled.
    fBusy = false;
    // The host learns of it only after the worker is gone.
    fHost.RdmClosed();
    updateControls();
}

const TRdmResponder* TfmRdm::selected() const
{
    const QModelIndexList rows = tvResponders->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    const auto row = static_cast<std::size_t>(rows.front().row());
    // Also bounded against the table, so a selection that outlived a shorter list yields nothing.
    return row < fTable->Responders().size() ? &fTable->Responders()[row] : nullptr;
}

void TfmRdm::selectionChanged()
{
    if (const TRdmResponder* responder = selected()) {
        // A responder without Info has not answered; it counts as having no footprint and no start
        // address, and the box shows 1.
        const std::uint16_t footprint = responder->Info ? responder->Info->Footprint : 0;
        const bool placed = responder->Info && responder->Info->StartAddress != rdm::kNoStartAddress;
        // The box stops at the last address that fits, but still shows where a device that runs past 512 sits;
        // sending that address again is refused with the reason.
        const int current = placed ? std::min<int>(responder->Info->StartAddress, kDMXSlots) : 1;
        // The maximum is at least the current address, so setValue below is never clipped.
        edStartAddress->setMaximum(std::max<int>(lastStartAddress(footprint), current));
        edStartAddress->setValue(current);
        edDeviceLabel->setText(responder->Label);
        const QSignalBlocker quiet(cbIdentify);
        // Ticked only when this window switched identify on for that UID.
        cbIdentify->setChecked(fIdentifying.contains(responder->Uid));
    }
    updateControls();
}

void TfmRdm::updateControls()
{
    const bool open = fWorker != nullptr;
    // Without a line, Discover tries to open one again: the connection or the dongle may have changed.
    btDiscover->setEnabled(!fBusy);
    const TRdmResponder* responder = selected();
    // Refresh needs a line, no request in progress and a selected row.
    btRefresh->setEnabled(open && !fBusy && responder);
    const bool answered = responder && responder->Info.has_value();
    gbResponder->setEnabled(open && answered);
    // A device that takes no slots has no start address to set.
    const bool addressable = answered && responder->Info->Footprint > 0;
    edStartAddress->setEnabled(addressable);
    btSetAddress->setEnabled(addressable);
    // Identify is offered for the root device only; fIdentifying is kept by UID alone.
    cbIdentify->setEnabled(answered && responder->SubDevice == rdm::kRootDevice);
}

void TfmRdm::showStatus(const QString& text)
{
    lbStatus->setText(text);
}

void TfmRdm::btDiscoverClick()
{
    // A failed open has already put its reason on the line label.
    if (!openLine())
        return;
    fBusy = true;
    // Emptied first, so responders fill the table as they are found.
    fTable->SetResponders({});
    showStatus(QStringLiteral("Discovering…"));
    fWorker->Discover();
    updateControls();
}

void TfmRdm::btRefreshClick()
{
    if (const TRdmResponder* responder = selected(); responder && fWorker)
        fWorker->Refresh(responder->Uid, responder->SubDevice);
}

void TfmRdm::btSetAddressClick()
{
    const TRdmResponder* responder = selected();
    if (!responder || !responder->Info || !fWorker)
        return;
    const int address = edStartAddress->value();
    const QString problem = startAddressProblem(address, responder->Info->Footprint);
    if (!problem.isEmpty()) {
        showStatus(problem);
        return;
    }
    // Checked after the problem test, so a device running past the last slot is told why. An
    // unchanged address that fits sends nothing.
    if (address == responder->Info->StartAddress)
        return;
    // The outcome comes back through setFinished.
    fWorker->SetStartAddress(responder->Uid, responder->SubDevice, static_cast<std::uint16_t>(address));
}

void TfmRdm::btSetLabelClick()
{
    const TRdmResponder* responder = selected();
    if (!responder || !fWorker)
        return;
    const QString label = edDeviceLabel->text();
    const QString problem = deviceLabelProblem(label);
    if (!problem.isEmpty()) {
        showStatus(problem);
        return;
    }
    fWorker->SetDeviceLabel(responder->Uid, responder->SubDevice, label);
}

void TfmRdm::btIdentifyToggled(bool on)
{
    const TRdmResponder* responder = selected();
    if (!responder || !fWorker)
        return;
    // The set is updated before the request, so IdentifyAllOff and selectionChanged know what is
    // on.
    if (on)
        fIdentifying.insert(responder->Uid);
    else
        fIdentifying.erase(responder->Uid);
    fWorker->SetIdentify(responder->Uid, on);
}

void TfmRdm::responderRead(const TRdmResponder& responder)
{
    // The row stays selected while it is replaced.
    const TRdmResponder* current = selected();
    const std::optional<TRdmUid> keep = current ? std::optional(current->Uid) : std::nullopt;
    fTable->UpdateResponder(responder);
    // The first responder found is selected at once. When the selected row is the one replaced,
    // selectionChanged is called directly to reload its fields from the new data.
    if (!current && fTable->rowCount() == 1)
        tvResponders->selectRow(0);
    else if (keep && *keep == responder.Uid)
        selectionChanged();
    updateControls();
}

void TfmRdm::discoveryFinished(int found, bool complete)
{
    fBusy = false;
    // complete is false when the line failed during discovery; the count found so far still shows.
    showStatus(QStringLiteral("%1 responder(s) found").arg(found) +
               (complete ? QString() : QStringLiteral("; the line failed before discovery ended")));
    updateControls();
}

void TfmRdm::setFinished(const TRdmSetReport& report)
{
    // The sub-device number is added only for a sub-device, not for the root.
    const QString device = report.SubDevice == rdm::kRootDevice
                               ? report.Uid.ToString()
                               : report.Uid.ToString() + QStringLiteral(" / ") + QString::number(report.SubDevice);
    const QString text =
        device + QStringLiteral(" ") + report.Parameter + QStringLiteral(": ") + report.Result.StatusText();
    // A broadcast outcome is logged as not failed, whatever Ok says.
    const bool failed = !report.Result.Ok() && report.Result.Outcome != TRdmOutcome::roBroadcast;
    fHost.LogRdm(text, failed);
    showStatus(text);
}
