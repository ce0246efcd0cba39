#pragma once
// The event window: the event list (editor) beside the sorted log list, with the menus that log,
// re-stamp, delete, clear, load and save them.
#include "logger/event_controls.h"
#include "logger/log_list_model.h"
#include "logger/recovery_source.h"
#include "logger/text_codec.h"

#include <QMainWindow>
#include <QStringList>
#include <optional>

class QAction;
class QMenu;
class QSplitter;

// One of the window's two file dialogs: its filter and the name it proposes, which is the name
// last chosen in it unless the caller sets another.
struct EventFileDialog {
    bool save = false;
    QString Filter;
    QString FileName;
    // Shows the dialog; true and FileName set when the user chose a file.
    bool Execute(QWidget* parent);
};

class TForm4 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);

    // Controls.
    EventEditor* Memo1;
    QSplitter* Splitter1;
    LogListBox* ListBox1;
    EventFileDialog OpenDialog1;
    EventFileDialog SaveDialog1;

    // Menus and their items.
    QMenu* EventList1;
    QAction* EventLoad;
    QAction* EventSave;
    QAction* EventEnable;
    QAction* ClearEvents;
    QMenu* LogList1;
    QAction* LogLoad;
    QAction* LogSave;
    QAction* LogEnable;
    QAction* ClearLogs;
    QMenu* Charts1;
    QAction* ShowLogTable;
    QAction* ShowBarChart;
    // The log list's context menu.
    QMenu* LogMenu;
    QAction* GoToThisTime;
    QAction* SaveWorkbook;  // the analysis window's "Save Workbook…", its dialog over this window

    // File names.
    QString EventListName;
    QString LogListName;
    QString TableListName;

    // The event list: the editor's lines; an empty last line after a final break is no line.
    QStringList eventLines() const;
    // The log list's texts, in list order (each text shared, not copied); its lines with their
    // frames are ListBox1->lines()->entries().
    QStringList logLines() const;
    // Adds a line without a frame to the log list at its sorted place.
    void addLogLine(const QString& line);
    // Logs line `index` (from 0) of the event list as a click on that line does in Enable List
    // mode; nothing when the mode is off or the list has no such line.
    void logEventLine(int index);

    bool eventListEnabled() const { return EventListEnable; }
    bool logListEnabled() const { return LogListEnable; }
    // The encoding each list was last loaded in; nothing before the first load.
    std::optional<text_codec::Encoding> eventListEncoding() const { return eventEncoding_; }
    std::optional<text_codec::Encoding> logListEncoding() const { return logEncoding_; }
    // The tail of the file each list was last loaded from (text_codec::Decoded), which its saves
    // write after the text; empty before the first load.
    const QByteArray& eventListTail() const { return eventTail_; }
    const QByteArray& logListTail() const { return logTail_; }
    // Puts back the encodings and tails of a restored session.
    void restoreListEncodings(std::optional<text_codec::Encoding> event, std::optional<text_codec::Encoding> log,
                              QByteArray eventTail = {}, QByteArray logTail = {}) {
        eventEncoding_ = event;
        logEncoding_ = log;
        eventTail_ = std::move(eventTail);
        logTail_ = std::move(logTail);
    }
    // The lists, file names, caption and encodings as the recovery keeper keeps them.
    RecoverySource* recoverySource() const { return recoverySource_; }
    // True when the list holds work that no file has: it differs from what it held when it was
    // last loaded or saved (before that, from the text it starts with), and it is not empty
    // (an empty list loses nothing).
    bool eventListUnsaved() const;
    bool logListUnsaved() const;

    // Handlers.
    void FormCreate();
    void EventEnableClick();
    void Memo1Click();
    void ClearEventsClick();
    void LogEnableClick();
    void ListBox1Click();
    void ListBox1KeyUp(int key, Qt::KeyboardModifiers shift);
    void ClearLogsClick();
    void EventLoadClick();
    // What "Load List" does once a file is chosen: the list, and the log of the same name with
    // ".csv" appended when there is one.
    void loadEventList(const QString& fileName);
    void EventSaveClick();
    void LogLoadClick();
    void LogSaveClick();
    void ShowLogTableClick();
    void ShowBarChartClick();
    // Brings the video to the selected log line (the context menu's "Go to This Time", and
    // Enter in the log list): to the frame it was logged on, or for a line without one to the
    // first frame at or after its time stamp; nothing where the line names no time or the video
    // cannot go there.
    void GoToThisTimeClick();
    // The time the selected log line names, when a line is selected: its frame's exact time, or
    // for a line without a frame the time of its first field when that is time stamp text.
    std::optional<qint32> selectedLineTime() const;

    // The design size of the area below the menu bar, and the width of Memo1 in it.
    static constexpr int kClientWidth = 420;
    static constexpr int kClientHeight = 468;
    static constexpr int kMemoWidth = 200;
    static constexpr int kSplitterWidth = 8;
    // At most this much of a line of the event list goes into a log line.
    static constexpr qsizetype kMaxEventName = 4096;

private:
    void buildControls();
    void buildMenus();
    void buildLogMenu();
    // Left of ListBox1 inside the client area.
    int listBoxLeft() const;
    // Shows Form6 at (left, top) with this caption and label; true when the user chose OK.
    bool confirm(int left, int top, const QString& caption, const QString& label);
    // Loads the log list from the file, with the frames of the file beside it that belongs to it
    // (frame_file.h); `before` is the list's file before the command, which an undo of the load
    // gives back.
    void readLog(const QString& fileName, const LogListModel::Source& before);
    // Adds the current time stamp, and the frame shown, with this event name to the log list.
    void logEvent(const QString& name);

    LogListModel* logModel_;
    RecoverySource* recoverySource_;
    bool EventListEnable = false;
    bool LogListEnable = false;
    std::optional<text_codec::Encoding> eventEncoding_;
    std::optional<text_codec::Encoding> logEncoding_;
    QByteArray eventTail_;
    QByteArray logTail_;
    // What each list held when it was last loaded or saved.
    QString savedEventText_;
    LogLines savedLogLines_;
};
