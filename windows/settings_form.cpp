/*
 * Builds the settings window as a scrolling stack of category panels and keeps its controls and
 * the data module's settings in step. LoadControls copies the settings into the controls with
 * UpdatingControls set, so that the change signals this fires do not write half-loaded values
 * back. After that, each edit reaches ApplyControls, which writes every control back into the
 * settings, refreshes the enabled states and marks that depend on them, and asks the host to
 * rebuild the output universes. Switching connection goes through the host, and
 * UpdateConnectionType then shows only the panel of the connection in use and resizes the window.
 * The dongle list follows the data module's begin-update and end-update signals.
 */
#include "windows/settings_form.h"

#include "engine/data_module.h"
#include "netinfo/ip_helper.h"
#include "transport/ddp_classes.h"
#include "transport/dongle_output.h"
#include "transport/udp_socket.h"
#include "windows/ipv4_edit.h"
#include "windows/keyboard_focus.h"
#include "windows/plain_text.h"
#include "windows/scroller.h"
#include "windows/settings_controls.h"
#include "windows/spin_edit.h"
#include "windows/window_placement.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {
// The client width the window was laid out for; larger fonts make it wider.
constexpr int kClientWidth = 410;
// Used as the span in coupleRange, so a basic universe range never holds more than this many
// universes.
constexpr int kBasicUniverseSpan = TUniverseList::kSettingsCount;
// The largest 16-bit UDP port number.
constexpr int kMaxPort = 65535;
constexpr int kMaxDDPBlock = 65535;
// PageUp and PageDown move a universe number by this much.
constexpr int kUniversePageStep = 100;
// The idle delay steps in 10 ms.
constexpr int kIdleDelayStep = 10;
// An idle repeat slower than this may let receivers time out between changes.
constexpr int kKeepAliveDelayMs = 1000;
const QColor kMarkedBackground(0xFF, 0xFF, 0x00);
const QColor kMarkedText(Qt::black);
// A destination the connection refuses, marked as an IPv4 field marks an address that is not one.
const QColor kRefusedBackground(0xFF, 0xD0, 0xD0);
const QString kDongleListUpdating = QStringLiteral("Updating list. Please wait...");
// The first entry of the multicast interface list, letting the system pick the adapter.
const QString kSystemDefaultInterface = QStringLiteral("System default");

// Yellow with dark text, so the mark reads the same on a light and on a dark theme.
void markField(QWidget* field, bool marked)
{
    // An unmarked field gets a palette that sets no roles, so it falls back to its usual colours
    // and any earlier mark goes away.
    QPalette colours;
    if (marked) {
        colours.setColor(QPalette::Base, kMarkedBackground);
        colours.setColor(QPalette::Text, kMarkedText);
    }
    field->setPalette(colours);
}

// Says beside a list why what it holds is refused; nothing when it is not.
void markRefused(QComboBox* list, const QString& reason)
{
    QPalette colours;
    if (!reason.isEmpty()) {
        colours.setColor(QPalette::Base, kRefusedBackground);
        colours.setColor(QPalette::Button, kRefusedBackground);
        colours.setColor(QPalette::Text, kMarkedText);
        colours.setColor(QPalette::ButtonText, kMarkedText);
    }
    list->setPalette(colours);
    list->setToolTip(plainToolTip(reason));
    // Screen readers get the reason too; an empty reason clears it.
    list->setAccessibleDescription(reason);
}

void setIndex(QComboBox* list, int index)
{
    // A stored value outside the list, say 7 in a four-entry list, selects nothing rather than
    // being passed on.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}
} // namespace

using namespace settingsControls;

