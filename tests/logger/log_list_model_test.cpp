/*
 * Drives a LogListModel through inserts, re-stamps, removals, clears and loads, then compares its
 * lines, frames and signals with lists written out by hand or recorded along the way. The undo
 * tests build their changes as small closures that run one after another on a model, with a
 * snapshot of the entries after each, so that walking back and forward can be compared with exact
 * earlier states. Tests that need an empty history start from a reset call, because a set or load
 * call is itself a change that can be undone.
 */
#include "logger/log_list_model.h"

#include "fixtures/log_line_printer.h"

#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(LogListModel, KeepsItsLinesSortedAsTheyAreAdded) {
    LogListModel model;
    // The heading goes in first, so the stamped lines must find places before it. Mix arrives
    // after Stir with the same stamp and still lands ahead of it, because equal stamps are ordered
    // by name.
    for (const char* line : {"Time stamps displayed here.", "000:05.0 , Stir", "000:01.0 , Pour", "000:05.0 , Mix"})
        model.insertSorted(line);
    EXPECT_EQ(model.lines(), (QStringList{"000:01.0 , Pour", "000:05.0 , Mix", "000:05.0 , Stir", "Time stamps displayed here."}));
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.data(model.index(1)).toString(), "000:05.0 , Mix");
}

TEST(LogListModel, AReplacedLineKeepsItsPlace) {
    LogListModel model;
    model.setLines({"000:01.0 , A", "000:02.0 , B", "000:03.0 , C"});
    // The spy has to be connected before the replacement, or it would miss the signal counted
    // below.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.replaceLine(0, "009:00.0 , A");
    // The new stamp is the latest of the three, yet row 0 stays put: replacing a line does not
    // sort the list again.
    EXPECT_EQ(model.lines(), (QStringList{"009:00.0 , A", "000:02.0 , B", "000:03.0 , C"}));
    EXPECT_EQ(changed.size(), 1);
    // A line added afterwards still goes by binary search.
    model.insertSorted("000:02.5 , D");
    // The middle row 1 (02.0) is not later than 02.5 and row 2 (03.0) is, so the search settles on
    // 2. A scan from the top would stop at row 0, whose stamp 009:00.0 is already later.
    EXPECT_EQ(model.lines().indexOf("000:02.5 , D"), 2);
}

