#include "console/main_form.h"

#include "console/close_request_filter.h"
#include "console/command_button.h"
#include "console/commands.h"
#include "console/display_loss.h"
#include "console/output_button.h"
#include "console/session_end.h"
#include "console/sticky_menu.h"
#include "engine/data_module.h"
#include "engine/log_file.h"
#include "model/settings_folder.h"
#include "version.h"
#include "windows/dialogs.h"
#include "windows/scroller.h"
#include "windows/window_placement.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLayout>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUuid>

namespace {
// The window's client area at 100 % with the fonts it was laid out for; larger fonts make it grow.
constexpr QSize kClientSize(590, 346);
// More boxes than the program ever stacks: a box that will not close cannot keep the end of a session waiting.
constexpr int kMostNestedBoxes = 8;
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
    createKeys();
    connectEngine();
    FormCreate();
    createDeviceWatch();
    createSecondaryWindows();
    connect(new TSessionEnd(this), &TSessionEnd::EndRequested, this, &TfmMain::EndSession);
    fCloseFilter = std::make_unique<TCloseRequestFilter>(*this, [this] { closeOverOpenBoxes(); });
    QCoreApplication::instance()->installNativeEventFilter(fCloseFilter.get());

    // A fixed frame, but never smaller than its contents need with the desktop's fonts and scale, and never
    // larger than the screen leaves room for (then the pages scroll).
    layout()->activate();
    fNaturalSize = kClientSize.expandedTo(sizeHint());
    setFixedSize(fNaturalSize);
}

TfmMain::~TfmMain()
{
    // The RDM window tells this window when its line closes: it goes while this window is still whole.
    delete fmRdm;
}

QMenu* TfmMain::createPopupMenu()
{
    // The tool bars carry the Output and Info commands: a context menu that hides them would leave no way back.
    return nullptr;
}

void TfmMain::createFrame()
{
    tbGeneral = new QToolBar(QStringLiteral("General"), this);
    tbGeneral->setObjectName(QStringLiteral("tbGeneral"));
    tbGeneral->setMovable(false);
    tbGeneral->setFloatable(false);
    tbGeneral->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    addToolBar(Qt::TopToolBarArea, tbGeneral);

    tbbSettings = new TCommandButton(tbGeneral);
    tbbSettings->setObjectName(QStringLiteral("tbbSettings"));
    tbbSettings->setDefaultAction(actSettings);
    tbbSettings->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbbSettings->setAccessibleName(QStringLiteral("Settings"));
    tbGeneral->addWidget(tbbSettings);

    tbbDataView = new TCommandButton(tbGeneral);
    tbbDataView->setObjectName(QStringLiteral("tbbDataView"));
    tbbDataView->setDefaultAction(actDataView);
    tbbDataView->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbbDataView->setAccessibleName(QStringLiteral("Data View"));
    tbGeneral->addWidget(tbbDataView);

    tbbRdm = new TCommandButton(tbGeneral);
    tbbRdm->setObjectName(QStringLiteral("tbbRdm"));
    tbbRdm->setDefaultAction(actRdm);
    tbbRdm->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbbRdm->setAccessibleName(QStringLiteral("RDM"));
    tbGeneral->addWidget(tbbRdm);

    tbbOutput = new TOutputButton(tbGeneral);
    tbbOutput->setObjectName(QStringLiteral("tbbOutput"));
    tbbOutput->setDefaultAction(actOutputEnabled);
    tbbOutput->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbbOutput->setAccessibleName(QStringLiteral("Output"));
    tbGeneral->addWidget(tbbOutput);

    mnUniverseList = new TStickyMenu(this);
    mnUniverseList->setObjectName(QStringLiteral("mnUniverseList"));
    // Laid out with the universe menu's arrow, the widest it gets: the window's width is fixed from here, and the
    // tool bars must keep room for it. UpdateActionList takes the arrow away where the connection has no menu.
    tbbOutput->setMenu(mnUniverseList);
    tbbOutput->setPopupMode(QToolButton::MenuButtonPopup);

    tbSnapshot = new QToolBar(QStringLiteral("Snapshots"), this);
    tbSnapshot->setObjectName(QStringLiteral("tbSnapshot"));
    tbSnapshot->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    addToolBar(Qt::TopToolBarArea, tbSnapshot);
    createSnapshotBar();

    // The pages scroll where the screen is too small for the window.
    auto* pages = new TScroller(QStringLiteral("MainScroller"), this);
    PageControl = new QTabWidget(pages);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    tsRGB = new QWidget;
    tsRGB->setObjectName(QStringLiteral("tsRGB"));
    tsFaders = new QWidget;
    tsFaders->setObjectName(QStringLiteral("tsFaders"));
    tsAddressSetter = new QWidget;
    tsAddressSetter->setObjectName(QStringLiteral("tsAddressSetter"));
    PageControl->addTab(tsRGB, QStringLiteral("RGB / Single / Chaser"));
    PageControl->addTab(tsFaders, QStringLiteral("Faders"));
    tsPatterns = new QWidget;
    tsPatterns->setObjectName(QStringLiteral("tsPatterns"));
    PageControl->addTab(tsAddressSetter, QStringLiteral("Address Setter"));
    PageControl->addTab(tsPatterns, QStringLiteral("Patterns"));
    createLevelSources(tsRGB);
    createFaders(tsFaders);
    createAddressSetter(tsAddressSetter);
    createPatterns(tsPatterns);
    connect(PageControl, &QTabWidget::currentChanged, this, &TfmMain::PageControlChange);
    pages->setWidget(PageControl);
    setCentralWidget(pages);
}

