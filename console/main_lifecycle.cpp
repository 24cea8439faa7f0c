#include "console/main_form.h"

#include "console/sticky_menu.h"
#include "engine/data_module.h"

#include <QAction>
#include <QCoreApplication>
#include <QLayout>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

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
    setWindowTitle(QCoreApplication::applicationName());
    createOutputCommands();
    createFrame();
    createStatusBar();
    connectEngine();
    FormCreate();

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
}

void TfmMain::FormCreate()
{
    // Settings start from their defaults; the settings file, when there is one, is read over them.
    dm.Settings().LoadDefaults();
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
    TSACNSender& sender = dm.SACNSender();
    sender.SetStartCode(settings.StartCode);
    sender.SetBlockOfSlots(settings.StartCode, 0, 0);
    sender.SetName(QCoreApplication::applicationName());
    sender.SetPriority(settings.E131Priority);

    SelectConnection(settings.ConnectionType());
    SelectSource(TLevelSource::lsRGB);
    UpdateActionList();
    UpdateStatusBar(0);
    UpdateUniversesFromSettings();
    tbbOutput->setFocus();
    dm.tmrFPS().start();
}