// The window flags give a tool window whose title bar shows only the title and a close button.
TfmSettings::TfmSettings(Tdm& dataModule, TSettingsWindowHost& host, QWidget* parent)
    : TSecondaryWindow(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , dm(dataModule)
    , fHost(host)
{
    setObjectName(QStringLiteral("fmSettings"));
    setWindowTitle(QStringLiteral("Settings"));

    // The category panels stand one below the other, in the order the tab key walks them. They scroll where the
    // screen is too small for them (a laptop at 200 %); otherwise the window is as high as they are.
    fScroller = TScroller::fill(*this, QStringLiteral("SettingsScroller"));
    auto* panels = new QVBoxLayout(fScroller->widget());
    panels->setObjectName(QStringLiteral("SettingsPanelGroup"));
    createGeneralPanel();
    createDongleSection();
    createE131Panel();
    createDDPPanel();
    createArtnetPanel();
    for (QGroupBox* panel : {cpGeneral, cpDMX, cpE131, cpDDP, cpArtnet})
        panels->addWidget(panel);
    // The stretch keeps the panels at the top when the scroll area is taller than they are.
    panels->addStretch(1);
    // Handlers are connected only after every panel exists, because they reach into all of them.
    connectHandlers();
    // Shows the panel for the current connection and sizes the window. This needs every panel to
    // be in the layout first, because the width is measured over all of them.
    UpdateConnectionType();
}

void TfmSettings::createGeneralPanel()
{
    cpGeneral = makeGroup(QStringLiteral("cpGeneral"), QStringLiteral("General"));
    auto* layout = new QGridLayout(cpGeneral);

    // The entries follow the order of TConnectionType, because the index is cast to and from that
    // type (edConnectionTypeSelect, UpdateConnectionType).
    edConnectionType =
        makeList(QStringLiteral("edConnectionType"),
                 {QStringLiteral("USB DMX"), QStringLiteral("E1.31"), QStringLiteral("DDP"), QStringLiteral("Art-Net")},
                 QStringLiteral("Connection Type"));
    // The entries follow the order of TDisplayFormat, because ApplyControls casts the index to it.
    edDisplayFormat = makeList(QStringLiteral("edDisplayFormat"),
                               {QStringLiteral("Decimal"), QStringLiteral("Hex"), QStringLiteral("Percent")},
                               QStringLiteral("Display Format"));
    auto* lists = new QGridLayout;
    // Every switch of connection may raise a message: only a committed choice switches, not each arrow key.
    keyboardFocus::commitOnlyFromTheList(edConnectionType);
    lists->addWidget(labelFor(QStringLiteral("Connection Type"), edConnectionType), 0, 0);
    lists->addWidget(edConnectionType, 1, 0);
    lists->addWidget(labelFor(QStringLiteral("Display Format"), edDisplayFormat), 0, 1);
    lists->addWidget(edDisplayFormat, 1, 1);
    // The two lists span the three columns of groups below them.
    layout->addLayout(lists, 0, 0, 1, 3);

    auto* channels = makeGroup(QStringLiteral("GroupBox6"), QStringLiteral("Channels"));
    auto* channelLayout = new QGridLayout(channels);
    // Start and end stay ordered through edStartChannelChange and edEndChannelChange.
    edStartChannel = makeSpinEdit(QStringLiteral("edStartChannel"), 1, kDMXSlots, QStringLiteral("Start channel"));
    edEndChannel = makeSpinEdit(QStringLiteral("edEndChannel"), 1, kDMXSlots, QStringLiteral("End channel"));
    cbShortFrame = new QCheckBox(QStringLiteral("Short Frame"));
    cbShortFrame->setObjectName(QStringLiteral("cbShortFrame"));
    channelLayout->addWidget(labelFor(QStringLiteral("Start"), edStartChannel), 0, 0);
    channelLayout->addWidget(edStartChannel, 0, 1);
    channelLayout->addWidget(labelFor(QStringLiteral("End"), edEndChannel), 1, 0);
    channelLayout->addWidget(edEndChannel, 1, 1);
    channelLayout->addWidget(cbShortFrame, 2, 0, 1, 2);
    layout->addWidget(channels, 1, 0);

    auto* idleRepeat = makeGroup(QStringLiteral("GroupBox4"), QStringLiteral("Idle Repeat"));
    auto* idleLayout = new QGridLayout(idleRepeat);
    cbIdleRepeat = new QCheckBox(QStringLiteral("Enabled"));
    cbIdleRepeat->setObjectName(QStringLiteral("cbIdleRepeat"));
    cbIdleRepeat->setAccessibleName(QStringLiteral("Idle repeat enabled"));
    // The delay runs from 30 ms to 2000 ms.
    edIdleDelay = makeSpinEdit(QStringLiteral("edIdleDelay"), 30, 2000, QStringLiteral("Idle repeat delay ms"));
    edIdleDelay->setSingleStep(kIdleDelayStep);
    edIdleDelay->setButtonsOnly(true);
    idleLayout->addWidget(cbIdleRepeat, 0, 0, 1, 2);
    idleLayout->addWidget(labelFor(QStringLiteral("Delay ms"), edIdleDelay), 1, 0);
    idleLayout->addWidget(edIdleDelay, 1, 1);
    idleLayout->setRowStretch(2, 1);
    layout->addWidget(idleRepeat, 1, 1);

    auto* misc = makeGroup(QStringLiteral("gbMisc"), QStringLiteral("Misc"));
    auto* miscLayout = new QGridLayout(misc);
    edStartCode = makeSpinEdit(QStringLiteral("edStartCode"), 0, 255, QStringLiteral("Start Code"));
    edStartCode->setButtonsOnly(true);
    miscLayout->addWidget(labelFor(QStringLiteral("Start Code"), edStartCode), 0, 0);
    miscLayout->addWidget(edStartCode, 1, 0);
    // Frames a second on a network connection; the lowest value stands for no limit at all.
    edMaxRate = makeSpinEdit(QStringLiteral("edMaxRate"), kNoFrameRateLimit, kMaxFrameRateLimit,
                             QStringLiteral("Maximum rate"));
    // QSpinBox shows this text in place of the number when the value is at its minimum,
    // kNoFrameRateLimit.
    edMaxRate->setSpecialValueText(QStringLiteral("No limit"));
    edMaxRate->setSuffix(QStringLiteral(" fps"));
    edMaxRate->setToolTip(QStringLiteral("The most frames a second E1.31, DDP and Art-Net send; changes that come "
                                         "faster go out together. 44 is the rate of a full DMX512 line."));
    miscLayout->addWidget(labelFor(QStringLiteral("Maximum rate"), edMaxRate), 2, 0);
    miscLayout->addWidget(edMaxRate, 3, 0);
    miscLayout->setRowStretch(4, 1);
    layout->addWidget(misc, 1, 2);

    // Why receivers may let go of this source between changes; two lines whatever it says, so the window does not
    // change height with it.
    lbKeepAlive = new QLabel;
    lbKeepAlive->setObjectName(QStringLiteral("lbKeepAlive"));
    lbKeepAlive->setWordWrap(true);
    lbKeepAlive->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Fixed at two line spacings, whether the note is empty or full.
    lbKeepAlive->setFixedHeight(lbKeepAlive->fontMetrics().lineSpacing() * 2);
    layout->addWidget(lbKeepAlive, 2, 0, 1, 3);
}

void TfmSettings::UpdateKeepAliveNote()
{
    const TSettings& settings = dm.Settings();
    // The note appears only when packets come rarely: repeat off, or a delay above 1000 ms. For
    // example, a delay of 1500 ms on E1.31 shows the note, while a delay of 1000 ms shows none.
    const bool rare = !settings.FrameRepeatEnabled || settings.FrameRepeatDelay() > kKeepAliveDelayMs;
    QString note;
    if (rare && settings.ConnectionType() == TConnectionType::ctE131)
        note = QStringLiteral("E1.31 receivers drop a source after about 2.5 s without packets.");
    else if (rare && settings.ConnectionType() == TConnectionType::ctArtnet)
        note = QStringLiteral("Art-Net nodes drop a source after about 4 s without packets.");
    // Other connections, and frequent repeats, get empty text.
    lbKeepAlive->setText(note);
}

void TfmSettings::createDongleSection()
{
    cpDMX = makeGroup(QStringLiteral("cpDMX"), QStringLiteral("USB DMX Dongle"));
    auto* layout = new QHBoxLayout(cpDMX);
    // The list starts empty; UpdateSerialList or DongleListBeginUpdate fills it.
    edDongleList = makeList(QStringLiteral("edDongleList"), {}, QStringLiteral("USB DMX Dongle"));
    // The width follows the minimum contents length rather than the longest dongle name, so a long
    // name does not widen the window.
    edDongleList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    btDongleListRefresh = new QToolButton;
    btDongleListRefresh->setObjectName(QStringLiteral("btDongleListRefresh"));
    // Caption, picture, hint and enabled state all come from the command.
    btDongleListRefresh->setDefaultAction(fHost.DongleListRefreshCommand());
    btDongleListRefresh->setToolButtonStyle(Qt::ToolButtonIconOnly);
    btDongleListRefresh->setAccessibleName(QStringLiteral("Refresh Dongle List"));
    layout->addWidget(labelFor(QStringLiteral("Dongle"), edDongleList));
    layout->addWidget(edDongleList, 1);
    layout->addWidget(btDongleListRefresh);
}

void TfmSettings::createE131Panel()
{
    cpE131 = makeGroup(QStringLiteral("cpE131"), QStringLiteral("E1.31"));
    auto* layout = new QGridLayout(cpE131);

    cbMulticast = new QRadioButton(QStringLiteral("Multicast"));
    cbMulticast->setObjectName(QStringLiteral("cbMulticast"));
    edIPMulticast = new TIPv4Edit;
    edIPMulticast->setObjectName(QStringLiteral("edIPMulticast"));
    // A read-only display; only the unicast address is edited.
    edIPMulticast->SetAddress(formatIPv4(e131::multicastGroup(0)));
    edIPMulticast->setReadOnly(true);
    edIPMulticast->setAccessibleName(QStringLiteral("Multicast address"));
    cbUnicast = new QRadioButton(QStringLiteral("Unicast"));
    cbUnicast->setObjectName(QStringLiteral("cbUnicast"));
    edIPUnicast = new TIPv4Edit;
    edIPUnicast->setObjectName(QStringLiteral("edIPUnicast"));
    edIPUnicast->setAccessibleName(QStringLiteral("Unicast address"));
    // A QButtonGroup is exclusive by default, so the two radio buttons exclude each other.
    auto* target = new QButtonGroup(this);
    target->addButton(cbMulticast);
    target->addButton(cbUnicast);
    edIPPort = makeSpinEdit(QStringLiteral("edIPPort"), 1, kMaxPort, QStringLiteral("Port"));
    edPriority = makeSpinEdit(QStringLiteral("edPriority"), 0, e131::kMaxPriority, QStringLiteral("Priority"));

    layout->addWidget(cbMulticast, 0, 0);
    layout->addWidget(edIPMulticast, 0, 1);
    layout->addWidget(labelFor(QStringLiteral("Port"), edIPPort), 0, 2);
    layout->addWidget(edIPPort, 0, 3);
    layout->addWidget(cbUnicast, 1, 0);
    layout->addWidget(edIPUnicast, 1, 1);
    layout->addWidget(labelFor(QStringLiteral("Priority"), edPriority), 1, 2);
    layout->addWidget(edPriority, 1, 3);
    layout->setColumnStretch(1, 1);

    // Where multicast leaves a machine with several adapters, and how far it may be routed; unicast follows the
    // routing table.
    edNetworkInterface = makeList(QStringLiteral("edNetworkInterface"), {}, QStringLiteral("Multicast interface"));
    edNetworkInterface->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    edMulticastTTL =
        makeSpinEdit(QStringLiteral("edMulticastTTL"), 1, kMaxMulticastTtl, QStringLiteral("Multicast TTL"));
    layout->addWidget(labelFor(QStringLiteral("Interface"), edNetworkInterface), 2, 0);
    layout->addWidget(edNetworkInterface, 2, 1);
    layout->addWidget(labelFor(QStringLiteral("TTL"), edMulticastTTL), 2, 2);
    layout->addWidget(edMulticastTTL, 2, 3);

    cbSyncUniverses = new QCheckBox(QStringLiteral("Synchronize universes"));
    cbSyncUniverses->setObjectName(QStringLiteral("cbSyncUniverses"));
    edSyncUniverse = makeSpinEdit(QStringLiteral("edSyncUniverse"), 1, TUniverse::kMaxNo,
                                  QStringLiteral("Synchronization universe"));
    edSyncUniverse->setPageStep(kUniversePageStep);
    layout->addWidget(cbSyncUniverses, 3, 0, 1, 2);
    layout->addWidget(labelFor(QStringLiteral("Sync universe"), edSyncUniverse), 3, 2);
    layout->addWidget(edSyncUniverse, 3, 3);

    auto* universes = makeGroup(QStringLiteral("gbAdvancedUniverses"), QStringLiteral("Universes"));
    auto* universeLayout = new QGridLayout(universes);
    auto* mode = makeGroup(QStringLiteral("rgUniverseModeFrame"), QStringLiteral("Mode"));
    auto* modeLayout = new QHBoxLayout(mode);
    rbAdvanced = new QRadioButton(QStringLiteral("Advanced"));
    rbAdvanced->setObjectName(QStringLiteral("rbAdvanced"));
    rbBasic = new QRadioButton(QStringLiteral("Basic"));
    rbBasic->setObjectName(QStringLiteral("rbBasic"));
    rgUniverseMode = new QButtonGroup(this);
    rgUniverseMode->setObjectName(QStringLiteral("rgUniverseMode"));
    // The ids matter: ApplyControls takes id 0 as advanced mode.
    rgUniverseMode->addButton(rbAdvanced, 0);
    rgUniverseMode->addButton(rbBasic, 1);
    modeLayout->addWidget(rbAdvanced);
    modeLayout->addWidget(rbBasic);
    universeLayout->addWidget(mode, 0, 0, 1, 4);

    edUniverseStart =
        makeSpinEdit(QStringLiteral("edUniverseStart"), 1, TUniverse::kMaxNo, QStringLiteral("Universe start"));
    edUniverseEnd = makeSpinEdit(QStringLiteral("edUniverseEnd"), 1, TUniverse::kMaxNo, QStringLiteral("Universe end"));
    for (TSpinEdit* edit : {edUniverseStart, edUniverseEnd})
        edit->setPageStep(kUniversePageStep);
    auto* range = new QHBoxLayout;
    range->addWidget(labelFor(QStringLiteral("Start"), edUniverseStart));
    range->addWidget(edUniverseStart, 1);
    range->addWidget(labelFor(QStringLiteral("End"), edUniverseEnd));
    range->addWidget(edUniverseEnd, 1);
    universeLayout->addLayout(range, 0, 4, 1, 4);

    // Four columns of four, numbered down each column.
    constexpr int kRows = 4;
    // For example, i = 5 gives column (5 / 4) * 2 = 2 and row 1 + 5 % 4 = 2: the label goes in
    // grid column 2 and the edit in column 3.
    for (int i = 0; i < static_cast<int>(edUniverse.size()); ++i) {
        const QString number = QString::number(i + 1);
        TSpinEdit* edit = makeSpinEdit(QStringLiteral("edUniverse") + number, 0, TUniverse::kMaxNo,
                                       QStringLiteral("Universe entry ") + number);
        edit->setPageStep(kUniversePageStep);
        edUniverse[static_cast<std::size_t>(i)] = edit;
        const int column = (i / kRows) * 2;
        auto* label = labelFor(number, edit);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        universeLayout->addWidget(label, 1 + i % kRows, column);
        universeLayout->addWidget(edit, 1 + i % kRows, column + 1);
    }
    // Only the edit columns 1, 3, 5 and 7 stretch, so the number labels stay narrow.
    for (int column = 1; column < 8; column += 2)
        universeLayout->setColumnStretch(column, 1);
    layout->addWidget(universes, 4, 0, 1, 4);
}

void TfmSettings::createDDPPanel()
{
    cpDDP = makeGroup(QStringLiteral("cpDDP"), QStringLiteral("DDP"));
    auto* layout = new QGridLayout(cpDDP);
    edDDPIP = new TIPv4Edit;
    edDDPIP->setObjectName(QStringLiteral("edDDPIP"));
    edDDPIP->setAccessibleName(QStringLiteral("IP Address"));
    // coupleRange keeps the block range ordered and within ddp::kMaxBlocks.
    edDDPBlockStart = makeSpinEdit(QStringLiteral("edDDPBlockStart"), 1, kMaxDDPBlock, QStringLiteral("Block Start"));
    edDDPBlockEnd = makeSpinEdit(QStringLiteral("edDDPBlockEnd"), 1, kMaxDDPBlock, QStringLiteral("Block End"));
    layout->addWidget(labelFor(QStringLiteral("IP Address"), edDDPIP), 0, 0);
    layout->addWidget(edDDPIP, 1, 0);
    layout->addWidget(labelFor(QStringLiteral("Block Start"), edDDPBlockStart), 0, 1);
    layout->addWidget(edDDPBlockStart, 1, 1);
    layout->addWidget(labelFor(QStringLiteral("Block End"), edDDPBlockEnd), 0, 2);
    layout->addWidget(edDDPBlockEnd, 1, 2);
    layout->setColumnStretch(0, 2);
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(2, 1);
}

void TfmSettings::connectHandlers()
{
    // activated fires only on the operator's pick, not on setIndex, so loading or correcting the
    // list never switches the connection.
    connect(edConnectionType, &QComboBox::activated, this, &TfmSettings::edConnectionTypeSelect);
    // currentIndexChanged also fires on programmatic changes; the handler checks UpdatingControls.
    connect(edDisplayFormat, &QComboBox::currentIndexChanged, this, &TfmSettings::edDisplayFormatChange);
    connect(edStartChannel, &QSpinBox::valueChanged, this, &TfmSettings::edStartChannelChange);
    connect(edEndChannel, &QSpinBox::valueChanged, this, &TfmSettings::edEndChannelChange);
    connect(cbShortFrame, &QCheckBox::toggled, this, &TfmSettings::SettingChanged);
    // The idle-repeat timer follows the settings as the engine applies them.
    connect(cbIdleRepeat, &QCheckBox::toggled, this, &TfmSettings::SettingChanged);
    connect(edIdleDelay, &QSpinBox::valueChanged, this, &TfmSettings::SettingChanged);
    connect(edStartCode, &QSpinBox::valueChanged, this, &TfmSettings::SettingChanged);
    connect(edMaxRate, &QSpinBox::valueChanged, this, &TfmSettings::SettingChanged);
    connect(edDongleList, &QComboBox::activated, this, &TfmSettings::edDongleListSelect);
    // Each pair of radio buttons reports the one that was chosen.
    for (QRadioButton* button : {cbMulticast, cbUnicast, rbAdvanced, rbBasic}) {
        // toggled fires for both buttons of a pair, one going off and one going on. Acting only on
        // the checked one applies each switch once.
        connect(button, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                SettingChanged();
        });
    }
    connect(edIPUnicast, &TIPv4Edit::AddressEdited, this, &TfmSettings::SettingChanged);
    connect(edIPPort, &QSpinBox::valueChanged, this, &TfmSettings::SettingChanged);
    connect(edPriority, &QSpinBox::valueChanged, this, &TfmSettings::SettingChanged);
    // This also fires while fillAdapterList clears and refills the list; UpdateInterfaceList sets
    // UpdatingControls so that ApplyControls returns at once.
    connect(edNetworkInterface, &QComboBox::currentIndexChanged, this, &TfmSettings::SettingChanged);
    connect(edMulticastTTL, &QSpinBox::valueChanged, this, &TfmSettings::SettingChanged);
    connect(cbSyncUniverses, &QCheckBox::toggled, this, &TfmSettings::SettingChanged);
    connect(edSyncUniverse, &QSpinBox::valueChanged, this, &TfmSettings::SettingChanged);
    connect(edUniverseStart, &QSpinBox::valueChanged, this, &TfmSettings::edUniverseStartChange);
    connect(edUniverseEnd, &QSpinBox::valueChanged, this, &TfmSettings::edUniverseEndChange);
    for (TSpinEdit* edit : edUniverse)
        connect(edit, &QSpinBox::valueChanged, this, &TfmSettings::SettingChanged);
    connect(edDDPIP, &TIPv4Edit::AddressEdited, this, &TfmSettings::SettingChanged);
    connect(edDDPBlockStart, &QSpinBox::valueChanged, this, &TfmSettings::edDDPBlockStartChange);
    connect(edDDPBlockEnd, &QSpinBox::valueChanged, this, &TfmSettings::edDDPBlockEndChange);
    connectArtnetHandlers();
    // A rebuild of the dongle list disables the list and shows a wait message until the matching
    // end signal arrives.
    connect(&dm, &Tdm::DongleListUpdating, this, &TfmSettings::DongleListBeginUpdate);
    connect(&dm, &Tdm::DongleListUpdated, this, &TfmSettings::DongleListEndUpdate);
}

