#include "logger/event_form.h"

#include "analysis/analysis_form.h"
#include "app/error_box.h"
#include "app/menu_builder.h"
#include "app/file_dialog.h"
#include "app/forms.h"
#include "app/window_tools.h"
#include "base/app_error.h"
#include "base/int32.h"
#include "logger/confirm_form.h"
#include "logger/frame_file.h"
#include "logger/log_list_model.h"
#include "logger/log_order.h"
#include "logger/text_file.h"
#include "timing/main_form.h"
#include "timing/time_stamp.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTextDocument>

namespace {

const QString kLogSeparator = QStringLiteral(" , ");
const QString kListFilter = QStringLiteral("*.TXT List|*.txt");
const QString kLogFilter = QStringLiteral("*.CSV Logs|*.csv");

// The confirmation dialog shows at most this much of a line; the line itself may be far longer.
constexpr qsizetype kShownInDialog = 1000;

// Showing a file's text takes memory again; where there is not enough, the load fails as one of
// a file too large to read would, instead of ending the program.
template <typename Show>
void showingTooLargeAsAnError(const QString& fileName, Show&& show) {
    try {
        show();
    } catch (const std::bad_alloc&) {
        // Comes before the throw because building the message allocates memory too.
        text_file::giveBackFreedMemory();
        throw AppError(QStringLiteral("Cannot open file \"%1\". File too large").arg(fileName));
    }
}

// What "Save List" and "Save Log" share: the save dialog proposes the file's name with this
// filter; the chosen name is kept and the file gets the text in the encoding it was read in
// (ANSI for one never read), followed by the tail of that file. Nothing happens when the dialog
// is cancelled. The bytes written, when the file was saved.
template <typename Text>
std::optional<QByteArray> saveAs(EventFileDialog& dialog, QWidget* parent, QString& fileName, const QString& filter,
                                 Text&& text, std::optional<text_codec::Encoding> encoding, const QByteArray& tail) {
    dialog.FileName = fileName;
    dialog.Filter = filter;
    if (!dialog.Execute(parent))
        return std::nullopt;
    fileName = dialog.FileName;
    QByteArray bytes = text_codec::encode(text(), encoding.value_or(text_codec::Encoding::Ansi), tail);
    text_file::save(fileName, bytes);
    return bytes;
}

std::optional<LogFrame> logFrame(const std::optional<ShownFrame>& shown) {
    if (!shown)
        return std::nullopt;
    return LogFrame{int32::clamped(shown->ms), int32::clamped(shown->number)};
}

// The event window as the recovery keeper sees it.
class EventWindowRecovery : public RecoverySource {
public:
    explicit EventWindowRecovery(TForm4* form) : RecoverySource(form), form_(form) {
        LogListModel* log = form->ListBox1->lines();
        const auto logChanged = [this] { emit changed(Part::LogLines); };
        // A list model reports added, removed, replaced and reset lines through separate signals.
        // All four lead to the same notice, so a change of any of these kinds reaches the keeper.
        connect(log, &QAbstractItemModel::rowsInserted, this, logChanged);
        connect(log, &QAbstractItemModel::rowsRemoved, this, logChanged);
        connect(log, &QAbstractItemModel::dataChanged, this, logChanged);
        connect(log, &QAbstractItemModel::modelReset, this, logChanged);
        connect(form->Memo1->document(), &QTextDocument::contentsChanged, this,
                [this] { emit changed(Part::EventText); });
    }

    recovery_journal::Contents snapshot(bool withEventText) const override {
        recovery_journal::Contents now;
        if (withEventText)
            now.eventText = form_->Memo1->text();
        now.logLines = form_->ListBox1->lines()->entries();
        now.eventListName = form_->EventListName;
        now.logListName = form_->LogListName;
        now.tableListName = form_->TableListName;
        now.caption = form_->windowTitle();
        now.eventEncoding = form_->eventListEncoding();
        now.logEncoding = form_->logListEncoding();
        now.eventTail = form_->eventListTail();
        now.logTail = form_->logListTail();
        return now;
    }

