#include "windows/settings_form.h"

#include "engine/artnet_discovery.h"
#include "engine/data_module.h"
#include "netinfo/ip_helper.h"
#include "transport/udp_socket.h"
#include "windows/content_columns.h"
#include "windows/ipv4_edit.h"
#include "windows/keyboard_focus.h"
#include "windows/plain_text.h"
#include "windows/settings_controls.h"
#include "windows/spin_edit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

// The Art-Net panel of the settings window: the destination, the Port-Address range and the nodes that answer.
namespace {
constexpr int kArtnetPageStep = artnet::kMaxUniverses;
// A node row's address and first output Port-Address (-1 for none).
constexpr int kNodeAddressRole = Qt::UserRole;
constexpr int kNodeFirstOutputRole = Qt::UserRole + 1;
constexpr int kNodeListRows = 5;
// Address, Short Name, Long Name, Outputs.
constexpr std::size_t kNodeColumns = 4;
constexpr int kNodeLongNameColumn = 2;
// How often at most the node list shows new answers. A flood of replies would otherwise rebuild it on every
// batch read, and keep the window, and a screen reader asking about it, busy for seconds at a time.
constexpr std::chrono::milliseconds kNodeListInterval{250};
// A Port-Address no node outputs: dark enough to read on the list's light background.
const QColor kArtnetNobodyListens(0xB0, 0x00, 0x00);
const QString kNobodyListensNotSent = QStringLiteral("none, not sent");

// Sets what differs only: every cell written is news to assistive technology. Returns whether it did.
bool setText(QTreeWidgetItem& item, int column, const QString& text)
{
    if (item.text(column) == text)
        return false;
    item.setText(column, text);
    return true;
}

void setData(QTreeWidgetItem& item, int role, const QVariant& value)
{
    if (item.data(0, role) != value)
        item.setData(0, role, value);
}
} // namespace

using namespace settingsControls;