TEST(LogListModel, RemovesAndClears) {
    LogListModel model;
    model.setLines({"b", "a", "c"});
    EXPECT_EQ(model.lines(), (QStringList{"a", "b", "c"}));
    // Takes out "b" and leaves two rows, so 7 and -1 below lie past either end of the list.
    model.removeLine(1);
    model.removeLine(7);  // no such line: nothing happens
    model.removeLine(-1);
    EXPECT_EQ(model.lines(), (QStringList{"a", "c"}));
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(LogListModel, ShowsALongLineCutShortButKeepsAllOfIt) {
    LogListModel model;
    // 1 << 20 is 1,048,576 characters. The stored line must keep that full length, while the text
    // handed to the view is cut to exactly kShownCharacters.
    const QString longLine(1 << 20, QLatin1Char('x'));
    model.insertSorted(longLine);
    EXPECT_EQ(model.lines().first().size(), 1 << 20);
    EXPECT_EQ(model.data(model.index(0)).toString().size(), LogListModel::kShownCharacters);
}

// ---- Undo and redo ----

using Step = std::function<void(LogListModel&)>;

using Frame = std::optional<LogFrame>;

// Captures by value because the step runs long after this call has returned; references to the
// parameters would dangle by then. The text is copied as a pointer, so callers must pass something
// that outlives the step, such as a string literal.
Step logged(const char* line, Frame frame = std::nullopt) {
    return [=](LogListModel& m) { m.insertSorted(line, frame); };
}
// The row counts in the list as it stands when the step runs, after the steps before it. Leaving
// out the frame gives the line none, even if it had one before.
Step restamped(int row, const char* line, Frame frame = std::nullopt) {
    return [=](LogListModel& m) { m.replaceLine(row, line, frame); };
}
Step deleted(int row) { return [=](LogListModel& m) { m.removeLine(row); }; }
Step cleared() { return [](LogListModel& m) { m.clear(); }; }
// This overload carries frames and the next carries bare texts. Call sites spell out LogLines or
// QStringList, since a plain braced list could fit both.
Step loaded(LogLines lines) { return [=](LogListModel& m) { m.setEntries(lines); }; }
Step loaded(QStringList lines) { return [=](LogListModel& m) { m.setLines(lines); }; }

// Frames of a 30 fps video, frame 141 at 4.700 s.
constexpr LogFrame f141{4700, 141}, f142{4733, 142}, f143{4767, 143}, f90{3000, 90};

// Undo and redo give back the lines with their frames: text and frame are one line, wherever it
// goes, also among lines of the same text.
TEST(LogListUndo, EachKindOfChangeUndoneAndRedoneInOrderGivesTheExactEarlierLists) {
    // Already in sorted order, and one line has a frame, so a step that loses or moves a frame
    // shows up as well as one that changes text.
    const LogLines start{{"000:01.0 , Pour", std::nullopt},
                         {"000:03.0 , Mix", f90},
                         {"000:03.0 , Stir", std::nullopt},
                         {"Time stamps displayed here.", std::nullopt}};
    // Some cases differ in frames alone. With two equal Mix lines, the one logged on f142 goes
    // after its twin to row 2; re-stamping row 2 with the same text and f143 then changes nothing
    // but the frame, which a comparison of texts would miss.
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"a logged line", {logged("000:02.0 , Serve")}},
        {"a line logged on a frame", {logged("000:04.7 , Serve", f141)}},
        {"a line equal to one in the list", {logged("000:03.0 , Mix"), logged("000:03.0 , Mix")}},
        {"lines of one stamp on three frames",
         {logged("000:04.7 , Pour", f142), logged("000:04.7 , Pour", f141), logged("000:04.7 , Pour", f143)}},
        {"a line logged at the end", {logged("zzz")}},
        {"a re-stamp that leaves the list out of order", {restamped(0, "000:09.0 , Pour")}},
        {"a re-stamp of the same line twice", {restamped(1, "000:04.0 , Mix"), restamped(1, "000:05.0 , Mix")}},
        {"a re-stamp that gives a line a frame, another that takes it away",
         {restamped(0, "000:04.7 , Pour", f143), restamped(1, "000:04.0 , Mix")}},
        {"a re-stamp of one of two equal lines",
         {logged("000:03.0 , Mix", f142), restamped(2, "000:03.0 , Mix", f143)}},
        {"a deletion", {deleted(1)}},
        {"a deletion of one of two equal lines", {logged("000:03.0 , Mix"), deleted(2)}},
        {"a deletion of one of two equal lines on different frames", {logged("000:03.0 , Mix", f141), deleted(1)}},
        {"Clear Log List", {cleared()}},
        {"a load of lines out of order", {loaded(QStringList{"000:05.0 , B", "000:04.0 , A", "000:04.0 , A"})}},
        {"a load of lines with frames",
         {loaded(LogLines{{"000:05.0 , B", std::nullopt}, {"000:04.7 , A", f143}, {"000:04.7 , A", f141}})}},
        {"a load of an empty file", {loaded(QStringList{})}},
        {"everything in turn",
         {logged("000:02.0 , Serve", f90), restamped(2, "000:08.0 , Mix"), deleted(0), logged("000:00.5 , Open"),
          cleared(), logged("000:07.0 , Pour", f142), loaded(QStringList{"000:02.0 , X", "000:01.0 , Y"}),
          restamped(1, "000:00.1 , X", f141), deleted(0), logged("000:01.5 , Z")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogListModel model;
        // A reset leaves no history behind. With setEntries here, the start list would itself be
        // an undoable change and the check for "nothing left to undo" would fail.
        model.resetEntries(start);
        // states[i] is the list after i steps, and states[0] is the start. Two steps therefore
        // give three states.
        std::vector<LogLines> states{model.entries()};
        for (const Step& step : c.steps) {
            step(model);
            states.push_back(model.entries());
        }
        // Undoing step i must give states[i - 1], so the loop ends at 1. The index is unsigned,
        // and going on to 0 would wrap the subtraction around.
        for (size_t i = states.size() - 1; i > 0; --i) {
            ASSERT_TRUE(model.undo());
            EXPECT_EQ(model.entries(), states[i - 1]) << "after undoing step " << i;
        }
        // Running out exactly here shows that each step left one history entry, however many lines
        // it touched: a load or a clear is undone in one go. The refused undo must also leave the
        // list as it was.
        EXPECT_FALSE(model.undo()) << "nothing left to undo";
        EXPECT_EQ(model.entries(), start);
        for (size_t i = 1; i < states.size(); ++i) {
            ASSERT_TRUE(model.redo());
            EXPECT_EQ(model.entries(), states[i]) << "after redoing step " << i;
        }
        EXPECT_FALSE(model.redo()) << "nothing left to redo";
        // And back again: a history walked twice stays right.
        for (size_t i = states.size() - 1; i > 0; --i)
            ASSERT_TRUE(model.undo());
        EXPECT_EQ(model.entries(), start);
    }
}

// Lines of one stamp keep the order they were logged in, each with its own frame, whether they
// are logged one by one or loaded all at once.
TEST(LogListModel, LinesOfOneStampKeepTheOrderTheyCameInWithTheirFrames) {
    // The four Pour lines come in as f142, f143, no frame, f141. That is not frame order, so an
    // implementation that sorted equal texts by frame would fail.
    const LogLines logged{{"000:04.7 , Pour", f142},
                          {"Time stamps displayed here.", std::nullopt},
                          {"000:04.7 , Pour", f143},
                          {"000:01.0 , Stir", std::nullopt},
                          {"000:04.7 , Pour", std::nullopt},
                          {"000:04.7 , Pour", f141}};
    const LogLines expected{{"000:01.0 , Stir", std::nullopt},
                            {"000:04.7 , Pour", f142},
                            {"000:04.7 , Pour", f143},
                            {"000:04.7 , Pour", std::nullopt},
                            {"000:04.7 , Pour", f141},
                            {"Time stamps displayed here.", std::nullopt}};
    LogListModel oneByOne;
    oneByOne.resetLines({});
    for (const LogLine& line : logged)
        oneByOne.insertSorted(line.text, line.frame);
    EXPECT_EQ(oneByOne.entries(), expected);
    LogListModel atOnce;
    // The load sorts the whole list in one pass, and must keep equal texts in arrival order to
    // match the inserts, which place a line after its twins.
    atOnce.setEntries(logged);
    EXPECT_EQ(atOnce.entries(), expected);
    // Many equal lines: a sort that is not stable would mix their frames up.
    LogLines many;
    // Even numbers become Stir and odd ones Pour, 2500 of each, with the frame number recording
    // the arrival order. A short list would prove less, since an unstable sort may happen to leave
    // it in order.
    for (qint32 i = 0; i < 5000; ++i)
        many.append(LogLine{i % 2 ? "000:04.7 , Pour" : "000:04.7 , Stir", LogFrame{i, i}});
    atOnce.setEntries(many);
    // Starts below the lowest number, 0, so that the first Stir line passes the strict comparison.
    qint32 lastPour = -1, lastStir = -1;
    for (const LogLine& line : atOnce.entries()) {
        // A reference, so the assignment at the end of the loop updates the counter of this line's
        // own text. The two texts are tracked apart because sorting puts all Pour lines before the
        // Stir lines.
        qint32& last = line.text.endsWith("Pour") ? lastPour : lastStir;
        ASSERT_GT(line.frame->number, last) << line.text.toStdString();
        last = line.frame->number;
    }
}

TEST(LogListModel, AHoveredLineWithAFrameShowsItsNumberAndExactTime) {
    LogListModel model;
    model.setEntries({{"000:04.7 , Pour", f143},
                      {"000:05.0 , Stir", std::nullopt},
                      {"166:40.0 , Late", LogFrame{10000000, 299700}},
                      {"000:00.0 , First", LogFrame{0, 0}}});
    const auto tip = [&](int row) { return model.data(model.index(row), Qt::ToolTipRole); };
    // The entries were given out of order, and the checks below address them by row. If the order
    // were wrong, they would look at the wrong lines, so the test stops here.
    ASSERT_EQ(model.lines(), (QStringList{"000:00.0 , First", "000:04.7 , Pour", "000:05.0 , Stir", "166:40.0 , Late"}));
    // Frame 0 at 0 ms is a real frame: the tip depends on whether a frame is present, not on its
    // number being non-zero.
    EXPECT_EQ(tip(0).toString(), "frame 0 \u00b7 0.000 s");
    EXPECT_EQ(tip(1).toString(), "frame 143 \u00b7 4.767 s");
    EXPECT_FALSE(tip(2).isValid()) << "a line without a frame has no tip";
    // 10,000,000 ms is 10000.000 s, the same moment as the stamp 166:40.0 (166 * 60 + 40). The
    // seconds are neither split into minutes nor grouped by thousands.
    EXPECT_EQ(tip(3).toString(), "frame 299700 \u00b7 10000.000 s");
    EXPECT_EQ(model.data(model.index(1)).toString(), "000:04.7 , Pour") << "the list shows the text alone";
}

// Relies on resetLines keeping the order it is given; setLines would sort the late first line to
// the end and leave nothing to test.
TEST(LogListUndo, AnUndoneReStampKeepsTheLinesPlaceAndLaterLinesStillGoInOrder) {
    LogListModel model;
    // A list that an earlier re-stamp left out of order: the first line belongs at the end.
    model.resetLines({"000:09.0 , A", "000:02.0 , B", "000:03.0 , C"});
    model.replaceLine(1, "000:10.0 , B");
    ASSERT_TRUE(model.undo());
    // Undo puts the old text back in row 1 without sorting, otherwise the 009:00.0 line would have
    // moved to the end.
    EXPECT_EQ(model.lines(), (QStringList{"000:09.0 , A", "000:02.0 , B", "000:03.0 , C"}));
    ASSERT_TRUE(model.redo());
    EXPECT_EQ(model.lines(), (QStringList{"000:09.0 , A", "000:10.0 , B", "000:03.0 , C"}));
    ASSERT_TRUE(model.undo());
    // A line logged after the undo goes by binary search, as always.
    EXPECT_EQ(model.insertSorted("000:02.5 , D"), 2);
}

TEST(LogListUndo, ANewChangeEndsTheRedoAndResetForgetsTheHistory) {
    LogListModel model;
    model.resetLines({"000:01.0 , A"});
    EXPECT_FALSE(model.canUndo());
    model.insertSorted("000:02.0 , B");
    model.insertSorted("000:03.0 , C");
    ASSERT_TRUE(model.undo());
    // At this point C is undone and waiting for redo. Adding D drops it, leaving B and D in the
    // history, hence the two undos that lead back to A alone.
    model.insertSorted("000:00.5 , D");
    EXPECT_FALSE(model.redo()) << "the undone line C cannot come back after a new change";
    EXPECT_EQ(model.lines(), (QStringList{"000:00.5 , D", "000:01.0 , A", "000:02.0 , B"}));
    ASSERT_TRUE(model.undo());
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.lines(), QStringList{"000:01.0 , A"});
    // D and B are both waiting for redo here, so this shows that a reset discards the redo side as
    // well as the undo side.
    model.resetLines({"x"});
    EXPECT_FALSE(model.canUndo());
    EXPECT_FALSE(model.canRedo());
    // Nothing to do: no change, no signal.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    EXPECT_FALSE(model.undo());
    EXPECT_EQ(reset.size(), 0);
}

