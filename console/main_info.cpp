// The Info menu: addresses, component identifier, log commands, web link and the About window.
#include "console/main_form.h"

#include "console/command_button.h"
#include "console/commands.h"
#include "engine/data_module.h"
#include "engine/log_file.h"
#include "netinfo/ip_helper.h"
#include "netinfo/local_address.h"
#include "version.h"
#include "windows/about_form.h"
#include "windows/dialogs.h"
#include "windows/image_list.h"
#include "windows/log_viewer.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace {
// Adds an entry with the picture from the image list and gives it an object name, so it can be
// found by name.
QAction* makeInfoItem(QMenu* menu, const QString& name, const QString& caption, int picture)
{
    QAction* item = menu->addAction(images::icon(picture), caption);
    item->setObjectName(name);
    return item;
}
} // namespace

void TfmMain::createInfoMenu()
{
    actShowAbout = makeCommand(this, QStringLiteral("actShowAbout"), QStringLiteral("About"), QStringLiteral("About"),
                               images::kAbout);
    connect(actShowAbout, &QAction::triggered, this, &TfmMain::actShowAboutExecute);
    actLogView = makeCommand(this, QStringLiteral("actLogView"), QStringLiteral("View"),
                             QStringLiteral("Open log file in default application"), images::kLog);
    connect(actLogView, &QAction::triggered, this, &TfmMain::actLogViewExecute);
    actLogClear = makeCommand(this, QStringLiteral("actLogClear"), QStringLiteral("Clear"),
                              QStringLiteral("Clear log file"), images::kDelete);
    connect(actLogClear, &QAction::triggered, this, &TfmMain::actLogClearExecute);
    actLogEnabled = makeCommand(this, QStringLiteral("actLogEnabled"), QStringLiteral("Enabled"),
                                QStringLiteral("Enable / disable logging"), 0);
    // When triggered, Qt flips the check first; the handler then sets it again from the log's real
    // state.
    actLogEnabled->setCheckable(true);
    connect(actLogEnabled, &QAction::triggered, this, &TfmMain::actLogEnabledExecute);

    mnInfo = new QMenu(this);
    mnInfo->setObjectName(QStringLiteral("mnInfo"));
    mnInfo->setToolTipsVisible(true);
    // The address items only show what they say; there is nothing to do when one is chosen.
    mnLocalIP = makeInfoItem(mnInfo, QStringLiteral("mnLocalIP"), QStringLiteral("Local IP"), images::kAddress);
    mnGatewayIP = makeInfoItem(mnInfo, QStringLiteral("mnGatewayIP"), QStringLiteral("Gateway IP"), images::kAddress);
    mnE131CCID = makeInfoItem(mnInfo, QStringLiteral("mnE131CCID"), QStringLiteral("E1.31 CCID"), images::kComponentId);

    mnLog = mnInfo->addMenu(images::icon(images::kLog), QStringLiteral("Log"));
    mnLog->setObjectName(QStringLiteral("mnLog"));
    // The submenu's entry in mnInfo gets its own object name, apart from the submenu's.
    mnLog->menuAction()->setObjectName(QStringLiteral("mnLogItem"));
    mnLog->setToolTipsVisible(true);
    mnLog->addAction(actLogEnabled);
    mnLog->addAction(actLogView);
    mnLog->addAction(actLogClear);
    // The RDM and monitor commands are added by pointer and are not made here, so they must
    // already exist when this runs.
    mnInfo->addAction(actRdm);
    mnInfo->addAction(actMonitor);

    mnWebLink =
        makeInfoItem(mnInfo, QStringLiteral("mnWebLink"), QStringLiteral("Visit Orvelhub Page"), images::kWebLink);
    connect(mnWebLink, &QAction::triggered, this, &TfmMain::mnWebLinkClick);
    mnInfo->addAction(actShowAbout);
    connect(mnInfo, &QMenu::aboutToShow, this, &TfmMain::mnInfoPopup);

    tbbInfo = new TCommandButton(tbGeneral);
    tbbInfo->setObjectName(QStringLiteral("tbbInfo"));
    tbbInfo->setText(QStringLiteral("Info"));
    tbbInfo->setIcon(images::infoIcon());
    tbbInfo->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbbInfo->setPopupMode(QToolButton::InstantPopup);
    tbbInfo->setMenu(mnInfo);
    tbbInfo->setAccessibleName(QStringLiteral("Info"));
    // tbGeneral is used directly, so the tool bar must be built before this menu.
    tbGeneral->addWidget(tbbInfo);

    // The one About box, kept for the window's life and shown modally by actShowAboutExecute.
    fmAbout = new TfmAbout(this);

    fLocalAddress = new TLocalAddress(this);
    // The caption follows each answer the background lookup gives, even one that comes while the
    // menu is open.
    connect(fLocalAddress, &TLocalAddress::AddressChanged, this,
            [this](const QString& address) { mnLocalIP->setText(QStringLiteral("Local IP ") + address); });
    // Asked once at start, so the first opening of the menu has the answer.
    fLocalAddress->Refresh();
}