void TfmSettings::createArtnetPanel()
{
    cpArtnet = makeGroup(QStringLiteral("cpArtnet"), QStringLiteral("Art-Net"));
    auto* layout = new QGridLayout(cpArtnet);

    cbArtnetUnicast = new QRadioButton(QStringLiteral("Unicast"));
    cbArtnetUnicast->setObjectName(QStringLiteral("cbArtnetUnicast"));
    edArtnetIP = new TIPv4Edit;
    edArtnetIP->setObjectName(QStringLiteral("edArtnetIP"));
    edArtnetIP->setAccessibleName(QStringLiteral("Art-Net node address"));
    cbArtnetBroadcast = new QRadioButton(QStringLiteral("Broadcast"));
    cbArtnetBroadcast->setObjectName(QStringLiteral("cbArtnetBroadcast"));
    // The adapter whose network is broadcast to; node discovery polls it in either mode.
    edArtnetInterface = makeList(QStringLiteral("edArtnetInterface"), {}, QStringLiteral("Art-Net adapter"));
    edArtnetInterface->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Each Port-Address to the nodes found on the adapter's network that say they output it.
    cbArtnetListening = new QRadioButton(QStringLiteral("Nodes that listen"));
    cbArtnetListening->setObjectName(QStringLiteral("cbArtnetListening"));
    cbArtnetListening->setToolTip(QStringLiteral("Sends each Port-Address unicast to every node found on the "
                                                 "adapter's network that outputs it, and nowhere if none does"));
    auto* target = new QButtonGroup(this);
    target->addButton(cbArtnetUnicast);
    target->addButton(cbArtnetBroadcast);
    target->addButton(cbArtnetListening);
    layout->addWidget(cbArtnetUnicast, 0, 0);
    layout->addWidget(edArtnetIP, 0, 1);
    layout->addWidget(cbArtnetBroadcast, 1, 0);
    layout->addWidget(edArtnetInterface, 1, 1);
    layout->addWidget(cbArtnetListening, 2, 0, 1, 2);

    auto* ports = makeGroup(QStringLiteral("gbArtnetPorts"), QStringLiteral("Port-Addresses"));
    auto* portLayout = new QGridLayout(ports);
    edArtnetPortStart = makeSpinEdit(QStringLiteral("edArtnetPortStart"), 0, artnet::kMaxPortAddress,
                                     QStringLiteral("First Port-Address"));
    edArtnetPortEnd = makeSpinEdit(QStringLiteral("edArtnetPortEnd"), 0, artnet::kMaxPortAddress,
                                   QStringLiteral("Last Port-Address"));
    for (TSpinEdit* edit : {edArtnetPortStart, edArtnetPortEnd})
        edit->setPageStep(kArtnetPageStep);
    portLayout->addWidget(labelFor(QStringLiteral("Start"), edArtnetPortStart), 0, 0);
    portLayout->addWidget(edArtnetPortStart, 0, 1);
    portLayout->addWidget(labelFor(QStringLiteral("End"), edArtnetPortEnd), 1, 0);
    portLayout->addWidget(edArtnetPortEnd, 1, 1);
    layout->addWidget(ports, 0, 2, 3, 1);

    cbArtnetSync = new QCheckBox(QStringLiteral("Synchronize universes"));
    cbArtnetSync->setObjectName(QStringLiteral("cbArtnetSync"));
    // Why no ArtSync goes out, when none can: it is broadcast on an adapter's network.
    lbArtnetSync = new QLabel;
    lbArtnetSync->setObjectName(QStringLiteral("lbArtnetSync"));
    lbArtnetSync->setWordWrap(true);
    layout->addWidget(cbArtnetSync, 3, 0);
    layout->addWidget(lbArtnetSync, 3, 1, 1, 2);
    layout->setColumnStretch(1, 1);

    auto* nodes = makeGroup(QStringLiteral("gbArtnetNodes"), QStringLiteral("Nodes"));
    auto* nodeLayout = new QGridLayout(nodes);
    lvArtnetNodes = new QTreeWidget;
    lvArtnetNodes->setObjectName(QStringLiteral("lvArtnetNodes"));
    lvArtnetNodes->setAccessibleName(QStringLiteral("Art-Net nodes"));
    lvArtnetNodes->setHeaderLabels({QStringLiteral("Address"), QStringLiteral("Short Name"),
                                    QStringLiteral("Long Name"), QStringLiteral("Outputs")});
    lvArtnetNodes->setRootIsDecorated(false);
    lvArtnetNodes->setUniformRowHeights(true);
    lvArtnetNodes->setAllColumnsShowFocus(true);
    lvArtnetNodes->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every column as wide as its contents up to the list's width, the long name whole where it fits (and told
    // whole to the pointer); the outputs take what is left.
    fNodeColumns = new TContentColumns(*lvArtnetNodes);
    // A few rows, so the panel stays about as high as the E1.31 one; more nodes scroll.
    lvArtnetNodes->setFixedHeight(lvArtnetNodes->fontMetrics().lineSpacing() * (kNodeListRows + 3));
    lbArtnetNodes = new QLabel;
    lbArtnetNodes->setObjectName(QStringLiteral("lbArtnetNodes"));
    lbArtnetNodes->setWordWrap(true);
    // Two lines whatever it says, so the window does not change height as answers come and go.
    lbArtnetNodes->setFixedHeight(lbArtnetNodes->fontMetrics().lineSpacing() * 2);
    lbArtnetNodes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Node names come from the network: plain text, never markup.
    lbArtnetNodes->setTextFormat(Qt::PlainText);
    btArtnetUseNode = new QPushButton(QStringLiteral("Use Node"));
    btArtnetUseNode->setObjectName(QStringLiteral("btArtnetUseNode"));
    btArtnetUseNode->setEnabled(false);
    // Using a node may clear the pick and with it the button: the focus stays with the nodes.
    keyboardFocus::keepNearWhenDisabled(btArtnetUseNode, [this] { return lvArtnetNodes; });
    // Per Port-Address sent, how many of the nodes found output it; where none does, the nodes that listen get
    // nothing of it, which the text says as well as the colour.
    lvArtnetListeners = new QTreeWidget;
    lvArtnetListeners->setObjectName(QStringLiteral("lvArtnetListeners"));
    lvArtnetListeners->setAccessibleName(QStringLiteral("Nodes listening per Port-Address"));
    lvArtnetListeners->setHeaderLabels({QStringLiteral("Port-Address"), QStringLiteral("Listening")});
    lvArtnetListeners->setRootIsDecorated(false);
    lvArtnetListeners->setUniformRowHeights(true);
    lvArtnetListeners->setAllColumnsShowFocus(true);
    lvArtnetListeners->setSelectionMode(QAbstractItemView::NoSelection);
    // As wide as its longest texts whatever it holds, so the window keeps its width as rows come and go.
    const QFontMetrics metrics = lvArtnetListeners->fontMetrics();
    const int padding = metrics.horizontalAdvance(QStringLiteral("MM"));
    const int portColumn = std::max(metrics.horizontalAdvance(QStringLiteral("Port-Address")),
                                    metrics.horizontalAdvance(QStringLiteral("32767"))) +
                           padding;
    const int countColumn = std::max(metrics.horizontalAdvance(QStringLiteral("Listening")),
                                     metrics.horizontalAdvance(kNobodyListensNotSent)) +
                            padding;
    QHeaderView* listenerHeader = lvArtnetListeners->header();
    listenerHeader->setSectionResizeMode(QHeaderView::Fixed);
    listenerHeader->setStretchLastSection(false);
    lvArtnetListeners->setColumnWidth(0, portColumn);
    lvArtnetListeners->setColumnWidth(1, countColumn);
    lvArtnetListeners->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lvArtnetListeners->setFixedSize(portColumn + countColumn + 2 * lvArtnetListeners->frameWidth() +
                                        lvArtnetListeners->style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                                    lvArtnetNodes->height());
    // The status under the nodes, the button under the counts: neither widens the panel as texts change.
    nodeLayout->addWidget(lvArtnetNodes, 0, 0);
    nodeLayout->addWidget(lvArtnetListeners, 0, 1);
    nodeLayout->addWidget(lbArtnetNodes, 1, 0);
    nodeLayout->addWidget(btArtnetUseNode, 1, 1, Qt::AlignTop | Qt::AlignRight);
    nodeLayout->setColumnStretch(0, 1);
    layout->addWidget(nodes, 4, 0, 1, 3);
}