TEST(LogListUndo, KeepsTheLastChangesUpToItsLimit) {
    LogListModel model;
    model.resetLines({});
    // Five changes more than the history holds. The oldest five entries drop out, so their lines
    // can no longer be undone and stay in the list once undo returns false.
    const int total = int(LogListModel::kUndoLimit) + 5;
    for (int i = 0; i < total; ++i)
        model.insertSorted(QString::number(i));
    int undone = 0;
    while (model.undo())
        ++undone;
    EXPECT_EQ(undone, int(LogListModel::kUndoLimit));
    EXPECT_EQ(model.lines().size(), 5);
}

// Only the undo and redo of a load say which file the lines belong to; other changes, before or
// after it, leave the file as it is.
TEST(LogListModel, UndoAndRedoOfALoadGiveBackTheFileOfTheLines) {
    using Source = LogListModel::Source;
    LogListModel model;
    std::vector<Source> restored;
    QObject::connect(&model, &LogListModel::sourceRestored, [&](const Source& source) { restored.push_back(source); });
    model.setLines({"000:01.0 , before"});
    // The two sources are the file before the load and the file after it. Undoing the load
    // announces the first, redoing it the second, each with its encoding if it has one.
    model.loadLines(log_line::withoutFrames({"000:02.0 , loaded"}), {"before.csv", std::nullopt}, {"loaded.csv", text_codec::Encoding::Utf16BE});
    model.insertSorted("000:03.0 , later");
    model.clear();
    // Hides the Step alias above within this test. The four changes are undone in turn, then three
    // are redone, stopping short of the clear.
    struct Step {
        bool undo;
        QStringList lines;
        std::optional<QString> file;  // the file said, if any
        std::optional<text_codec::Encoding> encoding;
    } steps[] = {
        {true, {"000:02.0 , loaded", "000:03.0 , later"}, std::nullopt, std::nullopt},
        {true, {"000:02.0 , loaded"}, std::nullopt, std::nullopt},
        {true, {"000:01.0 , before"}, "before.csv", std::nullopt},
        {true, {}, std::nullopt, std::nullopt},  // the setLines before the load is no load
        {false, {"000:01.0 , before"}, std::nullopt, std::nullopt},
        {false, {"000:02.0 , loaded"}, "loaded.csv", text_codec::Encoding::Utf16BE},
        {false, {"000:02.0 , loaded", "000:03.0 , later"}, std::nullopt, std::nullopt},
    };
    int number = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(++number);
        // Emptied before each step, so that the count below covers this step's signals alone.
        restored.clear();
        ASSERT_TRUE(step.undo ? model.undo() : model.redo());
        EXPECT_EQ(model.lines(), step.lines);
        // Must stop the test on a mismatch, because restored[0] is read next and does not exist if
        // no signal came.
        ASSERT_EQ(restored.size(), step.file ? 1u : 0u);
        if (step.file) {
            EXPECT_EQ(restored[0].fileName, *step.file);
            EXPECT_EQ(restored[0].encoding, step.encoding);
        }
    }
}

}  // namespace
