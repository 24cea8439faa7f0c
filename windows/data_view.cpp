/*
 * Shows the live frame's levels in a grid of kRows by kColumns read-only cells, with a status bar
 * giving the current cell's channel and its level in decimal, hex and percent. FormCreate builds
 * the grid, the status panels and a single-shot refresh timer. RequestUpdate starts that timer, so
 * a burst of changes collapses into one UpdateGrid, which rewrites only cells whose level or the
 * display format changed and then refreshes the status bar. A change of current cell goes straight
 * to UpdateStatusBar. The width is fixed, narrowed only by FitOnScreen.
 */
#include "windows/data_view.h"

#include "engine/data_module.h"
#include "windows/window_placement.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kColumnWidth = 36;
constexpr int kRowHeight = 22;
// No level lies outside 0 to 255, so a cell marked with -1 never matches a level and is rewritten
// on the next refresh.
constexpr int kNotShown = -1;
constexpr std::chrono::milliseconds kMinRefreshInterval{50};

// Draws a cell as its centred text on the selection colour where selected. The general delegate asks every
// cell for a dozen roles and styles it through the platform style: twice the cost, for 512 cells that change
// many times a second while a chase runs.
class TLevelCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        if (selected)
            painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        // Only the display text is drawn; any other role set on the item, such as its alignment,
        // plays no part in painting.
        painter->drawText(option.rect, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
    }
};

struct TPanelDesign {
    const char* Name;
    const char* Description;
    int Width;
    const char* InitialText;
};

// The panels in their order on the bar. UpdateStatusBar writes fStatusPanels 0 to 3, which are the
// channel, decimal, hex and percent entries here; the blank last one only takes up spare width.
constexpr std::array<TPanelDesign, 5> kPanels{{
    {"stChannel", "Channel", 75, "Channel ---"},
    {"stDecimal", "Decimal level", 50, "--- Dec"},
    {"stHex", "Hex level", 45, "-- Hex"},
    {"stPercent", "Percent level", 40, "---%"},
    {"stSpare", "", 50, ""},
}};
} // namespace

// Hex is two zero-padded upper-case digits, so 10 gives "0A". Percent rounds level times 100 over
// 255, so 128 gives 50.2 and then "50%", and 255 gives "100%". Decimal, and any value the switch
// does not name, fall through to the plain number.
QString levelText(std::uint8_t level, TDisplayFormat format)
{
    switch (format) {
    case TDisplayFormat::dfHex:
        return QStringLiteral("%1").arg(level, 2, 16, QLatin1Char('0')).toUpper();
    case TDisplayFormat::dfPercent:
        return QString::number(std::lround(level * 100.0 / 255.0)) + QLatin1Char('%');
    case TDisplayFormat::dfDecimal:
        break;
    }
    return QString::number(level);
}

TfmDataView::TfmDataView(Tdm& dataModule, QWidget* parent)
    : TSecondaryWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , dm(dataModule)
{
    setObjectName(QStringLiteral("fmDataView"));
    setWindowTitle(QStringLiteral("Data View"));
    FormCreate();
}

void TfmDataView::FormCreate()
{
    grUniverseData = new QTableWidget(kRows, kColumns, this);
    grUniverseData->setObjectName(QStringLiteral("grUniverseData"));
    grUniverseData->setAccessibleName(QStringLiteral("Channel levels"));
    grUniverseData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grUniverseData->setSelectionMode(QAbstractItemView::SingleSelection);
    grUniverseData->setCornerButtonEnabled(false);
    grUniverseData->setItemDelegate(new TLevelCellDelegate(grUniverseData));
    QHeaderView* columns = grUniverseData->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Fixed);
    columns->setDefaultSectionSize(kColumnWidth);
    columns->setMinimumSectionSize(kColumnWidth);
    columns->setHighlightSections(false);
    QHeaderView* rows = grUniverseData->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(kRowHeight);
    rows->setMinimumSectionSize(kRowHeight);
    rows->setHighlightSections(false);
    for (int column = 0; column < kColumns; ++column)
        grUniverseData->setHorizontalHeaderItem(column, new QTableWidgetItem(QString::number(column + 1)));
    for (int row = 0; row < kRows; ++row) {
        // Each row header shows the first channel of its row: row 0 gives 1 and row 1 gives 17.
        grUniverseData->setVerticalHeaderItem(row, new QTableWidgetItem(QString::number(row * kColumns + 1)));
        for (int column = 0; column < kColumns; ++column) {
            auto* cell = new QTableWidgetItem;
            cell->setTextAlignment(Qt::AlignCenter);
            // What a screen reader says besides the level.
            cell->setData(Qt::AccessibleDescriptionRole,
                          QString(QStringLiteral("Channel ") + QString::number(row * kColumns + column + 1)));
            grUniverseData->setItem(row, column, cell);
        }
    }
    // Marking every cell unshown makes the first UpdateGrid write all of them.
    fShownLevels.fill(kNotShown);
    grUniverseData->setCurrentCell(0, 0);

    fRefreshTimer = new QTimer(this);
    fRefreshTimer->setObjectName(QStringLiteral("tmrRefresh"));
    fRefreshTimer->setSingleShot(true);
    // A hidden window skips the refresh; FormShow calls UpdateGrid, which catches up on whatever
    // changed in the meantime.
    connect(fRefreshTimer, &QTimer::timeout, this, [this] {
        if (isVisible())
            UpdateGrid();
    });
    connect(grUniverseData, &QTableWidget::currentCellChanged, this, &TfmDataView::UpdateStatusBar);

    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(false);
    for (std::size_t i = 0; i < kPanels.size(); ++i) {
        const TPanelDesign& design = kPanels[i];
        auto* panel = new QLabel(QString::fromLatin1(design.InitialText), this);
        panel->setObjectName(QString::fromLatin1(design.Name));
        // The text itself is what a screen reader must read; a name would stand in its place.
        panel->setAccessibleDescription(QString::fromLatin1(design.Description));
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setMinimumWidth(design.Width);
        // Only the last panel gets stretch 1, so it alone absorbs the width the fixed panels
        // leave.
        bar->addPermanentWidget(panel, i + 1 == kPanels.size() ? 1 : 0);
        fStatusPanels[i] = panel;
    }
    fStatusBar = bar;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(grUniverseData, 1);
    layout->addWidget(bar);

    setFixedWidth(kWidth);
    setMinimumHeight(kMinHeight);
    resize(kWidth, FullHeight());
}

