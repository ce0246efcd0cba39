#include "analysis/analysis_form.h"

#include "analysis/chart_drawing.h"
#include "analysis/chart_painter.h"
#include "analysis/event_statistics.h"
#include "analysis/event_table.h"
#include "analysis/grid_model.h"
#include "analysis/summary_table.h"
#include "analysis/table_file.h"
#include "analysis/table_text.h"
#include "analysis/workbook_file.h"
#include "app/error_box.h"
#include "app/menu_builder.h"
#include "app/file_dialog.h"
#include "app/forms.h"
#include "app/window_tools.h"
#include "base/app_error.h"
#include "logger/event_form.h"
#include "logger/file_replace.h"
#include "logger/log_list_model.h"
#include "logger/text_file.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressDialog>
#include <QSvgGenerator>
#include <QTableView>
#include <QVBoxLayout>
#include <utility>

namespace {

using window_tools::tahoma;

// Row 0 and column 0 of the grid are the view's two headers, whose sections the user resizes
// only along them. This lets the far edge of each header be dragged as well (the line under row
// 0, the line right of column 0), so that they resize like every other row and column.
class HeaderEdgeResizer : public QObject {
public:
    HeaderEdgeResizer(QTableView* view, QHeaderView* header) : QObject(header), view_(view), header_(header) {
        header->viewport()->installEventFilter(this);
        header->viewport()->setMouseTracking(true);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            return mouseEvent(static_cast<const QMouseEvent*>(event));
        default:
            return false;
        }
    }

private:
    bool mouseEvent(const QMouseEvent* mouse) {
        switch (mouse->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() != Qt::LeftButton || !nearEdge(mouse->position().toPoint()))
                return false;
            dragging_ = true;
            startPointer_ = along(mouse->globalPosition().toPoint());
            startThickness_ = thickness();
            return true;
        case QEvent::MouseMove:
            if (dragging_) {
                setThickness(std::max(kMinimum, startThickness_ + along(mouse->globalPosition().toPoint()) - startPointer_));
                return true;
            }
            if (nearEdge(mouse->position().toPoint()))
                header_->viewport()->setCursor(horizontal() ? Qt::SplitVCursor : Qt::SplitHCursor);
            else
                header_->viewport()->unsetCursor();
            return false;
        case QEvent::MouseButtonRelease:
            if (!dragging_ || mouse->button() != Qt::LeftButton)
                return false;
            dragging_ = false;
            return true;
        default:
            return false;
        }
    }

    static constexpr int kGrip = 4;     // pixels from the edge where a press takes hold of it
    static constexpr int kMinimum = 4;  // a header never vanishes under the pointer

    bool horizontal() const { return header_->orientation() == Qt::Horizontal; }
    int along(QPoint point) const { return horizontal() ? point.y() : point.x(); }
    int thickness() const { return horizontal() ? header_->height() : header_->width(); }
    bool nearEdge(QPoint point) const {
        const int fromEdge = thickness() - along(point);
        return fromEdge >= 0 && fromEdge <= kGrip;
    }
    void setThickness(int pixels) {
        if (horizontal())
            header_->setFixedHeight(pixels);
        else
            header_->setFixedWidth(pixels);
        QMetaObject::invokeMethod(view_, "updateGeometries");
    }

    QTableView* view_;
    QHeaderView* header_;
    bool dragging_ = false;
    int startPointer_ = 0;
    int startThickness_ = 0;
};

}  // namespace

ChartSurface::ChartSurface(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ChartSurface"));
}

void ChartSurface::setChart(const QImage& chart, ChartDrawing drawing) {
    chart_ = chart;
    drawing_ = std::move(drawing);
    update();
}

void ChartSurface::clearChart() {
    chart_ = QImage();
    drawing_.reset();
    update();
}

void ChartSurface::paintEvent(QPaintEvent* event) {
    // The last chart stays where it was drawn; the rest is the plain window background.
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Button));
    if (!chart_.isNull())
        painter.drawImage(QPoint(0, 0), chart_);
}