void TfmSettings::FormShow()
{
    // The controls are reloaded from the settings each time the window is shown, so changes made
    // elsewhere while it was hidden show up.
    LoadControls();
    UpdateArtnetNodeList();
    // Only the DMX connection shows the dongle panel, so its list is left alone otherwise.
    if (dm.Settings().ConnectionType() != TConnectionType::ctDMX)
        return;
    // Entries from before a rebuild that is still running would offer dongles that may be gone.
    if (dm.DongleList().UpdateBusy() || fDongleListUpdating)
        DongleListBeginUpdate();
    else
        UpdateSerialList();
}

void TfmSettings::LoadControls()
{
    const TSettings& settings = dm.Settings();
    const TUniverseList& universes = settings.E131Universes;
    // While set, ApplyControls and the range handlers return at once. Without it, each setValue
    // would write the controls loaded so far back into the settings, and the range pairs would
    // clamp each other mid-load.
    UpdatingControls = true;
    setIndex(edConnectionType, static_cast<int>(settings.ConnectionType()));
    setIndex(edDisplayFormat, static_cast<int>(settings.DisplayFormat));
    edStartChannel->setValue(settings.StartChannel);
    edEndChannel->setValue(settings.EndChannel);
    cbShortFrame->setChecked(settings.ShortFrame);
    cbIdleRepeat->setChecked(settings.FrameRepeatEnabled);
    edIdleDelay->setValue(settings.FrameRepeatDelay());
    edStartCode->setValue(settings.StartCode);
    edMaxRate->setValue(settings.MaxFrameRate());
    edPriority->setValue(settings.E131Priority);
    edIPUnicast->SetAddress(settings.E131Address);
    edIPPort->setValue(settings.E131Port);
    // UpdateInterfaceList saves and restores the flag, so it is still set when the call returns.
    UpdateInterfaceList();
    edMulticastTTL->setValue(settings.E131TTL);
    cbSyncUniverses->setChecked(settings.E131Sync);
    edSyncUniverse->setValue(settings.E131SyncUniverse);
    (universes.AdvancedMode ? rbAdvanced : rbBasic)->setChecked(true);
    edUniverseStart->setValue(universes.BasicStart());
    edUniverseEnd->setValue(universes.BasicEnd());
    // Stops at whichever is shorter, the edits or the list's entries.
    for (int i = 0; i < static_cast<int>(edUniverse.size()) && i < universes.Count(); ++i)
        edUniverse[static_cast<std::size_t>(i)]->setValue(universes.Items(i).No());
    edDDPIP->SetAddress(settings.DDPAddress);
    edDDPBlockStart->setValue(settings.DDPBlockStart);
    edDDPBlockEnd->setValue(settings.DDPBlockEnd);
    edArtnetIP->SetAddress(settings.ArtnetAddress);
    edArtnetPortStart->setValue(settings.ArtnetPortStart);
    edArtnetPortEnd->setValue(settings.ArtnetPortEnd);
    // The Art-Net sync box shows the same E131Sync setting.
    cbArtnetSync->setChecked(settings.E131Sync);
    UpdatingControls = false;

    // With the flag cleared, enabled states, colours, marks and the note are derived from the
    // settings rather than from the controls.
    UpdateMulticastControls();
    UpdateArtnetControls();
    UpdateControlColors();
    UpdateUniverseControls();
    UpdateDestinationMarks();
    UpdateKeepAliveNote();
    edConnectionType->setFocus();
}

