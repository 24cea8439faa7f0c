#pragma once

#include "model/channel_keypad.h"
#include "model/dmx_types.h"
#include "model/level_sources.h"
#include "windows/monitor_form.h"
#include "windows/rdm_form.h"
#include "windows/settings_form.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QStringList>

#include <array>
#include <chrono>
#include <memory>

class QAction;
class QBoxLayout;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class Tdm;
enum class TStatusPanel : std::uint8_t;
class TDisplayLoss;
class TfmAbout;
class TfmDataView;
class TLocalAddress;
class TStepTimer;
class TStickyMenu;
class TCloseRequestFilter;
struct TDeviceChange;
class TUsbMonitor;

// The main window. It reaches the engine only through the data module it is given. Its definition is split
// by concern: main_lifecycle.cpp (frame, start and close), main_info.cpp (Info menu, log and About
// commands), main_levels.cpp (level sources), main_output.cpp (output and connection commands, universe
// menu), main_dongles.cpp (devices plugged in and out, dongles that cannot be opened), main_status.cpp (status
// bar) and main_windows.cpp (the settings, data view, RDM and monitor windows); the test
// sources main_chaser.cpp, main_patterns.cpp (identify and the effect), main_faders.cpp (with the channel keypad in
// main_keypad.cpp), main_address_setter.cpp and main_snapshots.cpp.
class TfmMain : public QMainWindow, private TSettingsWindowHost, private TRdmWindowHost, private TMonitorHost {
    Q_OBJECT

public:
    explicit TfmMain(Tdm& dm, QWidget* parent = nullptr);
    ~TfmMain() override;

    // Makes `source` drive the live frame, moves the highlight to its group and requests a frame.
    void SelectSource(TLevelSource source);
    // Refreshes the windows that show the live frame.
    void UpdateWindows() override;
    // The one place where command states are computed.
    void UpdateActionList() override;
    // The connection switch; reachable only while output is off.
    void SelectConnection(TConnectionType value);
    void UpdateStatusBar(TStatusPanel panel) override;
    // Rebuilds the output universes from the settings, then the universe menu.
    void UpdateUniversesFromSettings() override;
    void UpdateUniverseMenu();

    // The folder of the settings and log files, ending in a separator.
    const QString& SettingsPath() const { return fSettingsPath; }

    TLevelSource ActiveSource() const { return fActiveSource; }
    TLevelSource RGBPageSource() const { return fRGBPageSource; }

    // The end of the session (a signal, the desktop's logout): closes as the close button does, boxes that are
    // open included, so positions and settings are saved.
    void EndSession();

    // The first show puts the window back where it was closed.
    void setVisible(bool visible) override;
    // None: the tool bars stay.
    QMenu* createPopupMenu() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // main_lifecycle.cpp
    void FormCreate();
    void FormShow();
    void FormClose();
    void createFrame();
    void createKeys();
    void connectEngine();
    void reportLogReadProblem();
    void loadSettings();
    void keepSettingsFileAside(const QString& problem, const QString& outcome);
    void applyComponentId();
    void ReportStartProblems();
    void closeOverOpenBoxes();
    void DisplayLost();

    // main_info.cpp
    void createInfoMenu();
    void mnInfoPopup();
    void actLogEnabledExecute();
    void actLogViewExecute();
    void actLogClearExecute();
    void ReportLogWriteFailure(const QString& message);
    void actShowAboutExecute();
    void mnWebLinkClick();

    // main_levels.cpp
    void createLevelSources(QWidget* page);
    void bindGroupClick(QWidget* control, TLevelSource source);
    void setGroupHighlight(QGroupBox* group, bool active);
    void copyToLiveFrame(const TDMXArray& levels);
    void PageControlChange(int index);
    void edRGBClick();
    void edAllClick();
    void edChaserClick();
    void edRedChange();
    void edGreenChange();
    void edBlueChange();
    void edIntensityChange();
    void slRedChange();
    void slGreenChange();
    void slBlueChange();
    void slIntensityChange();
    void btToggleRedClick();
    void btToggleGreenClick();
    void btToggleBlueClick();
    void btToggleIntensityClick();
    void editChange(bool& adjusting, const QSpinBox& edit, QSlider& slider);
    void rgbBarChange(TRGBColour colour, bool& adjusting, QSpinBox& edit, const QSlider& slider);
    void toggleClick(QSpinBox& edit);