void TfmMain::createKeys()
{
    giveKey(this, actOutputEnabled, QKeySequence(Qt::CTRL | Qt::Key_O));
    fOutputTip = actOutputEnabled->toolTip();
    giveKey(this, actSettings, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    giveKey(this, actDataView, QKeySequence(Qt::CTRL | Qt::Key_D));
    giveKey(this, actRdm, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    giveKey(this, actMonitor, QKeySequence(Qt::CTRL | Qt::Key_M));
    giveKey(this, actSnapshotSave, QKeySequence(Qt::CTRL | Qt::Key_S));
    giveKey(this, actChaseRun, QKeySequence(Qt::CTRL | Qt::Key_R));
    giveKey(this, actChasePause, QKeySequence(Qt::CTRL | Qt::Key_P));
    giveKey(this, actChannelKeypad, QKeySequence(Qt::CTRL | Qt::Key_K));

    // The pages follow Ctrl+Tab from any control, not only from the tabs themselves.
    const auto turnPage = [this](int step) {
        const int count = PageControl->count();
        PageControl->setCurrentIndex((PageControl->currentIndex() + step + count) % count);
    };
    auto* nextPage = new QAction(QStringLiteral("Next page"), this);
    nextPage->setObjectName(QStringLiteral("actPageNext"));
    nextPage->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
    connect(nextPage, &QAction::triggered, this, [turnPage] { turnPage(1); });
    addAction(nextPage);
    auto* previousPage = new QAction(QStringLiteral("Previous page"), this);
    previousPage->setObjectName(QStringLiteral("actPagePrevious"));
    previousPage->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)});
    connect(previousPage, &QAction::triggered, this, [turnPage] { turnPage(-1); });
    addAction(previousPage);
    PageControl->tabBar()->setToolTip(QStringLiteral("Next page (%1), previous page (%2)")
                                          .arg(nextPage->shortcut().toString(QKeySequence::NativeText),
                                               previousPage->shortcut().toString(QKeySequence::NativeText)));

    // Info stands beside Output; it was made after the rest of the window, so Tab would reach it last.
    QWidget::setTabOrder(tbbOutput, tbbInfo);
}

void TfmMain::connectEngine()
{
    // The engine emits these on this thread; the per-frame sequence refresh arrives already merged.
    connect(&dm, &Tdm::StatusBarRequested, this, &TfmMain::UpdateStatusBar);
    connect(&dm, &Tdm::ActionListRequested, this, &TfmMain::UpdateActionList);
    connect(&dm, &Tdm::OutputStateChanged, actOutputEnabled, &QAction::setChecked);
    connect(&dm, &Tdm::SendFailed, this, &TfmMain::ReportSendFailure);
    connect(&dm, &Tdm::LogWriteFailed, this, &TfmMain::ReportLogWriteFailure);
    connect(&dm, &Tdm::DongleListUpdating, this, [this] { DongleListUpdating(true); });
    connect(&dm, &Tdm::DongleListUpdated, this, [this] { DongleListUpdating(false); });
}