TForm5::TForm5(QWidget* parent)
    : QMainWindow(parent), grid_(event_table::initialGrid()) {
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Charts"));
    setFont(tahoma(11));
    window_tools::hideOnClose(this);

    surface_ = new ChartSurface(this);
    setCentralWidget(surface_);
    auto* layout = new QVBoxLayout(surface_);
    layout->setContentsMargins(0, 0, 0, 0);

    model_ = new GridModel(&grid_, this);
    StringGrid1 = new QTableView(surface_);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setFont(tahoma(13));
    StringGrid1->setModel(model_);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    StringGrid1->setShowGrid(true);
    StringGrid1->setCornerButtonEnabled(false);
    QHeaderView* columns = StringGrid1->horizontalHeader();
    columns->setFont(tahoma(13));
    columns->setDefaultSectionSize(60);
    columns->setMinimumSectionSize(1);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setFixedHeight(24);
    QHeaderView* rows = StringGrid1->verticalHeader();
    rows->setFont(tahoma(13));
    rows->setDefaultSectionSize(24);
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Interactive);
    rows->setSectionsClickable(false);
    rows->setHighlightSections(false);
    rows->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rows->setFixedWidth(121);  // column 0, the event names
    new HeaderEdgeResizer(StringGrid1, columns);
    new HeaderEdgeResizer(StringGrid1, rows);
    layout->addWidget(StringGrid1);
    StringGrid1->hide();

    buildMenus();
    buildContextMenus();
    resize(kClientWidth, menuBar()->sizeHint().height() + kClientHeight);
    FormCreate();
}

TForm5::~TForm5() {
    // The view and its model read grid_, which goes before the base class deletes children.
    delete StringGrid1;
    delete model_;
}

void TForm5::buildMenus() {
    Tables1 = menu_builder::addMenu(menuBar(), "Tables1", " Tables ");
    Charts1 = menu_builder::addMenu(menuBar(), "Charts1", " Charts ");
    const auto item = [this](QMenu* menu, const char* name, const char* caption, void (TForm5::*handler)()) {
        return menu_builder::addItem(menu, this, name, caption, [this, handler] { (this->*handler)(); });
    };
    TTimeStamps = item(Tables1, "TTimeStamps", "Time Stamps", &TForm5::TTimeStampsClick);
    TStepTimes = item(Tables1, "TStepTimes", "Step Time 1", &TForm5::TStepTimesClick);
    TStepTime2 = item(Tables1, "TStepTime2", "Step Time 2", &TForm5::TStepTime2Click);
    SaveTables = item(Tables1, "SaveTables", "Save Tables", &TForm5::SaveTablesClick);
    CBarChart1 = item(Charts1, "CBarChart1", "Bar Chart 1", &TForm5::CBarChart1Click);
    CBarChart2 = item(Charts1, "CBarChart2", "Bar Chart 2", &TForm5::CBarChart2Click);
    CGanttChart1 = item(Charts1, "CGanttChart1", "Gantt Chart", &TForm5::CGanttChart1Click);
}

void TForm5::FormCreate() { ShowTable = true; }

void TForm5::FormShow() {
    if (ShowTable)
        ShowStringGrid();
}

void TForm5::FormResize() {
    // The grid follows the window by its layout; tables and charts stay as they were built.
}

void TForm5::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TForm5::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    // What the tables and charts of large lists took while they were made goes back to the
    // system, rather than staying with the program until it ends.
    if (!event->spontaneous())
        text_file::giveBackFreedMemory();
}

void TForm5::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

QSize TForm5::clientSize() {
    if (QLayout* top = layout())
        top->activate();
    return surface_->size();
}

void TForm5::gridChanged() {
    const StringGrid& shown = summaryShown_ ? summary_ : grid_;
    model_->setGrid(&shown);
    model_->refresh();
    StringGrid1->horizontalHeader()->setVisible(shown.fixedRows() > 0);
    StringGrid1->verticalHeader()->setVisible(shown.fixedCols() > 0);
}

// ---- Tables ----

void TForm5::ShowStringGrid() { StringGrid1->show(); }

void TForm5::DoTable(qint32 Tab) { buildTable(Tab, Form4->eventLines(), Form4->logLines()); }

void TForm5::buildTable(qint32 Tab, const QStringList& events, const QStringList& logLines) {
    ShowTable = true;
    ShowStringGrid();
    const std::vector<event_table::LogEntry> log = event_table::parseLog(logLines);
    event_table::build(grid_, Tab, events, log);
    summaryShown_ = false;
    gridChanged();
}