    // main_output.cpp
    void createOutputCommands();
    void actOutputEnabledExecute(bool on);
    void actConnectionDMXExecute();
    void actConnectionE131Execute();
    void actConnectionDDPExecute();
    void actConnectionArtnetExecute();
    void UniverseItemClick(QAction* item);
    void actDongleListRefreshExecute();
    void DongleListUpdating(bool updating);
    void ReportSendFailure();
    // A multicast adapter that is not there any more gives way to the system default; returns what to tell the
    // operator, or nothing when the chosen one is there.
    QString dropMissingMulticastAdapter();

    // main_dongles.cpp
    void createDeviceWatch();
    // A port device arrived or left: the system's notice, handed to the dongle list while it matters.
    void WMDeviceChange(const TDeviceChange& change);

    // main_status.cpp
    void createStatusBar();
    // Tells a screen reader the sequence number at most once a second, the last one at the end.
    void nameSequencePanel();
    bool sequenceDrawWaits();

    // main_chaser.cpp
    void createChaser(QGroupBox* group);
    void UpdateChaser();
    void actChaseRunExecute();
    void actChasePauseExecute();
    void actChaseResetExecute();
    void actChaseStepFwdExecute();
    void actChaseStepBackExecute();
    void edChaseIntensityChange();
    void slChaseIntensityChange();
    void edChaseDelayChange();
    void slChaseDelayChange();
    void edChaseGroupingChange();
    void applyChaserSettings();
    void storeChaserSettings();

    // main_faders.cpp
    void createFaders(QWidget* page);
    int faderOf(const QObject* control) const;
    void edfaderChange();
    void slFaderChange();
    void btToggleClick();
    void btAllFadersOnClick();
    void btAllFadersOffClick();
    void setAllFaders(std::uint8_t level);
    void edFaderStartChange();
    void UpdateFaderLabels();
    void UpdateFaderValues();
    void applyFaderSettings();
    void storeFaderSettings();

    // main_patterns.cpp
    void createPatterns(QWidget* page);
    void applyPatternSettings();
    void edEffectChange();
    // Draws the effect at its time and, when it drives the frame, sends it; selects it otherwise.
    void UpdateEffect();
    void EffectTimerTick();
    std::chrono::milliseconds effectElapsed() const;
    // The effect's step in milliseconds: the slower of the frame rate cap and the chaser's period.
    int effectInterval() const;
    void actEffectStartExecute();
    void actEffectStopExecute();

    // main_keypad.cpp
    void createKeypad(QBoxLayout* layout);
    void actChannelKeypadExecute();
    void edChannelKeypadReturn();
    void showFaderLevels();

    // main_address_setter.cpp
    void createAddressSetter(QWidget* page);
    void UpdateAddressSetter();
    void edAddressSetterBoardTypeChange();
    void edAddressSetterStartChange();
    void showAddressSetterPage();

    // main_snapshots.cpp
    void createSnapshotBar();
    void setSnapshotHighlight(bool active);
    void actSnapshotSaveExecute();
    void actSnapshotLoadExecute();
    void actSnapshotDeleteExecute();
    void actSnapshotToFadersExecute();
    void actSnapshotRenameExecute();
    void actSnapshotOverwriteExecute();
    void UpdateSnapshotList(int selected);
    // An entry after "Off" is selected in the snapshot selector.
    bool snapshotSelected() const;

    // main_windows.cpp
    void createWindowCommands();
    void createSecondaryWindows();
    void actSettingsExecute(bool show);
    void actDataViewExecute(bool show);
    void actRdmExecute(bool show);
    std::unique_ptr<TRdmWorker> OpenRdm(const TRdmLineChoice& choice, QString* line, QString* reason) override;
    std::optional<TRdmArtnetOffer> RdmArtnet() override;
    void RdmClosed() override;
    void LogRdm(const QString& description, bool failed) override;
    void actMonitorExecute(bool show);
    TE131MonitorConfig MonitorConfig() const override;
    TOwnOutput OwnOutput() const override;
    void restoreSecondaryWindows();
    void storeSecondaryWindows();
    void ExecuteConnection(TConnectionType value) override;
    void ExecuteOutputToggle() override;
    QAction* DongleListRefreshCommand() override { return actDongleListRefresh; }