void TfmMain::FormCreate()
{
    fSettingsPath = settingsFolder();
    if (!QDir().mkpath(fSettingsPath)) {
        fStartProblems << QStringLiteral("The settings folder %1 could not be created. Settings, snapshots and "
                                         "the log will not be kept when the program closes.")
                              .arg(QDir::toNativeSeparators(fSettingsPath));
    }

    TLogFile& log = dm.LogFile();
    log.SetFileName(fSettingsPath + QStringLiteral("log.txt"));
    log.SetAutoSave(true);

    loadSettings();
    reportLogReadProblem();
    applyComponentId();
    if (const QString missing = dropMissingMulticastAdapter(); !missing.isEmpty())
        fStartProblems << missing;
    // The frame sender takes port, destinations and identifier from the settings just read.
    dm.ApplySettings();
}

void TfmMain::reportLogReadProblem()
{
    // Entries are appended, so nothing of a log that could not be read is lost; the operator only learns
    // why the viewer starts without its earlier entries.
    const TLogFile& log = dm.LogFile();
    if (const QString kept = log.LinkKeptAs(); !kept.isEmpty()) {
        fStartProblems << QStringLiteral("The log file %1 was a symbolic link, which the program does not follow. "
                                         "It has been kept as %2, and a new log has been started.")
                              .arg(QDir::toNativeSeparators(log.FileName()), QDir::toNativeSeparators(kept));
    }
    const QString problem = log.ReadProblem();
    if (problem.isEmpty())
        return;
    fStartProblems << QStringLiteral("The log file %1 could not be read (%2). It is left as it is; entries that "
                                     "cannot be written to it are kept only while the program runs.")
                          .arg(QDir::toNativeSeparators(log.FileName()), problem);
}

void TfmMain::loadSettings()
{
    TSettings& settings = dm.Settings();
    settings.FileName = fSettingsPath + QStringLiteral("settings.xml");
    // Without a settings file the log keeps its own state (active); a file sets it.
    settings.LogActive = dm.LogFile().Active();
    const QString file = QDir::toNativeSeparators(settings.FileName);
    QString error;
    int snapshotsLeftOut = 0;
    if (!settings.LoadFromFile(&error, &snapshotsLeftOut)) {
        const QFileInfo info(settings.FileName);
        if (info.exists() && !info.isFile()) {
            // A pipe or a folder in its place is someone's doing: it stays where it is, untouched.
            fSaveSettings = false;
            fStartProblems << QStringLiteral("The settings file %1 is not a regular file, so it was not read. The "
                                             "program starts with default settings and will not write that file "
                                             "when it closes.")
                                  .arg(file);
        } else {
            keepSettingsFileAside(QStringLiteral("could not be read (%1)").arg(error),
                                  QStringLiteral("the program starts with default settings"));
        }
    } else if (snapshotsLeftOut > 0) {
        const TDMXSnapshotList& snapshots = settings.Snapshots;
        keepSettingsFileAside(QStringLiteral("holds %1 snapshots, more than the %2 the program keeps")
                                  .arg(snapshots.Count() + snapshotsLeftOut)
                                  .arg(TDMXSnapshotList::kMaxCount),
                              QStringLiteral("the first %1 snapshots were loaded, from \"%2\" to \"%3\"")
                                  .arg(snapshots.Count())
                                  .arg(dialogs::elided(snapshots.Items(0).Name),
                                       dialogs::elided(snapshots.Items(snapshots.Count() - 1).Name)));
    }
    dm.LogFile().SetActive(settings.LogActive);
    fChosenConnection = settings.ConnectionType();
}

void TfmMain::keepSettingsFileAside(const QString& problem, const QString& outcome)
{
    // Closing writes the settings file; what the operator may still want from this one must not be lost.
    const TSettings& settings = dm.Settings();
    const QString file = QDir::toNativeSeparators(settings.FileName);
    QString moveError;
    const QString kept = keepUnreadableFile(settings.FileName, &moveError);
    if (kept.isEmpty()) {
        fSaveSettings = false;
        fStartProblems << QStringLiteral("The settings file %1 %2, and it could not be moved aside (%3). So %4, and "
                                         "the program will not overwrite that file when it closes.")
                              .arg(file, problem, moveError, outcome);
        return;
    }
    fStartProblems << QStringLiteral("The settings file %1 %2. It has been kept as %3, and %4.")
                          .arg(file, problem, QDir::toNativeSeparators(kept), outcome);
}