int TfmDataView::FullHeight() const
{
    // The grid's frame is counted on both sides, then the header, every row at kRowHeight, and the
    // status bar; 32 rows alone take 704 pixels.
    const int frame = 2 * grUniverseData->frameWidth();
    return frame + grUniverseData->horizontalHeader()->sizeHint().height() + kRows * kRowHeight +
           fStatusBar->sizeHint().height();
}

void TfmDataView::RequestUpdate()
{
    // A refresh is already waiting, and it will read the newest frame, so this request is merged
    // into it.
    if (fRefreshTimer->isActive())
        return;
    // A change after a quiet spell shows at once; a stream of them (a bar dragged, a fast chase) is drawn at
    // most every kMinRefreshInterval, which is faster than anyone reads the numbers.
    const qint64 since = fLastRefresh.isValid() ? fLastRefresh.elapsed() : kMinRefreshInterval.count();
    // With the last refresh 20 ms ago, the timer waits 30 ms; at 80 ms ago the delay is max(−30,
    // 0) = 0, so it fires on the next event-loop pass. Before any refresh, "since" counts as a
    // full interval, giving 0.
    fRefreshTimer->start(std::chrono::milliseconds(std::max<qint64>(kMinRefreshInterval.count() - since, 0)));
}

void TfmDataView::UpdateGrid()
{
    // The interval is measured from the start of a refresh, not from its end.
    fLastRefresh.start();
    const TDMXArray levels = dm.LiveFrame().Levels();
    const TDisplayFormat format = dm.Settings().DisplayFormat;
    if (format != fShownFormat) {
        fShownFormat = format;
        // A new format changes every text, so the whole cache is cleared and every cell is
        // rewritten below.
        fShownLevels.fill(kNotShown);
    }
    for (int slot = 1; slot <= kDMXSlots; ++slot) {
        // Slot n is read at index n of the frame, so index 0 is never shown.
        const std::uint8_t level = levels[static_cast<std::size_t>(slot)];
        int& shown = fShownLevels[static_cast<std::size_t>(slot - 1)];
        if (shown == level)
            continue;
        shown = level;
        // Slot 17 maps to row 16 / 16 = 1 and column 16 % 16 = 0.
        grUniverseData->item((slot - 1) / kColumns, (slot - 1) % kColumns)->setText(levelText(level, format));
    }
    UpdateStatusBar();
}

void TfmDataView::UpdateStatusBar()
{
    // With no current cell, currentRow and currentColumn are −1; clamping to 0 shows channel 1
    // instead of indexing before the frame.
    const int row = std::max(grUniverseData->currentRow(), 0);
    const int column = std::max(grUniverseData->currentColumn(), 0);
    const int channel = row * kColumns + column + 1;
    // The frame is read afresh, so a change of cell between refreshes still shows the current
    // level.
    const std::uint8_t level = dm.LiveFrame().Levels()[static_cast<std::size_t>(channel)];
    fStatusPanels[0]->setText(QStringLiteral("Channel ") + QString::number(channel));
    fStatusPanels[1]->setText(levelText(level, TDisplayFormat::dfDecimal) + QStringLiteral(" Dec"));
    fStatusPanels[2]->setText(levelText(level, TDisplayFormat::dfHex) + QStringLiteral(" Hex"));
    fStatusPanels[3]->setText(levelText(level, TDisplayFormat::dfPercent));
}

void TfmDataView::FitOnScreen()
{
    // As wide as the grid where the screen allows; on a narrower one the grid scrolls sideways.
    setFixedWidth(std::min(kWidth, clientRoom(*this).width()));
    // The width is fixed first, so the base class places a window of the narrowed size.
    TSecondaryWindow::FitOnScreen();
}

void TfmDataView::FormShow()
{
    UpdateGrid();
}