void TfmSettings::ApplyControls()
{
    // Set while LoadControls or UpdateInterfaceList fill the controls.
    if (UpdatingControls)
        return;
    TSettings& settings = dm.Settings();
    // With nothing selected, currentIndex is -1, which is clamped to the first format.
    settings.DisplayFormat = static_cast<TDisplayFormat>(std::max(edDisplayFormat->currentIndex(), 0));
    settings.StartChannel = edStartChannel->value();
    settings.EndChannel = edEndChannel->value();
    settings.ShortFrame = cbShortFrame->isChecked();
    settings.FrameRepeatEnabled = cbIdleRepeat->isChecked();
    settings.SetFrameRepeatDelay(edIdleDelay->value());
    // The edit's range of 0 to 255 fits a byte.
    settings.StartCode = static_cast<std::uint8_t>(edStartCode->value());
    settings.SetMaxFrameRate(edMaxRate->value());

    settings.E131Multicast = cbMulticast->isChecked();
    // An address being typed stays out of the settings until it is complete; the last complete one holds.
    settings.E131Address = edIPUnicast->Address();
    settings.E131Port = edIPPort->value();
    settings.E131Priority = static_cast<std::uint8_t>(edPriority->value());
    // Reads the selected entry's adapter name. The first entry carries a null string.
    settings.E131Interface = edNetworkInterface->currentData().toString();
    settings.E131TTL = edMulticastTTL->value();
    settings.E131Sync = cbSyncUniverses->isChecked();
    settings.E131SyncUniverse = edSyncUniverse->value();

    TUniverseList& universes = settings.E131Universes;
    // With neither button checked, checkedId is -1, which counts as basic.
    universes.AdvancedMode = rgUniverseMode->checkedId() == 0;
    universes.SetBasicStart(static_cast<std::uint16_t>(edUniverseStart->value()));
    universes.SetBasicEnd(static_cast<std::uint16_t>(edUniverseEnd->value()));
    for (int i = 0; i < static_cast<int>(edUniverse.size()) && i < universes.Count(); ++i)
        universes.Items(i).SetNo(static_cast<std::uint16_t>(edUniverse[static_cast<std::size_t>(i)]->value()));

    settings.DDPAddress = edDDPIP->Address();
    settings.DDPBlockStart = edDDPBlockStart->value();
    settings.DDPBlockEnd = edDDPBlockEnd->value();

    // Broadcast wins over listening nodes, and unicast is what remains.
    settings.ArtnetDestination = cbArtnetBroadcast->isChecked()   ? TArtnetDestination::adBroadcast
                                 : cbArtnetListening->isChecked() ? TArtnetDestination::adListeningNodes
                                                                  : TArtnetDestination::adUnicast;
    settings.ArtnetAddress = edArtnetIP->Address();
    settings.ArtnetInterface = edArtnetInterface->currentData().toString();
    settings.ArtnetPortStart = edArtnetPortStart->value();
    settings.ArtnetPortEnd = edArtnetPortEnd->value();
    {
        // Mirrors the shared sync setting without emitting toggled, so nothing connected to the
        // box runs again from inside ApplyControls.
        const QSignalBlocker quiet(cbArtnetSync);
        cbArtnetSync->setChecked(settings.E131Sync);
    }

    UpdateMulticastControls();
    UpdateArtnetControls();
    UpdateControlColors();
    UpdateUniverseControls();
    UpdateArtnetDiscovery();
    // Rebuilding the output universes hands every setting to the engine: the next frame carries them.
    fHost.UpdateUniversesFromSettings();
    // Runs after the hand-over to the host, reading the refusal the data module reports at that
    // point.
    UpdateDestinationMarks();
    UpdateArtnetListeners();
    UpdateKeepAliveNote();
    fHost.UpdateStatusBar(TStatusPanel::spAll);
}