void TfmSettings::connectArtnetHandlers()
{
    for (QRadioButton* button : {cbArtnetUnicast, cbArtnetBroadcast, cbArtnetListening}) {
        connect(button, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                SettingChanged();
        });
    }
    connect(edArtnetIP, &TIPv4Edit::AddressEdited, this, &TfmSettings::SettingChanged);
    connect(edArtnetInterface, &QComboBox::currentIndexChanged, this, &TfmSettings::SettingChanged);
    connect(edArtnetPortStart, &QSpinBox::valueChanged, this, &TfmSettings::edArtnetPortStartChange);
    connect(edArtnetPortEnd, &QSpinBox::valueChanged, this, &TfmSettings::edArtnetPortEndChange);
    // One synchronization setting, offered on the E1.31 panel and on this one.
    connect(cbArtnetSync, &QCheckBox::toggled, cbSyncUniverses, &QCheckBox::setChecked);
    connect(lvArtnetNodes, &QTreeWidget::itemSelectionChanged, this,
            [this] { btArtnetUseNode->setEnabled(!lvArtnetNodes->selectedItems().isEmpty()); });
    connect(lvArtnetNodes, &QTreeWidget::itemActivated, this, &TfmSettings::btArtnetUseNodeClick);
    connect(btArtnetUseNode, &QPushButton::clicked, this, &TfmSettings::btArtnetUseNodeClick);
    fNodeListTimer.setSingleShot(true);
    fNodeListTimer.setInterval(kNodeListInterval);
    connect(&fNodeListTimer, &QTimer::timeout, this, [this] {
        if (fNodeListPending)
            ArtnetNodesChanged();
    });
    connect(&dm.ArtnetDiscovery(), &TArtnetDiscovery::NodesChanged, this, &TfmSettings::ArtnetNodesChanged);
    connect(&dm, &Tdm::OutputStateChanged, this, &TfmSettings::UpdateArtnetDiscovery);
    connect(this, &TSecondaryWindow::VisibilityChanged, this, &TfmSettings::UpdateArtnetDiscovery);
}

void TfmSettings::edArtnetPortStartChange()
{
    if (UpdatingControls)
        return;
    coupleRange(edArtnetPortStart, edArtnetPortEnd, artnet::kMaxUniverses, edArtnetPortStart);
    ApplyControls();
}

void TfmSettings::edArtnetPortEndChange()
{
    if (UpdatingControls)
        return;
    coupleRange(edArtnetPortStart, edArtnetPortEnd, artnet::kMaxUniverses, edArtnetPortEnd);
    ApplyControls();
}

