#include "console/main_form.h"

#include "console/sticky_menu.h"
#include "engine/data_module.h"
#include "engine/log_file.h"
#include "version.h"
#include "windows/dialogs.h"
#include "windows/window_placement.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QLayout>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUuid>

namespace {
// The window's client area at 100 % with the fonts it was laid out for; larger fonts make it grow.
constexpr QSize kClientSize(590, 346);
} // namespace

TfmMain::TfmMain(Tdm& dataModule, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint)
    , dm(dataModule)
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral(ORVEL_PRODUCT));
    createOutputCommands();
    createWindowCommands();
    createFrame();
    createInfoMenu();
    createStatusBar();
    connectEngine();
    FormCreate();
    createDeviceWatch();
    createSecondaryWindows();

    // A fixed frame, but never smaller than its contents need with the desktop's fonts and scale.
    layout()->activate();
    setFixedSize(kClientSize.expandedTo(sizeHint()));
}

TfmMain::~TfmMain() = default;

void TfmMain::createFrame()
{
    tbGeneral = new QToolBar(QStringLiteral("General"), this);
    tbGeneral->setObjectName(QStringLiteral("tbGeneral"));
    tbGeneral->setMovable(false);
    tbGeneral->setFloatable(false);
    tbGeneral->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    addToolBar(Qt::TopToolBarArea, tbGeneral);

    tbbSettings = new QToolButton(tbGeneral);
    tbbSettings->setObjectName(QStringLiteral("tbbSettings"));
    tbbSettings->setDefaultAction(actSettings);
    tbbSettings->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbbSettings->setAccessibleName(QStringLiteral("Settings"));
    tbGeneral->addWidget(tbbSettings);

    tbbDataView = new QToolButton(tbGeneral);
    tbbDataView->setObjectName(QStringLiteral("tbbDataView"));
    tbbDataView->setDefaultAction(actDataView);
    tbbDataView->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbbDataView->setAccessibleName(QStringLiteral("Data View"));
    tbGeneral->addWidget(tbbDataView);

    tbbOutput = new QToolButton(tbGeneral);
    tbbOutput->setObjectName(QStringLiteral("tbbOutput"));
    tbbOutput->setDefaultAction(actOutputEnabled);
    tbbOutput->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbbOutput->setAccessibleName(QStringLiteral("Output"));
    tbGeneral->addWidget(tbbOutput);

    mnUniverseList = new TStickyMenu(this);
    mnUniverseList->setObjectName(QStringLiteral("mnUniverseList"));

    tbSnapshot = new QToolBar(QStringLiteral("Snapshots"), this);
    tbSnapshot->setObjectName(QStringLiteral("tbSnapshot"));
    tbSnapshot->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    addToolBar(Qt::TopToolBarArea, tbSnapshot);
    createSnapshotBar();

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    tsRGB = new QWidget;
    tsRGB->setObjectName(QStringLiteral("tsRGB"));
    tsFaders = new QWidget;
    tsFaders->setObjectName(QStringLiteral("tsFaders"));
    tsAddressSetter = new QWidget;
    tsAddressSetter->setObjectName(QStringLiteral("tsAddressSetter"));
    PageControl->addTab(tsRGB, QStringLiteral("RGB / Single / Chaser"));
    PageControl->addTab(tsFaders, QStringLiteral("Faders"));
    PageControl->addTab(tsAddressSetter, QStringLiteral("Address Setter"));
    createLevelSources(tsRGB);
    createFaders(tsFaders);
    createAddressSetter(tsAddressSetter);
    connect(PageControl, &QTabWidget::currentChanged, this, &TfmMain::PageControlChange);
    setCentralWidget(PageControl);
}

void TfmMain::connectEngine()
{
    // The engine emits these on this thread; the per-frame sequence refresh arrives already merged.
    connect(&dm, &Tdm::StatusBarRequested, this, &TfmMain::UpdateStatusBar);
    connect(&dm, &Tdm::ActionListRequested, this, &TfmMain::UpdateActionList);
    connect(&dm, &Tdm::OutputStateChanged, actOutputEnabled, &QAction::setChecked);
    connect(&dm, &Tdm::SendFailed, this, &TfmMain::ReportSendFailure);
    connect(&dm, &Tdm::DongleListUpdating, this, [this] { DongleListUpdating(true); });
    connect(&dm, &Tdm::DongleListUpdated, this, [this] { DongleListUpdating(false); });
}

void TfmMain::FormCreate()
{
    fSettingsPath = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
                    QStringLiteral(ORVEL_COMPANY) + QLatin1Char('/') + QStringLiteral(ORVEL_PRODUCT) + QLatin1Char('/');
    if (!QDir().mkpath(fSettingsPath)) {
        fStartProblems << QStringLiteral("The settings folder %1 could not be created. Settings, snapshots and "
                                         "the log will not be kept when the program closes.")
                              .arg(QDir::toNativeSeparators(fSettingsPath));
    }

    TLogFile& log = dm.LogFile();
    log.SetFileName(fSettingsPath + QStringLiteral("log.txt"));
    log.SetAutoSave(true);

    loadSettings();
    keepUnreadableLog();
    applyComponentId();
    // The frame sender takes port, destinations and identifier from the settings just read.
    dm.ApplySettings();
}