    Tdm& dm;
    bool AppLoaded = false;
    // The size the window is laid out at; a smaller screen gets less, and the pages scroll.
    QSize fNaturalSize;
    QString fSettingsPath;
    // Told to the operator once the window is on screen.
    QStringList fStartProblems;
    // Off when an unreadable settings file could not be moved aside: closing must not overwrite it.
    bool fSaveSettings = true;
    // The session is ending: the close that follows has nobody to answer a box.
    bool fSessionEnding = false;
    // While the first show runs, before the event loop does: a box then would be out of reach of the signals and
    // closes that end the program, so what is to be told waits in fStartProblems.
    bool fFirstShowRunning = false;
    // The connection last chosen, in the settings file or by the operator. Saved at close even when this run
    // fell back from it (USB without libftdi1), so that it comes back once the library is installed.
    TConnectionType fChosenConnection = TConnectionType::ctE131;
    // The window manager's close, also while a box blocks this window.
    std::unique_ptr<TCloseRequestFilter> fCloseFilter;
    // The display gone: what a close keeps is kept before Qt ends the program.
    std::unique_ptr<TDisplayLoss> fDisplayLoss;

    TLevelSource fActiveSource = TLevelSource::lsNone;
    TLevelSource fRGBPageSource = TLevelSource::lsNone;
    // What the Patterns page drives when it is shown.
    TLevelSource fPatternsPageSource = TLevelSource::lsIdentify;

    int ChaseChannel = 0;
    bool AdjustingRed = false;
    bool AdjustingGreen = false;
    bool AdjustingBlue = false;
    bool AdjustingIntensity = false;
    bool AdjustingChaseRate = false;
    bool AdjustingChaseIntensity = false;
    bool AdjustingFaderEdit = false;
    bool AdjustingFaderSlider = false;
    TChaserStatus ChaserStatus = TChaserStatus::csPaused;
    TDMXArray RGBLevels{};
    TDMXArray AllLevels{};
    TDMXArray ChaserLevels{};
    TDMXArray FaderLevels{};
    TDMXArray AddressSetterLevels{};
    TDMXArray IdentifyLevels{};
    TDMXArray EffectLevels{};

    // Commands.
    QAction* actOutputEnabled = nullptr;
    // Output's own tool tip, to which a reason it is greyed is added.
    QString fOutputTip;
    QAction* actConnectionDMX = nullptr;
    QAction* actConnectionE131 = nullptr;
    QAction* actConnectionDDP = nullptr;
    QAction* actConnectionArtnet = nullptr;
    QAction* actLogEnabled = nullptr;
    QAction* actLogView = nullptr;
    QAction* actLogClear = nullptr;
    QAction* actShowAbout = nullptr;
    QAction* actSettings = nullptr;
    QAction* actDataView = nullptr;
    QAction* actRdm = nullptr;
    QAction* actMonitor = nullptr;
    QAction* actDongleListRefresh = nullptr;
    QAction* actChaseRun = nullptr;
    QAction* actChasePause = nullptr;
    QAction* actChaseReset = nullptr;
    QAction* actChaseStepFwd = nullptr;
    QAction* actChaseStepBack = nullptr;
    QAction* actSnapshotSave = nullptr;
    QAction* actSnapshotLoad = nullptr;
    QAction* actSnapshotDelete = nullptr;
    QAction* actSnapshotToFaders = nullptr;
    QAction* actSnapshotRename = nullptr;
    QAction* actSnapshotOverwrite = nullptr;

    // Frame.
    QToolBar* tbGeneral = nullptr;
    QToolBar* tbSnapshot = nullptr;
    QToolButton* tbbSettings = nullptr;
    QToolButton* tbbDataView = nullptr;
    QToolButton* tbbRdm = nullptr;
    QToolButton* tbbOutput = nullptr;
    TStickyMenu* mnUniverseList = nullptr;
    QToolButton* tbbInfo = nullptr;
    QMenu* mnInfo = nullptr;
    QAction* mnLocalIP = nullptr;
    QAction* mnGatewayIP = nullptr;
    QAction* mnE131CCID = nullptr;
    QMenu* mnLog = nullptr;
    QAction* mnWebLink = nullptr;
    TLocalAddress* fLocalAddress = nullptr;
    TfmAbout* fmAbout = nullptr;
    TfmSettings* fmSettings = nullptr;
    TfmDataView* fmDataView = nullptr;
    TfmRdm* fmRdm = nullptr;
    TfmMonitor* fmMonitor = nullptr;
    // Between the begin and end of a dongle list rebuild.
    bool fDongleListUpdating = false;
    // Where udev tells of devices plugged in and out; only while the driver is loaded.
    TUsbMonitor* fUsbMonitor = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget* tsRGB = nullptr;
    QWidget* tsFaders = nullptr;
    QWidget* tsAddressSetter = nullptr;
    QWidget* tsPatterns = nullptr;