void TfmMain::mnInfoPopup()
{
    // Read afresh on every opening: cables and adapters change on site.
    const TConnectionType connection = dm.Settings().ConnectionType();
    const bool network = connection != TConnectionType::ctDMX;
    // The address items only matter for network connections, so they are hidden for DMX.
    mnLocalIP->setVisible(network);
    // Resolved in the background: the caption follows the answer, even while the menu is open.
    fLocalAddress->Refresh();
    // This shows the address known now; a newer answer from the refresh above arrives through
    // AddressChanged.
    mnLocalIP->setText(QStringLiteral("Local IP ") + fLocalAddress->Address());
    mnGatewayIP->setVisible(network);
    mnGatewayIP->setText(QStringLiteral("Gateway IP ") + GatewayText());
    // The component identifier belongs to E1.31 only, so it is shown only for that connection.
    mnE131CCID->setVisible(connection == TConnectionType::ctE131);
    mnE131CCID->setText(QStringLiteral("E1.31 CID ") + dm.Settings().E131GUID);
    // Kept in step on each opening, in case the log was switched on or off elsewhere.
    actLogEnabled->setChecked(dm.LogFile().Active());
}

void TfmMain::actLogEnabledExecute()
{
    TLogFile& log = dm.LogFile();
    // SetActive may not take effect, so both the settings and the check are set from what Active()
    // then reports.
    log.SetActive(!log.Active());
    dm.Settings().LogActive = log.Active();
    actLogEnabled->setChecked(log.Active());
}

void TfmMain::actLogViewExecute()
{
    const TLogFile& log = dm.LogFile();
    // Shows the entries held in memory together with those already in the file from earlier,
    // modally, until the viewer is closed.
    TfmLogViewer viewer(log.Entries(), log.EarlierEntriesInFile(), this);
    viewer.exec();
}

void TfmMain::actLogClearExecute()
{
    TLogFile& log = dm.LogFile();
    // A missing file is reported as information and nothing is cleared.
    if (!log.FileExists()) {
        dialogs::showMessage(this, dialogs::TMessageKind::Information,
                             QStringLiteral("Log file not found.  May not have been enabled."));
        return;
    }
    if (!log.Clear()) {
        // LastWriteError gives the reason for the failed clear.
        dialogs::showMessage(this, dialogs::TMessageKind::Warning,
                             QStringLiteral("The log file could not be cleared:\n%1").arg(log.LastWriteError()));
    }
}

void TfmMain::ReportLogWriteFailure(const QString& message)
{
    // The log tells a failure once, when it starts or its reason changes.
    dialogs::showMessage(this, dialogs::TMessageKind::Warning,
                         message + QStringLiteral("\nThe entries are kept in the log view while the program runs, "
                                                  "and go to the file once it can be written."));
}

void TfmMain::actShowAboutExecute()
{
    // Modal: control returns once the About box is closed.
    fmAbout->exec();
}

void TfmMain::mnWebLinkClick()
{
    // The page address comes from a build-time macro.
    dialogs::openWebPage(QUrl(QStringLiteral(ORVEL_WEB_PAGE)));
}
