// The analysis window's work on a large log: 200 event lines, 200,000 log lines; and the charts
// of lists loaded by mistake, whose lines multiply.
// The floor is one pass that only reads every log line (its two fields and its stamp); every
// table build and every chart reads the log once more than that and does its own work.
#include "analysis/chart_drawing.h"
#include "analysis/chart_painter.h"
#include "analysis/event_statistics.h"
#include "analysis/event_table.h"
#include "analysis/log_durations.h"
#include "analysis/table_file.h"
#include "analysis/workbook_file.h"
#include "app/cuemark_application.h"
#include "app/window_tools.h"
#include "fixtures/peak_memory.h"
#include "logger/log_order.h"
#include "logger/text_codec.h"
#include "timing/time_stamp.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kEvents = 200;
constexpr int kLogLines = 200000;

const QStringList& events() {
    static const QStringList list = [] {
        QStringList out;
        for (int i = 0; i < kEvents; ++i)
            out << QStringLiteral("Event %1").arg(i, 3, 10, QLatin1Char('0'));
        return out;
    }();
    return list;
}

// Log lines in time order, 0.3 s apart, each of a pseudo-random event.
const QStringList& logLines() {
    static const QStringList list = [] {
        QStringList out;
        out.reserve(kLogLines);
        quint32 seed = 12345;
        for (int i = 0; i < kLogLines; ++i) {
            seed = seed * 1664525u + 1013904223u;
            out << time_stamp::format((i + 1) * 300) + QStringLiteral(" , ") + events()[int((seed >> 8) % kEvents)];
        }
        return out;
    }();
    return list;
}

void ParseOnly(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(event_table::parseLog(logLines()));
}
BENCHMARK(ParseOnly)->Unit(benchmark::kMillisecond);

void TableBuild(benchmark::State& state) {
    StringGrid grid = event_table::initialGrid();
    for (auto _ : state) {
        event_table::build(grid, qint32(state.range(0)), events(), event_table::parseLog(logLines()));
        benchmark::DoNotOptimize(grid.cell(3, 1));
    }
    state.counters["columns"] = grid.colCount();
}
BENCHMARK(TableBuild)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Only the text of one table block, from a built Step Time 1 table.
void TableBlock(benchmark::State& state) {
    StringGrid grid = event_table::initialGrid();
    event_table::build(grid, event_table::StepTime1, events(), event_table::parseLog(logLines()));
    for (auto _ : state)
        benchmark::DoNotOptimize(table_file::block(QStringLiteral("Title:"), grid));
}
BENCHMARK(TableBlock)->Unit(benchmark::kMillisecond);

void SaveTables(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Events.txt.tab");
    StringGrid grid = event_table::initialGrid();
    for (auto _ : state) {
        table_file::save(path, grid, [&](qint32 table) {
            event_table::build(grid, table, events(), event_table::parseLog(logLines()));
        });
    }
    state.counters["bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(SaveTables)->Unit(benchmark::kMillisecond);

// The summary statistics of every event line, from the log read once for them.
void Summary(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(event_statistics::summarize(events(), log_durations::read(logLines())));
}
BENCHMARK(Summary)->Unit(benchmark::kMillisecond);

// "Save Workbook…" of the whole log: the .xlsx workbook (Arg 0) or the log's CSV (Arg 1).
void SaveWorkbook(benchmark::State& state) {
    QTemporaryDir dir;
    const workbook_file::Kind kind = state.range(0) == 0 ? workbook_file::Kind::Xlsx : workbook_file::Kind::Csv;
    const QString path = dir.filePath(kind == workbook_file::Kind::Xlsx ? "study.xlsx" : "study.csv");
    for (auto _ : state)
        workbook_file::save(path, {events(), logLines(), {}}, kind);
    state.counters["bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(SaveWorkbook)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The chart's drawing steps and their pixels on the window's 592 x 522 client area.
void Chart(benchmark::State& state) {
    const QFont font = window_tools::tahoma(11);
    std::size_t items = 0;
    for (auto _ : state) {
        ChartDrawing drawing(592, 522);
        drawing.DoChart(qint32(state.range(0)), events(), logLines());
        const QImage image = chart_painter::render(drawing, font, Qt::black);
        benchmark::DoNotOptimize(image.constBits());
        items = drawing.items().size();
    }
    state.counters["steps"] = double(items);
}
BENCHMARK(Chart)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// Lists loaded by mistake, where each event line matches a great many log lines and the pairs
// multiply: 600 blank lines against 100,000 stamped lines without a name (every pair matches),
// and two binary files as the list (14.6 MB) and the log (9.4 MB), decoded and sorted as the
// event window does.
struct ProductInput {
    QStringList events;
    QStringList log;
};

const ProductInput& blankAgainstNameless() {
    static const ProductInput input = [] {
        ProductInput in;
        for (int i = 0; i < 600; ++i)
            in.events << QString();
        for (int i = 1; i <= 100000; ++i)
            in.log << time_stamp::format(i * 100) + QStringLiteral(" , ");
        return in;
    }();
    return input;
}

// Compressed video is close to random bytes.
QByteArray randomBytes(qsizetype size, quint64 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        b = char(seed >> 24);
    }
    return bytes;
}

const ProductInput& binaryFiles() {
    static const ProductInput input = [] {
        ProductInput in;
        const QString list =
            text_codec::toEditorText(text_codec::decode(randomBytes(14'600'000, 88172645463325252ull)).text);
        in.events = list.split(QLatin1Char('\n'));
        if (!in.events.isEmpty() && in.events.last().isEmpty())
            in.events.removeLast();
        in.log = text_codec::splitLines(text_codec::decode(randomBytes(9'400'000, 1181783497276652981ull)).text);
        log_order::sortAsInserted(in.log);
        return in;
    }();
    return input;
}

// A chart of such lists on the window's 592 x 522 client area: its drawing steps, then its
// pixels, as the window's thread makes them. The peak is the most memory held at once above
// what the inputs take.
void ProductChart(benchmark::State& state) {
    const ProductInput& input = state.range(1) == 0 ? blankAgainstNameless() : binaryFiles();
    const QFont font = window_tools::tahoma(11);
    std::size_t items = 0;
    PeakMemory peak;
    for (auto _ : state) {
        ChartDrawing drawing(592, 522);
        drawing.DoChart(qint32(state.range(0)), input.events, input.log);
        const QImage image = chart_painter::render(drawing, font, Qt::black);
        benchmark::DoNotOptimize(image.constBits());
        items = drawing.items().size();
    }
    state.counters["steps"] = double(items);
    state.counters["peak_rise_MiB"] = peak.available() ? double(peak.risenMiB()) : -1;
    state.counters["events"] = double(input.events.size());
    state.counters["log_lines"] = double(input.log.size());
}
BENCHMARK(ProductChart)->ArgNames({"chart", "binary"})->ArgsProduct({{1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    CuemarkApplication app(argc, argv);
    // The data is made, and every workload run once, before any measurement: the first large
    // allocations of a process cost page faults that later runs do not pay.
    {
        StringGrid grid = event_table::initialGrid();
        event_table::build(grid, event_table::StepTime1, events(), event_table::parseLog(logLines()));
        ChartDrawing drawing(592, 522);
        drawing.DoChart(ChartDrawing::GanttChart, events(), logLines());
        blankAgainstNameless();
        binaryFiles();
    }
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