    void restore(const recovery_journal::Contents& contents) override {
        form_->Memo1->setText(contents.eventText);
        form_->ListBox1->lines()->resetEntries(contents.logLines);
        form_->EventListName = contents.eventListName;
        form_->LogListName = contents.logListName;
        form_->TableListName = contents.tableListName;
        form_->setWindowTitle(contents.caption);
        form_->restoreListEncodings(contents.eventEncoding, contents.logEncoding, contents.eventTail, contents.logTail);
    }

    bool holdsUnsavedWork() const override { return form_->eventListUnsaved() || form_->logListUnsaved(); }

private:
    TForm4* form_;
};

}  // namespace

bool EventFileDialog::Execute(QWidget* parent) {
    file_dialog::Request request;
    request.kind = save ? file_dialog::Kind::Save : file_dialog::Kind::Open;
    request.parent = parent;
    request.filter = Filter;
    request.proposedName = FileName;
    const std::optional<QString> chosen = file_dialog::run(request);
    if (!chosen)
        return false;
    // Written only after a choice, so a cancelled dialog leaves the earlier name as the next
    // proposal.
    FileName = *chosen;
    return true;
}

TForm4::TForm4(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Event List"));
    setFont(window_tools::tahoma(11));
    window_tools::hideOnClose(this);
    setBackgroundRole(QPalette::Button);
    buildControls();
    buildMenus();
    resize(kClientWidth, menuBar()->sizeHint().height() + kClientHeight);
    recoverySource_ = new EventWindowRecovery(this);
    FormCreate();
    savedEventText_ = Memo1->text();
    savedLogLines_ = logModel_->entries();
}

void TForm4::buildControls() {
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(kSplitterWidth);
    Splitter1->setOpaqueResize(false);  // a line shows the new border while dragging
    Splitter1->setChildrenCollapsible(false);
    setCentralWidget(Splitter1);

    Memo1 = new EventEditor(Splitter1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFont(window_tools::tahoma(15));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(QStringLiteral("Enter List of Events Here"));
    Memo1->setTabChangesFocus(true);  // Tab moves on to the log list
    Memo1->setMinimumWidth(30);

    logModel_ = new LogListModel(this);
    ListBox1 = new LogListBox(logModel_, Splitter1);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    QFont listFont(QStringLiteral("Arial"));  // the one control not in Tahoma
    listFont.setPixelSize(13);
    ListBox1->setFont(listFont);
    ListBox1->setMinimumWidth(30);
    logModel_->resetLines({QStringLiteral("Time stamps displayed here.")});

    Splitter1->addWidget(Memo1);
    Splitter1->addWidget(ListBox1);
    Splitter1->setStretchFactor(0, 0);  // Memo1 keeps its width when the window is resized
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({kMemoWidth, kClientWidth - kMemoWidth - kSplitterWidth});
    setTabOrder(Memo1, ListBox1);

    // Undoing a load gives the earlier lines back under the earlier name and encoding.
    QObject::connect(logModel_, &LogListModel::sourceRestored, this, [this](const LogListModel::Source& source) {
        LogListName = source.fileName;
        logEncoding_ = source.encoding;
        logTail_ = source.tail;
    });
    error_box::connect(Memo1, &EventEditor::clicked, this, [this] { Memo1Click(); });
    error_box::connect(ListBox1, &LogListBox::selectedByUser, this, [this] { ListBox1Click(); });
    QObject::connect(ListBox1, &LogListBox::keyUp, this, [this](int key, Qt::KeyboardModifiers shift) {
        error_box::guard([&] { ListBox1KeyUp(key, shift); });
    });
    error_box::connect(ListBox1, &LogListBox::enterPressed, this, [this] { GoToThisTimeClick(); });
    buildLogMenu();
}

void TForm4::buildLogMenu() {
    LogMenu = new QMenu(this);
    LogMenu->setObjectName(QStringLiteral("LogMenu"));
    GoToThisTime =
        menu_builder::addItem(LogMenu, this, "GoToThisTime", "Go to This Time", [this] { GoToThisTimeClick(); });
    SaveWorkbook = menu_builder::addItem(LogMenu, this, "SaveWorkbook", "Save Workbook",
                                         [this] { Form5->saveWorkbook(this); });
    SaveWorkbook->setText(QStringLiteral("Save Workbook\u2026"));
    // A right-click selects the line under the pointer (without re-stamping it) and opens the
    // menu for that line.
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(ListBox1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        GoToThisTime->setEnabled(Form1->canGoToTime() && selectedLineTime().has_value());
        LogMenu->popup(ListBox1->viewport()->mapToGlobal(at));
    });
}