    // Level sources.
    QGroupBox* gbRGB = nullptr;
    QGroupBox* gbAll = nullptr;
    QGroupBox* gbChaser = nullptr;
    QSpinBox* edRed = nullptr;
    QSpinBox* edGreen = nullptr;
    QSpinBox* edBlue = nullptr;
    QSpinBox* edIntensity = nullptr;
    QSlider* slRed = nullptr;
    QSlider* slGreen = nullptr;
    QSlider* slBlue = nullptr;
    QSlider* slIntensity = nullptr;
    QPushButton* btToggleRed = nullptr;
    QPushButton* btToggleGreen = nullptr;
    QPushButton* btToggleBlue = nullptr;
    QPushButton* btToggleIntensity = nullptr;
    // Which source a press on a control of the first page's groups selects.
    QHash<QObject*, TLevelSource> fClickSources;

    // Chaser.
    QSpinBox* edChaseIntensity = nullptr;
    QSlider* slChaseIntensity = nullptr;
    QSpinBox* edChaseDelay = nullptr;
    QSlider* slChaseDelay = nullptr;
    QComboBox* edChaseGrouping = nullptr;
    TStepTimer* ChaseTimer = nullptr;

    // Faders, indexed by fader number minus one.
    std::array<QLabel*, kFaderCount> lbFader{};
    std::array<QSpinBox*, kFaderCount> edFader{};
    std::array<QSlider*, kFaderCount> slFader{};
    std::array<QPushButton*, kFaderCount> btToggle{};
    QSpinBox* edFaderStart = nullptr;
    QPushButton* btAllFadersOn = nullptr;
    QPushButton* btAllFadersOff = nullptr;

    // Patterns: identify and the effect.
    QGroupBox* gbIdentify = nullptr;
    QGroupBox* gbEffect = nullptr;
    QAction* actIdentify = nullptr;
    QAction* actEffectStart = nullptr;
    QAction* actEffectStop = nullptr;
    QComboBox* edEffectShape = nullptr;
    QSpinBox* edEffectPeriod = nullptr;
    QSpinBox* edEffectSpread = nullptr;
    QSpinBox* edEffectLevel = nullptr;
    TStepTimer* EffectTimer = nullptr;
    QElapsedTimer fEffectClock;
    bool fEffectRunning = false;
    // Where a stopped effect stands in its time.
    std::chrono::milliseconds fEffectStoppedAt{0};

    // Channel keypad: the command line and what became of the last command.
    QLineEdit* edChannelKeypad = nullptr;
    QLabel* lbChannelKeypadMessage = nullptr;
    QAction* actChannelKeypad = nullptr;
    // What "@ level" and a leading "+" or "-" go on from.
    TChannelSet fKeypadSelection;

    // Address setter.
    QComboBox* edAddressSetterBoardType = nullptr;
    QSpinBox* edAddressSetterStart = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* lbAddressSetterLevels = nullptr;

    // Snapshots tool bar.
    QFrame* tbcSnapshotList = nullptr;
    QComboBox* cbSnapshots = nullptr;
    QMenu* mnSnapshotEdit = nullptr;

    // Status bar panels, left to right.
    std::array<QLabel*, 5> fStatusPanels{};
    QElapsedTimer fSequenceNamed;
    // Per connection: a frame sent on it has been shown, so its panel carries a number.
    std::array<bool, 4> fSequenceShownOn{};
    QTimer* fSequenceNameTimer = nullptr;
    // When a frame's refresh last drew the sequence number, and the refresh that draws the latest one after a
    // burst.
    QElapsedTimer fSequenceDrawn;
    QTimer* fSequenceDrawTimer = nullptr;
};