void TForm5::TTimeStampsClick() {
    setWindowTitle(QStringLiteral("Time Stamps Table"));
    captionTable_ = event_table::TimeStamps;
    DoTable(event_table::TimeStamps);
}

void TForm5::TStepTimesClick() {
    setWindowTitle(QStringLiteral("Step Times from ANY previous Timestamp"));
    captionTable_ = event_table::StepTime1;
    DoTable(event_table::StepTime1);
}

void TForm5::TStepTime2Click() {
    setWindowTitle(QStringLiteral("Step Times from SAME previous Event"));
    captionTable_ = event_table::StepTime2;
    DoTable(event_table::StepTime2);
}

namespace {

// The progress of a large save: nothing for a table file of a few megabytes, which is written at
// once; past that a dialog with the share written and a Cancel button, which keeps the windows
// painting and answering while the rest is written.
class SaveProgress {
public:
    explicit SaveProgress(QWidget* parent, const QString& fileName) : parent_(parent), fileName_(fileName) {}
    ~SaveProgress() { delete dialog_; }
    SaveProgress(const SaveProgress&) = delete;
    SaveProgress& operator=(const SaveProgress&) = delete;

    bool operator()(qint64 written, double share) {
        if (written < next_)
            return true;
        next_ = written + kStep;
        if (!dialog_) {
            dialog_ = new QProgressDialog(parent_);
            dialog_->setObjectName(QStringLiteral("SaveTablesProgress"));
            dialog_->setWindowTitle(QStringLiteral("Save Tables"));
            dialog_->setLabelText(QStringLiteral("Saving the tables to %1").arg(fileName_));
            dialog_->setCancelButtonText(QStringLiteral("Cancel"));
            dialog_->setRange(0, 1000);
            dialog_->setAutoClose(false);
            dialog_->setAutoReset(false);
            dialog_->setMinimumDuration(0);
            // Only Cancel answers meanwhile: the lists and tables stay as the save found them.
            dialog_->setWindowModality(Qt::ApplicationModal);
            dialog_->show();
        }
        dialog_->setValue(int(share * 1000));
        QCoreApplication::processEvents();
        return !dialog_->wasCanceled();
    }

    // A table file larger than this is written with the dialog; the events are looked at after
    // every step of this many bytes.
    static constexpr qint64 kQuiet = qint64(8) << 20;
    static constexpr qint64 kStep = qint64(1) << 20;

private:
    QWidget* parent_;
    QString fileName_;
    QProgressDialog* dialog_ = nullptr;
    qint64 next_ = kQuiet;
};

}  // namespace

void TForm5::SaveTablesClick() {
    const bool wasTableView = ShowTable;
    bool built = false;
    // The lists as they are now, for all three tables.
    const QStringList events = Form4->eventLines();
    const QStringList lines = Form4->logLines();
    SaveProgress progress(this, Form4->TableListName);
    try {
        table_file::save(
            Form4->TableListName, grid_,
            [&](qint32 table) {
                built = true;
                buildTable(table, events, lines);
            },
            [&](qint64 written, double share) { return progress(written, share); });
    } catch (...) {
        if (built)
            showCaptionsViewAgain(wasTableView);
        throw;
    }
    showCaptionsViewAgain(wasTableView);
}

void TForm5::showCaptionsViewAgain(bool wasTableView) {
    if (windowTitle() == kSummaryCaption) {
        ShowSummaryClick();
    } else if (captionTable_) {
        DoTable(*captionTable_);
    } else if (!wasTableView) {
        // The caption names the chart still drawn underneath.
        ShowTable = false;
        StringGrid1->hide();
    }
}

// ---- Charts ----

void TForm5::DoChart(qint32 Tab) {
    ShowTable = false;
    captionTable_.reset();
    StringGrid1->hide();
    // A chart that draws nothing leaves the plain background, not the chart of an earlier command.
    surface_->clearChart();
    const QSize client = clientSize();
    ChartDrawing drawing(client.width(), client.height());
    bool drawn = false;
    try {
        drawn = drawing.DoChart(Tab, Form4->eventLines(), Form4->logLines());
    } catch (...) {
        LE = drawing.LE;
        throw;
    }
    if (!drawn)
        return;
    LE = drawing.LE;
    Xf = drawing.Xf;
    Yf = drawing.Yf;
    const QImage chart = chart_painter::render(drawing, font(), palette().color(QPalette::WindowText));
    surface_->setChart(chart, std::move(drawing));
}