void TfmMain::applyComponentId()
{
    // A stored identifier keeps this console the same E1.31 source from run to run; anything else is
    // replaced, and the new one is kept from the next close on.
    TSettings& settings = dm.Settings();
    QUuid cid;
    if (isGuidText(settings.E131GUID))
        cid = QUuid::fromString(settings.E131GUID);
    if (!cid.isNull())
        return;
    cid = QUuid::createUuid();
    settings.E131GUID = cid.toString(QUuid::WithBraces).toUpper();
    // Kept at once: a run that is killed before it closes must not make receivers see a new source next time.
    QString error;
    if (fSaveSettings && !settings.SaveToFile(&error)) {
        fStartProblems << QStringLiteral("The new E1.31 identifier could not be saved to %1 (%2).")
                              .arg(QDir::toNativeSeparators(settings.FileName), error);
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
    keepOnScreen(*this, [this] { setFixedSize(fNaturalSize.boundedTo(clientRoom(*this))); });
}

void TfmMain::FormShow()
{
    // Restoring from a minimized window shows it again; the settings are applied once.
    if (AppLoaded)
        return;
    AppLoaded = true;

    TSettings& settings = dm.Settings();
    fFirstShowRunning = true;
    dm.LogFile().Add(QStringLiteral("Application"), QStringLiteral("Form Show"), TLogSeverity::Information);
    applyChaserSettings();
    applyFaderSettings();
    applyPatternSettings();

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
    fFirstShowRunning = false;
    fDisplayLoss = std::make_unique<TDisplayLoss>([this] { DisplayLost(); });

    // Told once the window is on screen where the window manager put it, so the message stands over it.
    if (!fStartProblems.isEmpty())
        whenOnScreen(*this, [this] { ReportStartProblems(); });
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

void TfmMain::EndSession()
{
    // A second signal while closing changes nothing.
    if (fSessionEnding)
        return;
    fSessionEnding = true;
    closeOverOpenBoxes();
}

void TfmMain::DisplayLost()
{
    // Called as the program ends: no box can be shown, and the reason goes to the log before the close's own.
    fSessionEnding = true;
    const QString text = QStringLiteral("The connection to the display was lost; the program ends, keeping its "
                                        "settings as a close does.");
    qWarning().noquote() << text;
    dm.LogFile().Add(QStringLiteral("Application"), text, TLogSeverity::Warning);
    FormClose();
}

void TfmMain::closeOverOpenBoxes()
{
    // A box that is open is closed (a question as cancelled), so it cannot hold the close up.
    for (int open = 0; open < kMostNestedBoxes; ++open) {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box == this)
            break;
        box->close();
    }
    close();
}

void TfmMain::FormClose()
{
    if (fDisplayLoss)
        fDisplayLoss->Disarm();
    TSettings& settings = dm.Settings();
    settings.MainFormPos.Top = y();
    settings.MainFormPos.Left = x();
    storeSecondaryWindows();
    storeChaserSettings();
    storeFaderSettings();

    if (fSaveSettings) {
        QString error;
        // The connection chosen is saved, also one this run had to fall back from.
        const TConnectionType inUse = settings.ConnectionType();
        settings.SetConnectionType(fChosenConnection);
        const bool saved = settings.SaveToFile(&error);
        settings.SetConnectionType(inUse);
        if (!saved) {
            const QString text =
                QStringLiteral("The settings could not be saved to %1 (%2). %3")
                    .arg(QDir::toNativeSeparators(settings.FileName), error,
                         QFileInfo::exists(settings.FileName)
                             ? QStringLiteral("The settings file from before is unchanged.")
                             : QStringLiteral("No settings file was written; the next start uses the defaults."));
            // Kept in the log where it can still be written (a full disk often leaves room at the end of its
            // last block). At the end of a session nobody would answer a box, and it would hold the program
            // open: the log has to do.
            qWarning().noquote() << text;
            dm.LogFile().Add(QStringLiteral("Application"), text, TLogSeverity::Error);
            if (!fSessionEnding)
                dialogs::showMessage(this, dialogs::TMessageKind::Error, text);
        }
    }
    dm.LogFile().Add(QStringLiteral("Application"), QStringLiteral("Form Close"), TLogSeverity::Information);
}