void TfmSettings::SettingChanged()
{
    ApplyControls();
}

void TfmSettings::edConnectionTypeSelect(int index)
{
    // The index is cast straight to the enum, which relies on the list's order. The host may fall
    // back to another connection; UpdateConnectionType shows the outcome.
    fHost.ExecuteConnection(static_cast<TConnectionType>(index));
}

void TfmSettings::edDisplayFormatChange()
{
    if (UpdatingControls)
        return;
    ApplyControls();
    // Other windows show values in the display format, so the host redraws them.
    fHost.UpdateWindows();
}

void TfmSettings::edStartChannelChange()
{
    if (UpdatingControls)
        return;
    // Unlike the universe and DDP ranges, channels have no span limit. For example, start 100 with
    // end 50 raises end to 100. That setValue fires edEndChannelChange, which finds the pair
    // already in order.
    if (edEndChannel->value() < edStartChannel->value())
        edEndChannel->setValue(edStartChannel->value());
    ApplyControls();
}

void TfmSettings::edEndChannelChange()
{
    if (UpdatingControls)
        return;
    if (edEndChannel->value() < edStartChannel->value())
        edStartChannel->setValue(edEndChannel->value());
    ApplyControls();
}

void TfmSettings::edUniverseStartChange()
{
    if (UpdatingControls)
        return;
    // For example, with start set to 40 and end at 20, end rises to 40.
    coupleRange(edUniverseStart, edUniverseEnd, kBasicUniverseSpan, edUniverseStart);
    ApplyControls();
}