void TForm5::CBarChart1Click() {
    setWindowTitle(QStringLiteral("Bar Chart 1"));
    DoChart(ChartDrawing::BarChart1);
}

void TForm5::CBarChart2Click() {
    setWindowTitle(QStringLiteral("Bar Chart 2"));
    DoChart(ChartDrawing::BarChart2);
}

void TForm5::CGanttChart1Click() {
    setWindowTitle(QStringLiteral("Gantt Chart"));
    DoChart(ChartDrawing::GanttChart);
}

// ---- Charts and tables out of the window ----

void TForm5::buildContextMenus() {
    ChartMenu = new QMenu(this);
    ChartMenu->setObjectName(QStringLiteral("ChartMenu"));
    CopyChart = menu_builder::addItem(ChartMenu, this, "CopyChart", "Copy Chart", [this] { CopyChartClick(); });
    SaveChartAs = menu_builder::addItem(ChartMenu, this, "SaveChartAs", "Save Chart As", [this] { SaveChartAsClick(); });
    SaveChartAs->setText(QStringLiteral("Save Chart As\u2026"));  // the caption ends in an ellipsis, beyond Latin-1
    GridMenu = new QMenu(this);
    GridMenu->setObjectName(QStringLiteral("GridMenu"));
    CopyTable = menu_builder::addItem(GridMenu, this, "CopyTable", "Copy Table", [this] { CopyTableClick(); });
    ShowSummary = menu_builder::addItem(GridMenu, this, "ShowSummary", "Show Summary", [this] { ShowSummaryClick(); });
    SaveWorkbook = menu_builder::addItem(GridMenu, this, "SaveWorkbook", "Save Workbook", [this] { SaveWorkbookClick(); });
    SaveWorkbook->setText(QStringLiteral("Save Workbook\u2026"));

    // The chart's menu only where a chart is drawn; the grid covers the surface in table view.
    surface_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(surface_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (!ShowTable && !surface_->chart().isNull() && surface_->drawing())
            ChartMenu->popup(surface_->mapToGlobal(at));
    });
    StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(StringGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { GridMenu->popup(StringGrid1->viewport()->mapToGlobal(at)); });
}

void TForm5::CopyChartClick() {
    if (surface_->chart().isNull())
        return;
    QGuiApplication::clipboard()->setImage(surface_->chart());
}

void TForm5::CopyTableClick() {
    if (summaryShown_) {
        QGuiApplication::clipboard()->setText(table_text::tabSeparated(summary_));
        return;
    }
    // A list of many equal lines against a long log makes a table of many millions of cells:
    // as text it would hold the window for long and take gigabytes, for a paste no spreadsheet
    // takes. The file is the way out for such a table.
    const qint64 cells = qint64(grid_.rowCount()) * grid_.colCount();
    if (cells > table_text::kMostCellsCopied)
        throw AppError(QStringLiteral("The table was not copied: its %1 rows of %2 columns are more cells than a "
                                      "paste can take (at most %3). \"Save Tables\" writes it to a file.")
                           .arg(grid_.rowCount())
                           .arg(grid_.colCount())
                           .arg(table_text::kMostCellsCopied));
    QGuiApplication::clipboard()->setText(table_text::tabSeparated(grid_));
}

QByteArray TForm5::chartAsPng() const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    surface_->chart().save(&buffer, "PNG");
    return bytes;
}

QByteArray TForm5::chartAsSvg() const {
    // The same drawing steps the window's picture was painted from, as vector shapes and text.
    const ChartDrawing& drawing = *surface_->drawing();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(drawing.width(), drawing.height()));
    svg.setViewBox(QRect(0, 0, drawing.width(), drawing.height()));
    svg.setResolution(96);  // a pixel of the window is a pixel of the drawing's viewers
    svg.setTitle(windowTitle());
    svg.setDescription(QStringLiteral("A chart of Cuemark"));
    QPainter painter(&svg);
    chart_painter::paint(painter, drawing, font(), palette().color(QPalette::WindowText));
    painter.end();
    return bytes;
}