void TForm4::buildMenus() {
    auto addMenu = [this](const char* name, const char* caption) {
        return menu_builder::addMenu(menuBar(), name, caption);
    };
    auto addItem = [this](QMenu* menu, const char* name, const char* caption, auto handler) {
        return menu_builder::addItem(menu, this, name, caption, handler);
    };
    EventList1 = addMenu("EventList1", " Event List ");
    EventLoad = addItem(EventList1, "EventLoad", "Load List", [this] { EventLoadClick(); });
    EventSave = addItem(EventList1, "EventSave", "Save List", [this] { EventSaveClick(); });
    EventEnable = addItem(EventList1, "EventEnable", "Enable List", [this] { EventEnableClick(); });
    ClearEvents = addItem(EventList1, "ClearEvents", "Clear Event List", [this] { ClearEventsClick(); });
    LogList1 = addMenu("LogList1", " Log List ");
    LogLoad = addItem(LogList1, "LogLoad", "Load Log", [this] { LogLoadClick(); });
    LogSave = addItem(LogList1, "LogSave", "Save Log", [this] { LogSaveClick(); });
    LogEnable = addItem(LogList1, "LogEnable", "Enable Log", [this] { LogEnableClick(); });
    ClearLogs = addItem(LogList1, "ClearLogs", "Clear Log List", [this] { ClearLogsClick(); });
    Charts1 = addMenu("Charts1", " Charts ");
    ShowLogTable = addItem(Charts1, "ShowLogTable", "Show Log Table", [this] { ShowLogTableClick(); });
    ShowBarChart = addItem(Charts1, "ShowBarChart", "Show Bar Chart", [this] { ShowBarChartClick(); });
    // The check marks are set by the handlers, not by Qt on its own.
    for (QAction* item : {EventEnable, LogEnable})
        item->setCheckable(false);
}

void TForm4::FormCreate() {
    EventListEnable = false;
    LogListEnable = false;
    EventListName = QStringLiteral("Events.txt");
    // The suffix is appended to the whole name and replaces nothing: Events.txt gives
    // Events.txt.csv and Events.txt.tab. loadEventList follows the same rule, so the two places
    // must stay alike for a saved log to be found again with its list.
    LogListName = EventListName + QStringLiteral(".csv");
    TableListName = EventListName + QStringLiteral(".tab");
    OpenDialog1.save = false;
    SaveDialog1.save = true;
}

// ---- The two lists ----