void TfmSettings::edUniverseEndChange()
{
    if (UpdatingControls)
        return;
    coupleRange(edUniverseStart, edUniverseEnd, kBasicUniverseSpan, edUniverseEnd);
    ApplyControls();
}

void TfmSettings::edDDPBlockStartChange()
{
    if (UpdatingControls)
        return;
    coupleRange(edDDPBlockStart, edDDPBlockEnd, ddp::kMaxBlocks, edDDPBlockStart);
    ApplyControls();
}

void TfmSettings::edDDPBlockEndChange()
{
    if (UpdatingControls)
        return;
    coupleRange(edDDPBlockStart, edDDPBlockEnd, ddp::kMaxBlocks, edDDPBlockEnd);
    ApplyControls();
}

void TfmSettings::UpdateConnectionType()
{
    const TConnectionType connection = dm.Settings().ConnectionType();
    // Exactly one of the four connection panels is visible; General stays visible throughout.
    cpDMX->setVisible(connection == TConnectionType::ctDMX);
    cpE131->setVisible(connection == TConnectionType::ctE131);
    cpDDP->setVisible(connection == TConnectionType::ctDDP);
    cpArtnet->setVisible(connection == TConnectionType::ctArtnet);
    // DDP and Art-Net carry no start code.
    edStartCode->setEnabled(connection != TConnectionType::ctDDP && connection != TConnectionType::ctArtnet);
    // A dongle's line sets its own pace.
    edMaxRate->setEnabled(connection != TConnectionType::ctDMX);
    // The list shows the connection in use, also when the switch fell back from the one picked.
    const QSignalBlocker quiet(edConnectionType);
    setIndex(edConnectionType, static_cast<int>(connection));
    UpdateMulticastControls();
    UpdateDestinationMarks();
    UpdateKeepAliveNote();
    // Measured after the visibility changes, because the height follows the panels that are shown.
    UpdateFormHeight();
    UpdateArtnetDiscovery();
}