void TForm5::SaveChartAsClick() {
    if (surface_->chart().isNull() || !surface_->drawing())
        return;
    file_dialog::Request request;
    request.kind = file_dialog::Kind::Save;
    request.parent = this;
    request.filter = QStringLiteral("PNG picture|*.png|SVG drawing|*.svg");
    request.proposedName = chartFileName_.isEmpty() ? windowTitle() + QStringLiteral(".png") : chartFileName_;
    const std::optional<QString> chosen = file_dialog::run(request);
    if (!chosen)
        return;
    chartFileName_ = *chosen;
    // A name typed with a trailing slash names a folder: its "suffix" would be empty.
    const QString type = chosen->endsWith(QLatin1Char('/')) ? QString() : QFileInfo(*chosen).suffix().toLower();
    if (type != QLatin1String("png") && type != QLatin1String("svg"))
        throw AppError(QStringLiteral("The chart was not saved: the file name \"%1\" must end in .png or .svg.")
                           .arg(*chosen));
    // Written the way every file of the program is replaced: on failure the earlier file stays,
    // and the message names the file and the system's reason.
    try {
        file_replace::replace(*chosen, type == QLatin1String("svg") ? chartAsSvg() : chartAsPng());
    } catch (const file_replace::Failure& failure) {
        throw AppError(QStringLiteral("The chart was not saved to \"%1\": %2. Any earlier file of that name is "
                                      "unchanged.")
                           .arg(*chosen, failure.reason()));
    }
}

// ---- Statistics and the workbook ----

const QString TForm5::kSummaryCaption = QStringLiteral("Summary Statistics");

void TForm5::ShowSummaryClick() {
    setWindowTitle(kSummaryCaption);
    captionTable_.reset();
    ShowTable = true;
    ShowStringGrid();
    const QStringList events = Form4->eventLines();
    const QStringList lines = Form4->logLines();
    const std::vector<log_durations::Line> log = log_durations::read(lines, logExactStamps());
    summary_ = summary_table::grid(events, event_statistics::summarize(events, log));
    summaryShown_ = true;
    gridChanged();
}

void TForm5::SaveWorkbookClick() { saveWorkbook(this); }

log_durations::ExactStamps TForm5::logExactStamps() {
    const LogLines& lines = Form4->ListBox1->lines()->entries();
    log_durations::ExactStamps exact;
    for (qsizetype row = 0; row < lines.size(); ++row) {
        const std::optional<LogFrame>& frame = lines[row].frame;
        if (!frame)
            continue;
        // The lines before this one, without frames, get entries that leave them to their text.
        exact.resize(row);
        exact.append(log_durations::ExactStamp{frame->ms, frame->number});
    }
    return exact;
}

namespace {

bool sameFile(const QString& a, const QString& b) {
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (first.exists() && second.exists())
        return first.canonicalFilePath() == second.canonicalFilePath();
    return first.absoluteFilePath() == second.absoluteFilePath();
}

}  // namespace

void TForm5::saveWorkbook(QWidget* dialogParent) {
    file_dialog::Request request;
    request.kind = file_dialog::Kind::Save;
    request.parent = dialogParent;
    request.filter = QStringLiteral("Workbook|*.xlsx|Log as CSV|*.csv");
    request.proposedName = workbookFileName_.isEmpty() ? Form4->EventListName + QStringLiteral(".xlsx") : workbookFileName_;
    const std::optional<QString> chosen = file_dialog::run(request);
    if (!chosen)
        return;
    workbookFileName_ = *chosen;
    const std::optional<workbook_file::Kind> kind = workbook_file::kindOf(*chosen);
    if (!kind)
        throw AppError(QStringLiteral("The workbook was not saved: the file name \"%1\" must end in .xlsx or .csv.")
                           .arg(*chosen));
    // A log is saved as "<list>.csv": a CSV of the log must not take the place of the list or the
    // log it was made from.
    const std::pair<QString, const char*> sources[] = {{Form4->EventListName, "event list"},
                                                       {Form4->LogListName, "log"}};
    for (const auto& [source, what] : sources) {
        if (sameFile(*chosen, source))
            throw AppError(QStringLiteral("The workbook was not saved: \"%1\" is the file of the %2. Choose another "
                                          "name.")
                               .arg(*chosen, QLatin1String(what)));
    }
    // A workbook of a long log takes seconds, written beside the windows: the pointer says so.
    QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    const struct Restore {
        ~Restore() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    workbook_file::save(*chosen, {Form4->eventLines(), Form4->logLines(), logExactStamps()}, *kind);
}
