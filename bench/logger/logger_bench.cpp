// Figures for long logs, through the event window's own commands:
//   - loading a 1,000,000-line log in random order, beside `LC_ALL=C sort` of the same file;
//   - one logging click into a log of 100,000 lines;
//   - saving the 1,000,000-line log, and loading and saving it with a frame on every line;
//   - the same click with the recovery journal running, and what the journal's writer thread
//     spends on one copy of a 100,000-line log.
//   - how long the windows go without painting while a long log is read;
//   - a list with a line of 10 MB: loading it, a click and a key in that line.
// Run: build/<dir>/bench/logger/logger_bench   (figures only; nothing is asserted)
#include "app/cuemark_application.h"
#include "app/file_dialog.h"
#include "app/forms.h"
#include "fixtures/fake_clock.h"
#include "fixtures/fake_media_device.h"
#include "logger/event_form.h"
#include "logger/frame_file.h"
#include "logger/log_list_model.h"
#include "logger/log_order.h"
#include "logger/recovery_journal.h"
#include "logger/recovery_keeper.h"
#include "logger/text_codec.h"
#include "logger/text_file.h"
#include "timing/main_form.h"
#include "timing/time_stamp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <sys/stat.h>

namespace {

QTemporaryDir* folder = nullptr;
FakeClock* fakeClock = nullptr;

const char* const kEvents[] = {"Pour", "Stir", "Mix fast", "Serve", "Taste", "Wait", "Clean up", "Open lid"};

// A log of `count` lines with random stamps and names, in random order.
QStringList randomLog(int count, quint32 seed) {
    QRandomGenerator random(seed);
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines << time_stamp::format(random.bounded(60000000)) + QStringLiteral(" , ") +
                     QString::fromLatin1(kEvents[random.bounded(int(std::size(kEvents)))]);
    return lines;
}

const QString& millionLineFile() {
    static const QString path = [] {
        const QString name = folder->filePath(QStringLiteral("million.csv"));
        text_file::save(name, text_codec::encode(text_codec::logFileText(randomLog(1000000, 1)), text_codec::Encoding::Ansi));
        return name;
    }();
    return path;
}

// Answers every file dialog with one name.
struct SameNameEveryTime : file_dialog::Script {
    void asking(const file_dialog::Request&) override { answers = {name}; }
    QString name;
};
SameNameEveryTime* dialogs = nullptr;

void answerDialogsWith(const QString& name) { dialogs->name = name; }

// How long the windows go without painting while a log is read: a timer asks for a tick every
// 5 ms; the longest time between two ticks, and how many came, while text_file::readLines reads
// a log of 10,000,000 lines (about 170 MB).
void BM_ReadLog_10M_WindowGaps(benchmark::State& state) {
    static const QString path = [] {
        const QString name = folder->filePath(QStringLiteral("ten-million.csv"));
        QStringList lines = randomLog(1000000, 2);
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        const QByteArray block = text_codec::encode(text_codec::logFileText(lines), text_codec::Encoding::Ansi);
        for (int i = 0; i < 10; ++i)
            file.write(block);
        return name;
    }();
    double longest = 0;
    int ticks = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            longest = std::max(longest, double(sinceTick.restart()));
            ++ticks;
        });
        timer.start();
        sinceTick.start();
        const text_file::DecodedLines log = text_file::readLines(path);
        longest = std::max(longest, double(sinceTick.elapsed()));
        benchmark::DoNotOptimize(log.lines.size());
    }
    state.counters["longest_gap_ms"] = longest;
    state.counters["ticks"] = double(ticks) / double(state.iterations());
}
BENCHMARK(BM_ReadLog_10M_WindowGaps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// A list with a line of 10 MB (a binary file loaded as a list): Load List, then a click at the
// start of that line and a key typed there, each handled to its end and painted.
void BM_LoadList_10MBLine_ClickAndKey(benchmark::State& state) {
    static const QString path = [] {
        const QString name = folder->filePath(QStringLiteral("binary.txt"));
        QByteArray line("Pour\r\n");
        QRandomGenerator random(3);
        while (line.size() < (10 << 20)) {
            const char byte = char(random.bounded(256));
            if (byte != '\r' && byte != '\n')
                line.append(byte);
        }
        text_file::save(name, line + "\r\nServe\r\n");
        return name;
    }();
    answerDialogsWith(path);
    double load = 0, click = 0, key = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        Form4->EventLoadClick();
        QCoreApplication::processEvents();
        load += double(timer.restart());
        QTextCursor start(Form4->Memo1->document()->findBlockByNumber(1));
        const QPoint at = Form4->Memo1->cursorRect(start).center();
        QTest::mouseClick(Form4->Memo1->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        click += double(timer.restart());
        QTest::keyClick(Form4->Memo1, Qt::Key_Q);
        QCoreApplication::processEvents();
        key += double(timer.restart());
    }
    const double n = double(state.iterations());
    state.counters["load_ms"] = load / n;
    state.counters["click_ms"] = click / n;
    state.counters["key_ms"] = key / n;
}
BENCHMARK(BM_LoadList_10MBLine_ClickAndKey)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_LoadLog_1M_Window(benchmark::State& state) {
    const QString path = millionLineFile();
    answerDialogsWith(path);
    for (auto _ : state) {
        Form4->LogLoadClick();
        QCoreApplication::processEvents();  // the list view lays itself out
    }
    state.counters["lines"] = double(Form4->logLines().size());
    state.counters["bytes"] = double(QFile(path).size());
}
BENCHMARK(BM_LoadLog_1M_Window)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The system's sort command on the same file, with these options, for comparison.
void sortCommand(benchmark::State& state, const QByteArray& options) {
    const QByteArray command = "LC_ALL=C sort " + options + " '" + QFile::encodeName(millionLineFile()) + "' -o /dev/null";
    for (auto _ : state) {
        if (std::system(command.constData()) != 0)
            state.SkipWithError("sort failed");
    }
}

void BM_LoadLog_1M_SortCommand(benchmark::State& state) { sortCommand(state, {}); }
BENCHMARK(BM_LoadLog_1M_SortCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same command with one core, for a fair look at the single-threaded load.
void BM_LoadLog_1M_SortCommandOneThread(benchmark::State& state) { sortCommand(state, "--parallel=1"); }
BENCHMARK(BM_LoadLog_1M_SortCommandOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The parts of a load, without the window.
void BM_LoadLog_1M_Parts(benchmark::State& state) {
    const QString path = millionLineFile();
    double read = 0, decode = 0, split = 0, sort = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray bytes = text_file::readAll(path);
        read += timer.nsecsElapsed() / 1e6;
        timer.restart();
        const text_codec::Decoded file = text_codec::decode(bytes);
        decode += timer.nsecsElapsed() / 1e6;
        timer.restart();
        QStringList lines = text_codec::splitLines(file.text);
        split += timer.nsecsElapsed() / 1e6;
        timer.restart();
        log_order::sortAsInserted(lines);
        sort += timer.nsecsElapsed() / 1e6;
        benchmark::DoNotOptimize(lines);
    }
    const double n = double(state.iterations());
    state.counters["read_ms"] = read / n;
    state.counters["decode_ms"] = decode / n;
    state.counters["split_ms"] = split / n;
    state.counters["sort_ms"] = sort / n;
}
BENCHMARK(BM_LoadLog_1M_Parts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SaveLog_1M(benchmark::State& state) {
    answerDialogsWith(millionLineFile());
    Form4->LogLoadClick();
    const QString target = folder->filePath(QStringLiteral("saved.csv"));
    answerDialogsWith(target);
    for (auto _ : state)
        Form4->LogSaveClick();
    state.counters["bytes"] = double(QFile(target).size());
}
BENCHMARK(BM_SaveLog_1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The million lines as if logged from a video, every one with a frame: "Save Log" writes the
// frames file beside the log (the figure is both files), and "Load Log" reads both back.
const QString& millionFramedLinesFile() {
    static const QString path = [] {
        answerDialogsWith(millionLineFile());
        Form4->LogLoadClick();
        LogLines lines = Form4->ListBox1->lines()->entries();
        for (LogLine& line : lines) {
            const qint32 ms = time_stamp::stampMs(time_stamp::fieldView(line.text, 1)).value_or(0);
            line.frame = LogFrame{ms, ms / 40};
        }
        Form4->ListBox1->lines()->setEntries(lines);
        const QString name = folder->filePath(QStringLiteral("framed.csv"));
        answerDialogsWith(name);
        Form4->LogSaveClick();
        return name;
    }();
    return path;
}

void BM_SaveLog_1M_Frames(benchmark::State& state) {
    const QString path = millionFramedLinesFile();
    answerDialogsWith(path);
    Form4->LogLoadClick();
    for (auto _ : state)
        Form4->LogSaveClick();
    state.counters["bytes"] = double(QFile(path).size());
    state.counters["frames_bytes"] = double(QFile(frame_file::nameFor(path)).size());
}
BENCHMARK(BM_SaveLog_1M_Frames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_LoadLog_1M_Frames(benchmark::State& state) {
    const QString path = millionFramedLinesFile();
    answerDialogsWith(path);
    for (auto _ : state) {
        Form4->LogLoadClick();
        QCoreApplication::processEvents();
    }
    const LogLines& lines = Form4->ListBox1->lines()->entries();
    state.counters["lines_with_frames"] =
        double(std::count_if(lines.cbegin(), lines.cend(), [](const LogLine& line) { return line.frame.has_value(); }));
}
BENCHMARK(BM_LoadLog_1M_Frames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One click in the event list with Enable List on, into a log of 100,000 lines: the handler,
// then the view's update.
void prepareClicks() {
    Form4->ListBox1->lines()->setLines(randomLog(100000, 2));
    Form4->Memo1->setPlainText(QStringLiteral("Pour\nStir\nMix fast\nServe"));
    if (!Form4->eventListEnabled())
        Form4->EventEnable->trigger();
    QCoreApplication::processEvents();
}

// Times one logging click a round at a random stamp, with the repaint that follows it.
void clickAtRandomStamps(benchmark::State& state) {
    QRandomGenerator random(3);
    for (auto _ : state) {
        state.PauseTiming();
        fakeClock->setMs(random.bounded(60000000) + Form1->StartTime / 1000000);
        state.ResumeTiming();
        Form4->Memo1Click();
        QCoreApplication::processEvents();
    }
}

void BM_LoggingClick_100k_Handler(benchmark::State& state) {
    prepareClicks();
    clickAtRandomStamps(state);
    state.counters["lines_after"] = double(Form4->logLines().size());
}
BENCHMARK(BM_LoggingClick_100k_Handler)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

// The handler and the model and view bookkeeping alone, without the repaint that follows.
void BM_LoggingClick_100k_NoPaint(benchmark::State& state) {
    prepareClicks();
    QRandomGenerator random(5);
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::processEvents();
        fakeClock->setMs(random.bounded(60000000) + Form1->StartTime / 1000000);
        state.ResumeTiming();
        Form4->Memo1Click();
    }
    state.counters["lines_after"] = double(Form4->logLines().size());
}
BENCHMARK(BM_LoggingClick_100k_NoPaint)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

// The handler's click while the recovery journal runs: its timer takes a copy of the lists
// (shared, not copied line by line) a few times a second and its thread writes them.
void BM_LoggingClick_100k_Handler_Journal(benchmark::State& state) {
    prepareClicks();
    RecoveryKeeper keeper(Form4->recoverySource(), folder->filePath(QStringLiteral("state/cuemark")));
    keeper.start();
    clickAtRandomStamps(state);
    keeper.flush();
    state.counters["lines_after"] = double(Form4->logLines().size());
    state.counters["journal_bytes"] = double(QFileInfo(keeper.journal().path()).size());
    keeper.finish();
}
BENCHMARK(BM_LoggingClick_100k_Handler_Journal)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

// One copy of a 100,000-line log as the writer thread makes it: building the bytes, then the
// temporary file, flush to disk and rename. Off the user-interface thread.
void BM_JournalWrite_100k(benchmark::State& state) {
    recovery_journal::Contents contents;
    // Every line logged on a frame, as in a log made from a video.
    const QStringList lines = randomLog(100000, 6);
    for (qsizetype i = 0; i < lines.size(); ++i)
        contents.logLines << LogLine{lines[i], LogFrame{qint32(i * 33), qint32(i)}};
    contents.eventText = QStringLiteral("Pour\nStir\nMix fast\nServe");
    contents.changed = QDateTime::currentDateTimeUtc();
    const QString path = folder->filePath(QStringLiteral("bench.journal"));
    double build = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray bytes = recovery_journal::serialize(contents);
        build += timer.nsecsElapsed() / 1e6;
        text_file::save(path, bytes);
    }
    state.counters["serialize_ms"] = build / double(state.iterations());
    state.counters["bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(BM_JournalWrite_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// "Load List" of a 100,000-line list with its 100,000-line log while the recovery journal runs:
// how long the load takes, and how long after it the journal on disk holds the loaded lists
// (each copy is a new file renamed over the journal, so a new inode marks it).
void BM_JournalAfterLoadList_100k(benchmark::State& state) {
    QStringList names[2];
    for (int f = 0; f < 2; ++f) {
        names[f] << QStringLiteral("list%1.txt").arg(f);
        QStringList events;
        for (int i = 0; i < 100000; ++i)
            events << QStringLiteral("Event %1 of list %2").arg(i).arg(f);
        text_file::save(folder->filePath(names[f][0]), text_codec::encode(events.join(QStringLiteral("\r\n")), text_codec::Encoding::Ansi));
        text_file::save(folder->filePath(names[f][0] + QStringLiteral(".csv")),
                        text_codec::encode(text_codec::logFileText(randomLog(100000, 7 + f)), text_codec::Encoding::Ansi));
    }
    RecoveryKeeper keeper(Form4->recoverySource(), folder->filePath(QStringLiteral("state/cuemark")));
    keeper.start();
    auto journalInode = [&keeper] {
        struct stat status {};
        return ::stat(QFile::encodeName(keeper.journal().path()).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    double load = 0, behind = 0, worst = 0;
    int turn = 0;
    for (auto _ : state) {
        const ino_t before = journalInode();
        QElapsedTimer timer;
        timer.start();
        Form4->loadEventList(folder->filePath(names[turn++ % 2][0]));
        QCoreApplication::processEvents();
        load += timer.nsecsElapsed() / 1e6;
        timer.restart();
        while (journalInode() == before && timer.elapsed() < 10000)
            QTest::qWait(1);
        const double ms = timer.nsecsElapsed() / 1e6;
        behind += ms;
        worst = std::max(worst, ms);
    }
    keeper.finish();
    state.counters["load_ms"] = load / double(state.iterations());
    state.counters["copy_after_load_ms"] = behind / double(state.iterations());
    state.counters["copy_after_load_worst_ms"] = worst;
}
BENCHMARK(BM_JournalAfterLoadList_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

void BM_LoggingClick_100k_Mouse(benchmark::State& state) {
    prepareClicks();
    QWidget* viewport = Form4->Memo1->viewport();
    const QRect line = Form4->Memo1->cursorRect(QTextCursor(Form4->Memo1->document()->findBlockByNumber(1)));
    const QPoint point = viewport->mapTo(Form4, line.center() + QPoint(2, 0));
    QRandomGenerator random(4);
    for (auto _ : state) {
        state.PauseTiming();
        fakeClock->setMs(random.bounded(60000000) + Form1->StartTime / 1000000);
        state.ResumeTiming();
        QTest::mouseClick(Form4->windowHandle(), Qt::LeftButton, {}, point, 1000);  // 1 s apart: no double clicks
        QCoreApplication::processEvents();
    }
    state.counters["lines_after"] = double(Form4->logLines().size());
}
BENCHMARK(BM_LoggingClick_100k_Mouse)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    CuemarkApplication app(argc, argv);
    QTemporaryDir dir;
    folder = &dir;
    FakeMediaDevice device;
    FakeClock clock;
    fakeClock = &clock;
    window_set::create({&device, &clock});
    Form4->show();
    QCoreApplication::processEvents();

    SameNameEveryTime answers;
    dialogs = &answers;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    window_set::destroy();
    return 0;
}