void TfmSettings::UpdateDestinationMarks()
{
    // The connection in use says what it refuses, and the field that names it says why.
    const TRefusal refusal = dm.DestinationRefusal();
    const TConnectionType connection = dm.Settings().ConnectionType();
    const auto reasonFor = [&](TConnectionType owner, TRefusal::TSetting setting) {
        // Returns the reason only when the connection in use owns the field and the refusal names
        // that setting. Every other field gets an empty reason, which clears its mark.
        return connection == owner && refusal.Setting == setting ? refusal.Reason : QString();
    };
    edIPUnicast->SetProblem(reasonFor(TConnectionType::ctE131, TRefusal::TSetting::rsAddress));
    edDDPIP->SetProblem(reasonFor(TConnectionType::ctDDP, TRefusal::TSetting::rsAddress));
    edArtnetIP->SetProblem(reasonFor(TConnectionType::ctArtnet, TRefusal::TSetting::rsAddress));
    markRefused(edArtnetInterface, reasonFor(TConnectionType::ctArtnet, TRefusal::TSetting::rsAdapter));
}

void TfmSettings::UpdateFormHeight()
{
    // The window is as high as the panels shown need, and as wide as the widest panel of any connection, so
    // that it keeps its width when the connection changes.
    QLayout* panels = fScroller->widget()->layout();
    // Activating the layout first makes its size hint reflect panels that were just shown or
    // hidden.
    panels->activate();
    const QSize needed = panels->totalSizeHint();
    int width = needed.width();
    for (const QGroupBox* panel : {cpGeneral, cpDMX, cpE131, cpDDP, cpArtnet})
        width = std::max(width, panel->sizeHint().width() + panels->contentsMargins().left() +
                                    panels->contentsMargins().right());
    width = std::max(kClientWidth, width);
    int height = needed.height();
    // Never beyond the screen's usable area, title bar included: what does not fit scrolls.
    const QSize room = clientRoom(*this);
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Too high: the height is cut to the room available, and the vertical scroll bar adds to the
    // width.
    if (height > room.height()) {
        height = room.height();
        width += scrollBar;
    }
    // Too wide: the width is cut, and the horizontal scroll bar adds to the height, still within
    // the room.
    if (width > room.width()) {
        width = room.width();
        height = std::min(height + scrollBar, room.height());
    }
    // A fixed size, so the operator cannot resize the window.
    setFixedSize(width, height);
}

void TfmSettings::FitOnScreen()
{
    // Only a window the window manager has placed knows its title bar: the size is checked against the screen
    // again with it.
    UpdateFormHeight();
}