QStringList TForm4::eventLines() const {
    // Text ending in a break splits into one piece too many: "a\nb\n" gives a, b and an empty
    // piece, which is dropped. Just one is dropped, so "a\n\n" still has an empty second line. An
    // empty editor gives a single empty piece and so no lines.
    QStringList lines = Memo1->text().split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList TForm4::logLines() const { return logModel_->lines(); }

bool TForm4::eventListUnsaved() const {
    const QString text = Memo1->text();
    return !text.isEmpty() && text != savedEventText_;
}

bool TForm4::logListUnsaved() const {
    // A frame is work too: a re-stamp on another frame of the same tenth leaves the text as saved.
    const LogLines& lines = logModel_->entries();
    return !lines.isEmpty() && lines != savedLogLines_;
}


void TForm4::addLogLine(const QString& line) { logModel_->insertSorted(line); }

// ---- Modes, logging, re-stamping ----

void TForm4::EventEnableClick() {
    EventListEnable = !EventListEnable;
    EventEnable->setCheckable(true);
    // The flag holds the mode, and the mark is set from it on each click. Qt toggles a checkable
    // action before its handler runs, so setting the mark from the flag keeps the two in step.
    EventEnable->setChecked(EventListEnable);
    // Set on the viewport because that is the widget under the pointer in a scrolling editor, and
    // it has a cursor of its own.
    Memo1->viewport()->setCursor(EventListEnable ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void TForm4::LogEnableClick() {
    // Independent of the event list's mode; both can be on at once.
    LogListEnable = !LogListEnable;
    LogEnable->setCheckable(true);
    LogEnable->setChecked(LogListEnable);
    ListBox1->viewport()->setCursor(LogListEnable ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void TForm4::Memo1Click() {
    if (!EventListEnable)
        return;  // ordinary editing
    // A plain click leaves an empty selection, so this is the line clicked. Where text is
    // selected, it is the line in which the selection begins, whichever way it was made.
    logEvent(Memo1->lineAt(Memo1->textCursor().selectionStart()));
}

void TForm4::logEventLine(int index) {
    if (!EventListEnable)
        return;
    const QStringList lines = eventLines();
    // The index comes from the caller and not from a click, so it may lie outside the list. For an
    // empty editor even 0 does.
    if (index < 0 || index >= lines.size())
        return;
    logEvent(lines.at(index));
}

void TForm4::logEvent(const QString& name) {
    Form1->whenVideoFree([this, name] {
        const TForm1::Stamp stamp = Form1->stampNow();
        logModel_->insertSorted(stamp.text + kLogSeparator + name.left(kMaxEventName), logFrame(stamp.frame));
    });
}

void TForm4::ListBox1Click() {
    if (!LogListEnable)
        return;
    const int index = ListBox1->ItemIndex();
    if (index < 0)
        return;
    const QString line = logModel_->at(index).text;
    Form1->whenVideoFree([this, index, line] {
        // Lines logged meanwhile may have moved the one clicked; one that has gone takes nothing.
        int at = index;
        if (at >= logModel_->rowCount() || logModel_->at(at).text != line) {
            at = -1;
            for (int i = 0; i < logModel_->rowCount() && at < 0; ++i)
                if (logModel_->at(i).text == line)
                    at = i;
            if (at < 0)
                return;
        }
        // The line takes the frame shown, or none when the stamp names no frame.
        const TForm1::Stamp stamp = Form1->stampNow();
        logModel_->replaceLine(at, stamp.text + kLogSeparator + time_stamp::field(line, 2), logFrame(stamp.frame));
    });
}

std::optional<qint32> TForm4::selectedLineTime() const {
    const int index = ListBox1->ItemIndex();
    if (index < 0)
        return std::nullopt;
    const LogLine& line = logModel_->at(index);
    // The frame the line was logged on, exactly; else the first frame at or after its stamp.
    if (line.frame)
        return line.frame->ms;
    return time_stamp::stampMs(time_stamp::fieldView(line.text, 1));
}

void TForm4::GoToThisTimeClick() {
    const std::optional<qint32> ms = selectedLineTime();
    // Tested again here because Enter in the log list arrives without passing the menu item's
    // enabled state. The test on ms asks whether there is a value, so a stamp of 0 ms counts as a
    // time.
    if (ms && Form1->canGoToTime())
        Form1->GoToTime(*ms);
}

// ---- Deleting and clearing ----

int TForm4::listBoxLeft() const { return ListBox1->mapTo(centralWidget(), QPoint(0, 0)).x(); }

// Form6 is one dialog shared by the delete and clear commands, so place, caption and label are set
// before each showing. Any result other than mrOk counts as a no.
bool TForm4::confirm(int left, int top, const QString& caption, const QString& label) {
    Form6->move(left, top);
    Form6->setWindowTitle(caption);
    Form6->Label1->setText(label);
    return Form6->ShowModal() == TForm6::mrOk;
}

void TForm4::ListBox1KeyUp(int key, Qt::KeyboardModifiers) {
    if (key != LogListBox::kDeleteKey)
        return;
    const int index = ListBox1->ItemIndex();
    if (index < 0)
        return;
    const QRect frame = frameGeometry();
    const int top = frame.y() + (frame.height() - centralWidget()->height()) + (index + 1) * ListBox1->ItemHeight();
    const LogLine line = logModel_->at(index);
    if (!confirm(frame.x() + listBoxLeft(), top, QStringLiteral("Click OK to ERASE this item."),
                 line.text.left(kShownInDialog)))
        return;
    // The list cannot change while the dialog is up, but make sure the line is still there.
    if (index < logModel_->rowCount() && logModel_->at(index) == line)
        logModel_->removeLine(index);
    ListBox1->setItemIndex(-1);
}

void TForm4::ClearEventsClick() {
    const QRect frame = frameGeometry();
    if (confirm(frame.x() + Memo1->x(), frame.y() + frame.height() / 2, QStringLiteral("Erase Event List?"),
                QStringLiteral("Click OK to erase the EVENT List.")))
        Memo1->clear();
}

void TForm4::ClearLogsClick() {
    const QRect frame = frameGeometry();
    if (confirm(frame.x() + listBoxLeft(), frame.y() + frame.height() / 2, QStringLiteral("Erase Log List?"),
                QStringLiteral("Click OK to erase the LOG List.")))
        logModel_->clear();
}

// ---- Files ----

void TForm4::EventLoadClick() {
    // The open dialog is shared with Load Log, so the filter is set each time. The name is not, so
    // the dialog proposes the file last chosen for either list.
    OpenDialog1.Filter = kListFilter;
    if (!OpenDialog1.Execute(this))
        return;
    loadEventList(OpenDialog1.FileName);
}

void TForm4::loadEventList(const QString& fileName) {
    OpenDialog1.FileName = fileName;  // the next Load List offers it, as if chosen there
    EventListName = fileName;
    setWindowTitle(EventListName);
    const text_codec::Decoded file = text_file::readEditorText(EventListName);
    showingTooLargeAsAnError(EventListName, [&] { Memo1->setText(file.text); });
    savedEventText_ = Memo1->text();
    eventEncoding_ = file.encoding;
    eventTail_ = file.tail;
    const LogListModel::Source logBefore{LogListName, logEncoding_, logTail_};
    LogListName = EventListName + QStringLiteral(".csv");
    TableListName = EventListName + QStringLiteral(".tab");
    if (QFileInfo(LogListName).isFile())
        readLog(LogListName, logBefore);
}

void TForm4::EventSaveClick() {
    QString saved;
    if (saveAs(SaveDialog1, this, EventListName, kListFilter,
               [&] {
                   saved = Memo1->text();
                   return text_codec::fromEditorText(saved);
               },
               eventEncoding_, eventTail_))
        savedEventText_ = std::move(saved);
}

void TForm4::LogLoadClick() {
    OpenDialog1.Filter = kLogFilter;
    if (!OpenDialog1.Execute(this))
        return;
    const LogListModel::Source before{LogListName, logEncoding_, logTail_};
    LogListName = OpenDialog1.FileName;
    readLog(LogListName, before);
}

void TForm4::LogSaveClick() {
    // The lines as they are once the dialog is done: lines may be logged while it is open.
    LogLines lines;
    const std::optional<QByteArray> saved = saveAs(
        SaveDialog1, this, LogListName, kLogFilter,
        [&] {
            lines = logModel_->entries();
            return text_codec::logListFileText(lines);
        },
        logEncoding_, logTail_);
    if (!saved)
        return;
    // The frames go beside the log, in a file of their own, once the log is saved: the log's
    // bytes stay what they always were. The lines count as saved once their frames are too.
    if (frame_file::needed(lines))
        text_file::save(frame_file::nameFor(LogListName), frame_file::serialize(lines, *saved));
    savedLogLines_ = std::move(lines);
}

void TForm4::readLog(const QString& fileName, const LogListModel::Source& before) {
    const bool framesBeside = frame_file::besideLog(fileName);
    text_file::DecodedLines file = text_file::readLines(fileName, framesBeside);
    showingTooLargeAsAnError(fileName, [&] {
        const QList<std::optional<LogFrame>> frames =
            framesBeside ? frame_file::read(fileName, file.lines, file.sha1).value_or(QList<std::optional<LogFrame>>())
                         : QList<std::optional<LogFrame>>();
        logModel_->loadLines(log_order::sortedAsInserted(std::move(file.lines), frames), before,
                             {fileName, file.encoding, file.tail});
    });
    savedLogLines_ = logModel_->entries();
    logEncoding_ = file.encoding;
    logTail_ = file.tail;
}

// ---- Charts ----

// Both commands put the analysis window beside this one, wherever it stands, hidden or not.

void TForm4::ShowLogTableClick() {
    // The place is taken from the current frame on each command, so the analysis window follows
    // this one after a move.
    window_tools::placeAndShow(Form5, window_tools::rightOf(frameGeometry()));
    Form5->TTimeStampsClick();
}

void TForm4::ShowBarChartClick() {
    window_tools::placeAndShow(Form5, window_tools::rightOf(frameGeometry()));
    Form5->CBarChart1Click();
}