void TfmSettings::UpdateArtnetControls()
{
    const TSettings& settings = dm.Settings();
    const TArtnetDestination destination = settings.ArtnetDestination;
    {
        const QSignalBlocker quietUnicast(cbArtnetUnicast);
        const QSignalBlocker quietBroadcast(cbArtnetBroadcast);
        const QSignalBlocker quietListening(cbArtnetListening);
        (destination == TArtnetDestination::adBroadcast        ? cbArtnetBroadcast
         : destination == TArtnetDestination::adListeningNodes ? cbArtnetListening
                                                               : cbArtnetUnicast)
            ->setChecked(true);
    }
    edArtnetIP->setEnabled(destination == TArtnetDestination::adUnicast);
    // The other modes need the adapter anyway, and it is refused where it is missing.
    std::uint32_t syncAddress = 0;
    const bool syncBlocked = settings.E131Sync && destination == TArtnetDestination::adUnicast &&
                             !interfaceBroadcast(settings.ArtnetInterface, &syncAddress);
    lbArtnetSync->setText(syncBlocked ? QStringLiteral("Synchronization needs an adapter: ArtSync is broadcast on its "
                                                       "network, never sent to one node.")
                                      : QString());
}

void TfmSettings::UpdateArtnetDiscovery()
{
    const TSettings& settings = dm.Settings();
    TArtnetDiscovery& discovery = dm.ArtnetDiscovery();
    const bool wanted = settings.ConnectionType() == TConnectionType::ctArtnet && (isVisible() || dm.OutputEnabled());
    fArtnetDiscoveryProblem.clear();
    // Polls go to the chosen adapter's network, in either mode, or else to the node typed in.
    std::uint32_t pollAddress = 0;
    const bool byAdapter = wanted && interfaceBroadcast(settings.ArtnetInterface, &pollAddress);
    if (wanted && !byAdapter && settings.ArtnetDestination == TArtnetDestination::adListeningNodes) {
        // The nodes that listen are the nodes of the adapter's network; one typed in is not among them.
        pollAddress = 0;
        fArtnetDiscoveryProblem = QStringLiteral("Choose an adapter to look for the nodes that listen.");
    } else if (wanted && !byAdapter &&
               (!parseIPv4(settings.ArtnetAddress, &pollAddress) || pollAddress == 0 ||
                pollAddress == kLimitedBroadcast)) {
        pollAddress = 0;
        fArtnetDiscoveryProblem = QStringLiteral("Choose an adapter, or type a node's address, to look for nodes.");
    }
    if (!wanted || pollAddress == 0) {
        discovery.Stop();
    } else {
        // The node typed in is asked about the Port-Addresses sent; a network's broadcast asks every node.
        discovery.SetTargetedRange(!byAdapter, static_cast<std::uint16_t>(settings.ArtnetPortStart),
                                   static_cast<std::uint16_t>(settings.ArtnetPortEnd));
        discovery.SetTarget(pollAddress, dm.ArtnetSender().Port());
        QString error;
        if (!discovery.Active() && !discovery.Start(&error))
            fArtnetDiscoveryProblem = QStringLiteral("Nodes cannot be looked for: %1").arg(error);
    }
    UpdateArtnetNodeList();
}

void TfmSettings::ArtnetNodesChanged()
{
    if (fNodeListTimer.isActive()) {
        fNodeListPending = true;
        return;
    }
    UpdateArtnetNodeList();
    fNodeListTimer.start();
}