void TfmSettings::UpdateMulticastControls()
{
    const TSettings& settings = dm.Settings();
    {
        // Blocked so that setting the radio button from the settings does not call SettingChanged
        // and write the settings again.
        const QSignalBlocker quietMulticast(cbMulticast);
        const QSignalBlocker quietUnicast(cbUnicast);
        (settings.E131Multicast ? cbMulticast : cbUnicast)->setChecked(true);
    }
    edIPMulticast->setEnabled(settings.E131Multicast);
    edIPUnicast->setEnabled(!settings.E131Multicast);
    edNetworkInterface->setEnabled(settings.E131Multicast);
    edMulticastTTL->setEnabled(settings.E131Multicast);
    // The port edit is enabled only on E1.31, the one connection whose panel shows it.
    edIPPort->setEnabled(settings.ConnectionType() == TConnectionType::ctE131);
}

void TfmSettings::UpdateControlColors()
{
    const TSettings& settings = dm.Settings();
    // A non-zero start code and a port other than e131::kDefaultPort are marked yellow.
    markField(edStartCode, settings.StartCode != 0);
    markField(edIPPort, settings.E131Port != e131::kDefaultPort);
}

void TfmSettings::UpdateUniverseControls()
{
    const bool advanced = dm.Settings().E131Universes.AdvancedMode;
    // Basic mode edits the start and end of a range; advanced mode edits the individual entries.
    edUniverseStart->setEnabled(!advanced);
    edUniverseEnd->setEnabled(!advanced);
    for (TSpinEdit* edit : edUniverse)
        edit->setEnabled(advanced);
    edSyncUniverse->setEnabled(dm.Settings().E131Sync);
}

void TfmSettings::UpdateInterfaceList()
{
    // The adapters as they are now: one may have been plugged in or gone since the window was last shown.
    const bool filling = std::exchange(UpdatingControls, true);
    const std::vector<TIPv4Adapter> adapters = ListIPv4Adapters();
    const TSettings& settings = dm.Settings();
    fillAdapterList(edNetworkInterface, kSystemDefaultInterface, adapters, settings.E131Interface);
    // Broadcast has no system default: the network is the operator's choice.
    fillAdapterList(edArtnetInterface, QStringLiteral("No adapter"), adapters, settings.ArtnetInterface);
    UpdatingControls = filling;
}

void TfmSettings::SetConnectionListEnabled(bool enabled)
{
    edConnectionType->setEnabled(enabled);
}

void TfmSettings::UpdateSerialList()
{
    // clear and addItem do not emit activated, so filling the list never runs edDongleListSelect.
    edDongleList->clear();
    const std::vector<TDongleInfo> dongles = dm.DongleList().Items();
    for (const TDongleInfo& dongle : dongles)
        edDongleList->addItem(dongleName(dongle));
    // An empty list would leave the operator guessing; its one entry picks nothing (edDongleListSelect).
    if (dongles.empty())
        edDongleList->addItem(QString::fromLatin1(kNoDongleFound));
    // With no dongles, the one message entry is selected.
    edDongleList->setCurrentIndex(dongles.empty() ? 0 : dm.ActiveDongleIndex());
    edDongleList->setEnabled(true);
}

void TfmSettings::DongleListBeginUpdate()
{
    // Set even while the window is hidden, so FormShow knows a rebuild is running.
    fDongleListUpdating = true;
    if (!isVisible())
        return;
    edDongleList->clear();
    edDongleList->addItem(kDongleListUpdating);
    edDongleList->setCurrentIndex(0);
    // Disabled so nothing can be picked while the entries are being replaced.
    edDongleList->setEnabled(false);
}

void TfmSettings::DongleListEndUpdate()
{
    fDongleListUpdating = false;
    // A hidden window fills the list when it is shown again.
    if (isVisible())
        UpdateSerialList();
}

void TfmSettings::edDongleListSelect(int index)
{
    // During a rebuild the list holds only the wait message.
    if (dm.DongleList().UpdateBusy() || fDongleListUpdating)
        return;
    const std::vector<TDongleInfo> dongles = dm.DongleList().Items();
    // An index past the dongles, such as the no-dongle message at index 0 of an empty list,
    // changes nothing.
    if (index < 0 || index >= static_cast<int>(dongles.size()))
        return;
    TSettings& settings = dm.Settings();
    const TDongleInfo& picked = dongles[static_cast<std::size_t>(index)];
    // Dongles with one serial number (clone chips) differ by where they are plugged in.
    const auto active = dm.ActiveDongle();
    // Counts as changed when there is no active dongle, or when the picked one differs in serial
    // number or location.
    const bool changed = !active || active->SerialNo() != picked.SerialNo || active->Location() != picked.Location;
    // Stored even when nothing changed or the connection is not USB DMX, so the pick is remembered
    // for a later switch.
    settings.DMXSerialNo = picked.SerialNo;
    settings.DMXLocation = picked.Location;
    // Only a real change on the DMX connection reopens the output.
    if (!changed || settings.ConnectionType() != TConnectionType::ctDMX)
        return;
    // The key takes the serial number and location just stored, together with the description
    // already in the settings.
    const TDongleKey key{settings.DMXSerialNo, settings.DMXDescription, settings.DMXLocation};
    if (dm.OutputEnabled()) {
        // Output moves to the new dongle: off (closing the old one), select, on again.
        fHost.ExecuteOutputToggle();
        dm.SelectDongle(key);
        fHost.ExecuteOutputToggle();
    } else {
        dm.SelectDongle(key);
    }
    fHost.UpdateActionList();
    // Only the target part of the status bar needs redrawing.
    fHost.UpdateStatusBar(TStatusPanel::spTarget);
}