void TfmMain::keepUnreadableLog()
{
    // The log is rewritten from what was read at every entry; what could not be read would be lost.
    TLogFile& log = dm.LogFile();
    const QString problem = log.ReadProblem();
    if (problem.isEmpty())
        return;
    const QString file = QDir::toNativeSeparators(log.FileName());
    QString moveError;
    const QString kept = keepUnreadableFile(log.FileName(), &moveError);
    if (kept.isEmpty()) {
        log.SetActive(false);
        fStartProblems << QStringLiteral("The log file %1 could not be read in full (%2), nor moved aside (%3). "
                                         "Logging is switched off so that file stays as it is.")
                              .arg(file, problem, moveError);
        return;
    }
    fStartProblems << QStringLiteral("The log file %1 could not be read in full (%2). It has been kept as %3; "
                                     "the entries that could be read go on in a new log.")
                          .arg(file, problem, QDir::toNativeSeparators(kept));
}

void TfmMain::loadSettings()
{
    TSettings& settings = dm.Settings();
    settings.FileName = fSettingsPath + QStringLiteral("settings.xml");
    // Without a settings file the log keeps its own state (active); a file sets it.
    settings.LogActive = dm.LogFile().Active();
    QString error;
    if (!settings.LoadFromFile(&error)) {
        const QString file = QDir::toNativeSeparators(settings.FileName);
        QString moveError;
        const QString kept = keepUnreadableFile(settings.FileName, &moveError);
        if (kept.isEmpty()) {
            fSaveSettings = false;
            fStartProblems << QStringLiteral("The settings file %1 could not be read (%2), nor moved aside (%3). "
                                             "The program starts with default settings and will not overwrite "
                                             "that file when it closes.")
                                  .arg(file, error, moveError);
        } else {
            fStartProblems << QStringLiteral("The settings file %1 could not be read (%2). It has been kept as %3, "
                                             "and the program starts with default settings.")
                                  .arg(file, error, QDir::toNativeSeparators(kept));
        }
    }
    dm.LogFile().SetActive(settings.LogActive);
}

void TfmMain::applyComponentId()
{
    // A stored identifier keeps this console the same E1.31 source from run to run; anything else is
    // replaced, and the new one is kept from the next close on.
    TSettings& settings = dm.Settings();
    QUuid cid;
    if (isGuidText(settings.E131GUID))
        cid = QUuid::fromString(settings.E131GUID);
    if (cid.isNull()) {
        cid = QUuid::createUuid();
        settings.E131GUID = cid.toString(QUuid::WithBraces).toUpper();
    }
}

void TfmMain::setVisible(bool visible)
{
    // A window placed while it is being shown lands with its client area where its frame should be, one
    // title bar too high; placed before, the frame goes exactly where it was closed.
    if (visible && !AppLoaded && !isVisible())
        restoreWindowPosition(*this, dm.Settings().MainFormPos.Top, dm.Settings().MainFormPos.Left);
    QMainWindow::setVisible(visible);
}

void TfmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    FormShow();
}

void TfmMain::FormShow()
{
    // Restoring from a minimized window shows it again; the settings are applied once.
    if (AppLoaded)
        return;
    AppLoaded = true;

    TSettings& settings = dm.Settings();
    dm.LogFile().Add(QStringLiteral("Application"), QStringLiteral("Form Show"), TLogSeverity::Information);
    applyChaserSettings();
    applyFaderSettings();

    // Start code, priority and source name reach the engine with the rest of the settings.
    dm.ApplySettings();

    SelectConnection(settings.ConnectionType());
    actChaseReset->trigger();
    SelectSource(TLevelSource::lsRGB);
    UpdateSnapshotList(0);
    UpdateActionList();
    UpdateStatusBar(TStatusPanel::spAll);
    UpdateUniversesFromSettings();
    restoreSecondaryWindows();
    tbbSettings->setFocus();
    dm.tmrFPS().start();

    // Told once the window is up, so the message has the window to stand on.
    if (!fStartProblems.isEmpty())
        QMetaObject::invokeMethod(this, &TfmMain::ReportStartProblems, Qt::QueuedConnection);
}

void TfmMain::ReportStartProblems()
{
    const QStringList problems = std::exchange(fStartProblems, {});
    dialogs::showMessage(this, dialogs::TMessageKind::Warning, problems.join(QStringLiteral("\n\n")));
}

void TfmMain::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TfmMain::FormClose()
{
    TSettings& settings = dm.Settings();
    settings.MainFormPos.Top = y();
    settings.MainFormPos.Left = x();
    storeSecondaryWindows();
    storeChaserSettings();
    storeFaderSettings();

    if (fSaveSettings) {
        QString error;
        if (!settings.SaveToFile(&error)) {
            dialogs::showMessage(this, dialogs::TMessageKind::Error,
                                 QStringLiteral("The settings could not be saved to %1 (%2). The settings file "
                                                "from before is unchanged.")
                                     .arg(QDir::toNativeSeparators(settings.FileName), error));
        }
    }
    dm.LogFile().Add(QStringLiteral("Application"), QStringLiteral("Form Close"), TLogSeverity::Information);
}