void TfmSettings::UpdateArtnetNodeList()
{
    fNodeListPending = false;
    const TArtnetDiscovery& discovery = dm.ArtnetDiscovery();
    const std::vector<TArtnetNode>& nodes = discovery.Nodes();
    const QTreeWidgetItem* current = lvArtnetNodes->currentItem();
    const QString picked = current ? current->text(0) : QString();
    // Rows are rewritten where they differ, never rebuilt: a list that stays as it was costs nothing.
    const int count = static_cast<int>(nodes.size());
    // Which columns' texts changed, so only those are measured again; new or dropped rows change them all.
    std::array<bool, kNodeColumns> changed{};
    changed.fill(lvArtnetNodes->topLevelItemCount() != count);
    for (int row = 0; row < count; ++row) {
        const TArtnetNode& node = nodes[static_cast<std::size_t>(row)];
        QStringList outputs;
        for (const std::uint16_t output : node.Outputs)
            outputs << QString::number(output);
        QString address = formatIPv4(node.Address);
        if (node.BindIndex > 1)
            address += QStringLiteral(" #%1").arg(node.BindIndex);
        QTreeWidgetItem* item = lvArtnetNodes->topLevelItem(row);
        if (!item) {
            item = new QTreeWidgetItem;
            lvArtnetNodes->addTopLevelItem(item);
        }
        const std::array<QString, kNodeColumns> texts{address, node.ShortName, node.LongName, outputs.join(u", ")};
        for (std::size_t column = 0; column < texts.size(); ++column) {
            if (setText(*item, static_cast<int>(column), texts[column]))
                changed[column] = true;
        }
        // A name from the network is never read as markup.
        const QString toolTip = plainToolTip(node.LongName);
        if (item->toolTip(kNodeLongNameColumn) != toolTip)
            item->setToolTip(kNodeLongNameColumn, toolTip);
        setData(*item, kNodeAddressRole, node.Address);
        setData(*item, kNodeFirstOutputRole, node.Outputs.empty() ? -1 : int{node.Outputs.front()});
    }
    while (lvArtnetNodes->topLevelItemCount() > count)
        delete lvArtnetNodes->takeTopLevelItem(lvArtnetNodes->topLevelItemCount() - 1);
    for (std::size_t column = 0; column < changed.size(); ++column) {
        if (changed[column])
            fNodeColumns->Measure(static_cast<int>(column));
    }
    fNodeColumns->Apply();

    // The node picked stays picked while the list follows the answers, wherever its row went; a node gone takes
    // the pick with it.
    if (!picked.isEmpty() && (!lvArtnetNodes->currentItem() || lvArtnetNodes->currentItem()->text(0) != picked)) {
        const QList<QTreeWidgetItem*> same = lvArtnetNodes->findItems(picked, Qt::MatchExactly, 0);
        lvArtnetNodes->setCurrentItem(same.isEmpty() ? nullptr : same.front());
        if (same.isEmpty())
            lvArtnetNodes->clearSelection();
    }
    btArtnetUseNode->setEnabled(!lvArtnetNodes->selectedItems().isEmpty());

    QString status = fArtnetDiscoveryProblem;
    if (status.isEmpty() && discovery.Active())
        status = nodes.empty()       ? QStringLiteral("Looking for nodes...")
                 : nodes.size() == 1 ? QStringLiteral("1 node answering.")
                                     : QStringLiteral("%1 nodes answering.").arg(nodes.size());
    if (lbArtnetNodes->text() != status)
        lbArtnetNodes->setText(status);
    UpdateArtnetListeners();
}

void TfmSettings::UpdateArtnetListeners()
{
    // What the frame sender works from: the Port-Addresses it sends and who outputs each.
    const std::shared_ptr<const TFrameConfig> config = dm.FrameConfig();
    const TArtnetConfig& artnet = config->Artnet;
    const bool listening = artnet.Destination == TArtnetDestination::adListeningNodes;
    const int count =
        artnet.Listeners.size() == artnet.PortAddresses.size() ? static_cast<int>(artnet.PortAddresses.size()) : 0;
    for (int row = 0; row < count; ++row) {
        const auto index = static_cast<std::size_t>(row);
        const std::size_t nodes = artnet.Listeners[index].size();
        QTreeWidgetItem* item = lvArtnetListeners->topLevelItem(row);
        if (!item) {
            item = new QTreeWidgetItem;
            lvArtnetListeners->addTopLevelItem(item);
        }
        const QString listeners = nodes == 0   ? (listening ? kNobodyListensNotSent : QStringLiteral("none"))
                                  : nodes == 1 ? QStringLiteral("1 node")
                                               : QStringLiteral("%1 nodes").arg(nodes);
        setText(*item, 0, QString::number(artnet.PortAddresses[index]));
        setText(*item, 1, listeners);
        const QBrush brush = nodes == 0 ? QBrush(kArtnetNobodyListens) : QBrush();
        if (item->foreground(1) != brush) {
            item->setForeground(0, brush);
            item->setForeground(1, brush);
        }
    }
    while (lvArtnetListeners->topLevelItemCount() > count)
        delete lvArtnetListeners->takeTopLevelItem(lvArtnetListeners->topLevelItemCount() - 1);
}

void TfmSettings::btArtnetUseNodeClick()
{
    const QTreeWidgetItem* item = lvArtnetNodes->currentItem();
    if (!item)
        return;
    const auto address = item->data(0, kNodeAddressRole).toUInt();
    const int firstOutput = item->data(0, kNodeFirstOutputRole).toInt();
    {
        const bool filling = std::exchange(UpdatingControls, true);
        cbArtnetUnicast->setChecked(true);
        edArtnetIP->SetAddress(formatIPv4(address));
        if (firstOutput >= 0) {
            // The range keeps its length from the node's first output on.
            const int span = edArtnetPortEnd->value() - edArtnetPortStart->value();
            edArtnetPortStart->setValue(firstOutput);
            edArtnetPortEnd->setValue(std::min(firstOutput + span, static_cast<int>(artnet::kMaxPortAddress)));
        }
        UpdatingControls = filling;
    }
    ApplyControls();
}
