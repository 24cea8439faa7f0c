#pragma once

#include "model/dmx_types.h"
#include "windows/secondary_window.h"

#include <QTimer>

#include <array>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QRadioButton;
class QScrollArea;
class QLabel;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TContentColumns;
class Tdm;
class TIPv4Edit;
class TSpinEdit;
enum class TStatusPanel : std::uint8_t;

// What the settings window needs of the main window, which sits above it.
// What the dongle list, the Output command and the target panel say when no dongle is attached.
inline constexpr char kNoDongleFound[] = "No USB DMX dongle found";

class TSettingsWindowHost {
public:
    virtual ~TSettingsWindowHost() = default;

    // The connection switch, as the connection commands run it.
    virtual void ExecuteConnection(TConnectionType value) = 0;
    // The output command: output goes off when it is on, on when it is off.
    virtual void ExecuteOutputToggle() = 0;
    virtual void UpdateActionList() = 0;
    virtual void UpdateStatusBar(TStatusPanel panel) = 0;
    // Rebuilds the output universes from the settings (applying them to the engine) and the universe menu.
    virtual void UpdateUniversesFromSettings() = 0;
    // Refreshes the windows that show the live frame.
    virtual void UpdateWindows() = 0;
    // The command that asks for a new list of dongles; the dongle panel's button runs it and follows it.
    virtual QAction* DongleListRefreshCommand() = 0;
};

// The settings window: every setting that is not on the main window, written into the settings the moment
// a control changes and applied at once. A modeless tool window that lives as long as the program.
class TfmSettings : public TSecondaryWindow {
    Q_OBJECT

public:
    TfmSettings(Tdm& dm, TSettingsWindowHost& host, QWidget* parent = nullptr);

    // Shows the panel of the connection in use; the main window calls it after every connection switch.
    void UpdateConnectionType();
    // Refills the dongle list from the engine's list and selects the active dongle.
    void UpdateSerialList();
    // The connection list is offered only while output is off.
    void SetConnectionListEnabled(bool enabled);
    // Lists the adapters E1.31 multicast can leave by and Art-Net can broadcast by as they are now, the chosen ones
    // selected.
    void UpdateInterfaceList();
    // Polls for Art-Net nodes while the Art-Net panel is shown or Art-Net output is on, and stops otherwise.
    void UpdateArtnetDiscovery();

protected:
    void FormShow() override;
    void FitOnScreen() override;

private:
    void createGeneralPanel();
    void createDongleSection();
    void createE131Panel();
    void createDDPPanel();
    void createArtnetPanel();
    void connectHandlers();
    void connectArtnetHandlers();

    void LoadControls();
    void ApplyControls();
    void UpdateFormHeight();
    void UpdateMulticastControls();
    void UpdateControlColors();
    void UpdateUniverseControls();
    void UpdateArtnetControls();
    void UpdateArtnetNodeList();
    // How many of the nodes found output each Port-Address sent.
    void UpdateArtnetListeners();
    void ArtnetNodesChanged();
    // Marks the field whose destination the connection in use refuses, with the reason.
    void UpdateDestinationMarks();
    // Says, for E1.31 and Art-Net, that receivers let go of a source that sends too rarely.
    void UpdateKeepAliveNote();
    void DongleListBeginUpdate();
    void DongleListEndUpdate();

    void SettingChanged();
    void edConnectionTypeSelect(int index);
    void edDisplayFormatChange();
    void edStartChannelChange();
    void edEndChannelChange();
    void edUniverseStartChange();
    void edUniverseEndChange();
    void edDDPBlockStartChange();
    void edDDPBlockEndChange();
    void edArtnetPortStartChange();
    void edArtnetPortEndChange();
    // The node picked in the list becomes the destination, and its first output the first Port-Address.
    void btArtnetUseNodeClick();
    void edDongleListSelect(int index);

    Tdm& dm;
    TSettingsWindowHost& fHost;
    bool UpdatingControls = false;
    // Between the begin and end of a dongle list rebuild.
    bool fDongleListUpdating = false;

    QGroupBox* cpGeneral = nullptr;
    QGroupBox* cpDMX = nullptr;
    QGroupBox* cpE131 = nullptr;
    QGroupBox* cpDDP = nullptr;
    QGroupBox* cpArtnet = nullptr;
    QScrollArea* fScroller = nullptr;

    QComboBox* edConnectionType = nullptr;
    QComboBox* edDisplayFormat = nullptr;
    TSpinEdit* edStartChannel = nullptr;
    TSpinEdit* edEndChannel = nullptr;
    QCheckBox* cbShortFrame = nullptr;
    QCheckBox* cbIdleRepeat = nullptr;
    TSpinEdit* edIdleDelay = nullptr;
    TSpinEdit* edStartCode = nullptr;
    TSpinEdit* edMaxRate = nullptr;
    QLabel* lbKeepAlive = nullptr;

    QComboBox* edDongleList = nullptr;
    QToolButton* btDongleListRefresh = nullptr;

    QRadioButton* cbMulticast = nullptr;
    TIPv4Edit* edIPMulticast = nullptr;
    QRadioButton* cbUnicast = nullptr;
    TIPv4Edit* edIPUnicast = nullptr;
    TSpinEdit* edIPPort = nullptr;
    TSpinEdit* edPriority = nullptr;
    QComboBox* edNetworkInterface = nullptr;
    TSpinEdit* edMulticastTTL = nullptr;
    QCheckBox* cbSyncUniverses = nullptr;
    TSpinEdit* edSyncUniverse = nullptr;
    QButtonGroup* rgUniverseMode = nullptr;
    QRadioButton* rbAdvanced = nullptr;
    QRadioButton* rbBasic = nullptr;
    TSpinEdit* edUniverseStart = nullptr;
    TSpinEdit* edUniverseEnd = nullptr;
    std::array<TSpinEdit*, 16> edUniverse{};

    TIPv4Edit* edDDPIP = nullptr;
    TSpinEdit* edDDPBlockStart = nullptr;
    TSpinEdit* edDDPBlockEnd = nullptr;

    QRadioButton* cbArtnetUnicast = nullptr;
    TIPv4Edit* edArtnetIP = nullptr;
    QRadioButton* cbArtnetBroadcast = nullptr;
    QComboBox* edArtnetInterface = nullptr;
    QRadioButton* cbArtnetListening = nullptr;
    TSpinEdit* edArtnetPortStart = nullptr;
    TSpinEdit* edArtnetPortEnd = nullptr;
    QCheckBox* cbArtnetSync = nullptr;
    QLabel* lbArtnetSync = nullptr;
    QTreeWidget* lvArtnetNodes = nullptr;
    TContentColumns* fNodeColumns = nullptr;
    QLabel* lbArtnetNodes = nullptr;
    QPushButton* btArtnetUseNode = nullptr;
    QTreeWidget* lvArtnetListeners = nullptr;
    // Why node discovery is not running, shown under the node list.
    QString fArtnetDiscoveryProblem;
    // The node list follows the answers at most a few times a second: after an update, changes wait until this
    // runs out, then show as one.
    QTimer fNodeListTimer;
    bool fNodeListPending = false;
};
