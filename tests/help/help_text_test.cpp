// The help text's layout: the required sections in order and exact, the empty lines around
// headings and between paragraphs, indented samples, line lengths and the ending. The wording
// itself is not tested.
#include "help/help_text.h"
#include "help/key_table.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace {

enum class Level { Main, Sub };

struct Heading {
    Level level;
    QString line;
};

// The sections every help text has, in this order and worded exactly so, before anything the
// program offers beyond its menus.
const std::vector<Heading>& requiredSections() {
    static const std::vector<Heading> headings = {
        {Level::Main, QStringLiteral(" * * * * * * The Video * * * * * *")},
        {Level::Sub, QStringLiteral(" * * Loading a Video:")},
        {Level::Sub, QStringLiteral(" * * Viewing the Video:")},
        {Level::Main, QStringLiteral(" * * * * * * The Event Logger * * * * * *")},
        {Level::Sub, QStringLiteral(" * * Creating a List of Events:")},
        {Level::Sub, QStringLiteral(" * * Clearing the List of Events:")},
        {Level::Sub, QStringLiteral(" * * Saving the List of Events:")},
        {Level::Sub, QStringLiteral(" * * Loading a Previous List:")},
        {Level::Sub, QStringLiteral(" * * Timing the List of Events:")},
        {Level::Sub, QStringLiteral(" * * Timing events without a video:")},
        {Level::Main, QStringLiteral(" * * * * * * Reading the Time Stamps Log * * * * * *")},
        {Level::Sub, QStringLiteral(" * * Changing Time Stamps in the Log:")},
        {Level::Sub, QStringLiteral(" * * Deleting Time Stamps Logs:")},
        {Level::Sub, QStringLiteral(" * * Saving the Time Stamps Log:")},
        {Level::Sub, QStringLiteral(" * * Loading the Time Stamps Log:")},
        {Level::Main, QStringLiteral(" * * * * * * Tables and Charts * * * * * *")},
        {Level::Sub, QStringLiteral(" * * Events Table with Time Stamps:")},
        {Level::Sub, QStringLiteral(" * * Events Table with Step Times 1:")},
        {Level::Sub, QStringLiteral(" * * Events Table with Step Times 2:")},
        {Level::Sub, QStringLiteral(" * * Saving the Tables:")},
        {Level::Sub, QStringLiteral(" * * Bar Chart 1 of Events:")},
        {Level::Sub, QStringLiteral(" * * Bar Chart 2 of Events:")},
        {Level::Sub, QStringLiteral(" * * Gantt Chart of Events:")},
    };
    return headings;
}

constexpr int kMaxLineLength = 64;

// What kind of line a line is, judged by its form alone.
enum class Kind { Empty, Main, Sub, Sample, Text, Malformed };

Kind kindOf(const QString& line) {
    static const QRegularExpression main(QStringLiteral(R"(^ (\* ){6}\S(.*\S)?( \*){6}$)"));
    static const QRegularExpression sub(QStringLiteral(R"(^ (\* ){2}[^* ].*:$)"));
    static const QRegularExpression sample(QStringLiteral(R"(^   \S)"));
    if (line.isEmpty())
        return Kind::Empty;
    if (main.match(line).hasMatch())
        return Kind::Main;
    if (sub.match(line).hasMatch())
        return Kind::Sub;
    if (sample.match(line).hasMatch())
        return Kind::Sample;
    // Anything else that starts with a blank or a star is a heading or a sample gone wrong.
    if (line.front().isSpace() || line.front() == QLatin1Char('*'))
        return Kind::Malformed;
    return Kind::Text;
}

int emptyRunBefore(const QStringList& lines, qsizetype i) {
    int n = 0;
    while (i - 1 - n >= 0 && lines[i - 1 - n].isEmpty())
        ++n;
    return n;
}

int emptyRunAfter(const QStringList& lines, qsizetype i) {
    int n = 0;
    while (i + 1 + n < lines.size() && lines[i + 1 + n].isEmpty())
        ++n;
    return n;
}

// Every way in which a text breaks the help text's layout, one message each, starting with a
// word that names the rule broken.
QStringList layoutProblems(const QString& text) {
    QStringList problems;
    const QStringList lines = text.split(QLatin1Char('\n'));
    const auto at = [](qsizetype i) { return QStringLiteral(" at line %1").arg(i + 1); };

    // The ending: two empty lines, after text.
    const qsizetype n = lines.size();
    if (n < 3 || !lines[n - 1].isEmpty() || !lines[n - 2].isEmpty() || lines[n - 3].isEmpty())
        problems << QStringLiteral("ending: the text does not end with exactly two empty lines");
    if (!lines.isEmpty() && lines.front().isEmpty())
        problems << QStringLiteral("start: the text starts with an empty line");

    std::vector<Heading> found;
    qsizetype firstMain = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const QString& line = lines[i];
        if (line.size() > kMaxLineLength)
            problems << QStringLiteral("length: %1 characters").arg(line.size()) + at(i);
        if (line.contains(QLatin1Char('\t')) || line.contains(QLatin1Char('\r')))
            problems << QStringLiteral("blank: a tab or carriage return") + at(i);
        if (!line.isEmpty() && line.back().isSpace())
            problems << QStringLiteral("blank: trailing blank") + at(i);

        const Kind kind = kindOf(line);
        if (kind == Kind::Malformed) {
            problems << QStringLiteral("form: neither a heading nor a sample indented by three spaces") + at(i);
        } else if (kind == Kind::Main || kind == Kind::Sub) {
            found.push_back({kind == Kind::Main ? Level::Main : Level::Sub, line});
            if (kind == Kind::Main && firstMain < 0)
                firstMain = i;
            const int wanted = kind == Kind::Main ? 2 : 1;
            const int before = emptyRunBefore(lines, i);
            const int after = emptyRunAfter(lines, i);
            if (before != wanted || i - before == 0)
                problems << QStringLiteral("spacing: %1 empty lines before the heading").arg(before) + at(i);
            if (after != wanted)
                problems << QStringLiteral("spacing: %1 empty lines after the heading").arg(after) + at(i);
            // A heading opens a section that says something before the next heading.
            const qsizetype next = i + 1 + after;
            if (next >= n || (kindOf(lines[next]) != Kind::Text && kindOf(lines[next]) != Kind::Sample))
                problems << QStringLiteral("section: no text below the heading") + at(i);
        } else if (kind == Kind::Empty) {
            // Runs of empty lines that touch no heading separate paragraphs: one line each.
            const bool runStart = i == 0 || !lines[i - 1].isEmpty();
            if (!runStart)
                continue;
            const int run = 1 + emptyRunAfter(lines, i);
            const qsizetype end = i + run;  // first line after the run
            const bool touchesHeading = (i > 0 && (kindOf(lines[i - 1]) == Kind::Main || kindOf(lines[i - 1]) == Kind::Sub)) ||
                                        (end < n && (kindOf(lines[end]) == Kind::Main || kindOf(lines[end]) == Kind::Sub));
            if (!touchesHeading && end < n && run != 1)
                problems << QStringLiteral("spacing: %1 empty lines between paragraphs").arg(run) + at(i);
        }
    }

    // The required sections open the text, in order and exact; whatever follows them is a
    // further part of its own: a main heading first, and no heading twice.
    const auto& required = requiredSections();
    for (size_t k = 0; k < required.size(); ++k) {
        if (k >= found.size()) {
            problems << QStringLiteral("headings: \"%1\" missing").arg(required[k].line);
        } else if (found[k].line != required[k].line || found[k].level != required[k].level) {
            problems << QStringLiteral("headings: heading %1 is \"%2\", expected \"%3\"")
                            .arg(k + 1)
                            .arg(found[k].line, required[k].line);
        }
    }
    if (found.size() > required.size() && found[required.size()].level != Level::Main)
        problems << QStringLiteral("headings: \"%1\" follows the last required section without a main heading")
                        .arg(found[required.size()].line);
    for (size_t k = 0; k < found.size(); ++k) {
        for (size_t j = 0; j < k; ++j) {
            if (found[j].line == found[k].line)
                problems << QStringLiteral("headings: \"%1\" twice").arg(found[k].line);
        }
    }

    // The introduction comes before the first heading and carries the "Anomalies:" paragraph,
    // which is not its first one.
    if (firstMain <= 0) {
        problems << QStringLiteral("introduction: no text before the first main heading");
    } else {
        bool anomalies = false;
        for (qsizetype i = 1; i < firstMain; ++i) {
            if (lines[i - 1].isEmpty() && lines[i].startsWith(QStringLiteral("Anomalies:")))
                anomalies = true;
        }
        if (!anomalies)
            problems << QStringLiteral("introduction: no paragraph starts with \"Anomalies:\" after the first");
    }
    return problems;
}

TEST(HelpText, FollowsTheLayout) {
    const QStringList problems = layoutProblems(help_text::text());
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

TEST(HelpText, HasSamplesOfTheTimeStampForm) {
    // The counter's form and a log line appear as indented samples.
    const QStringList lines = help_text::text().split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("   MMM:SS.D")));
    const QRegularExpression logLine(QStringLiteral(R"(^   \d{3}:\d{2}\.\d , \S)"));
    EXPECT_FALSE(lines.filter(logLine).isEmpty());
}

// A row of a list of the video window's keys: the keys and what they do.
using KeyRow = std::pair<QString, QString>;

QStringList asText(const std::vector<KeyRow>& rows) {
    QStringList text;
    for (const auto& [keys, action] : rows)
        text << keys + QStringLiteral(" : ") + action;
    return text;
}

// The rows of the README's table of the video window's keys, in its order.
std::vector<KeyRow> readmeVideoKeys() {
    QFile readme(QStringLiteral(CUEMARK_README));
    EXPECT_TRUE(readme.open(QIODevice::ReadOnly)) << CUEMARK_README;
    const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
    std::vector<KeyRow> rows;
    const qsizetype header = lines.indexOf(QStringLiteral("| Key | What it does |"));
    for (qsizetype i = header + 2; header >= 0 && i < lines.size() && lines[i].startsWith(QLatin1Char('|')); ++i)
        rows.emplace_back(lines[i].section(QLatin1Char('|'), 1, 1).trimmed(), lines[i].section(QLatin1Char('|'), 2, 2).trimmed());
    return rows;
}

// The rows of the help's list of the video window's keys, in its order: each sample line of that
// section, its keys up to the two blanks before what they do.
std::vector<KeyRow> helpVideoKeys() {
    const QStringList lines = help_text::text().split(QLatin1Char('\n'));
    std::vector<KeyRow> rows;
    const qsizetype heading = lines.indexOf(QStringLiteral(" * * Keys of the Video Window:"));
    for (qsizetype i = heading + 1; heading >= 0 && i < lines.size(); ++i) {
        if (kindOf(lines[i]) == Kind::Main || kindOf(lines[i]) == Kind::Sub)
            break;
        if (kindOf(lines[i]) == Kind::Sample) {
            const QString sample = lines[i].mid(3);
            const qsizetype gap = sample.indexOf(QStringLiteral("  "));
            rows.emplace_back(sample.left(gap), gap < 0 ? QString() : sample.mid(gap).trimmed());
        }
    }
    return rows;
}

std::vector<KeyRow> tableVideoKeys() {
    std::vector<KeyRow> rows;
    for (const key_table::Row& row : key_table::kVideoWindowKeys)
        rows.emplace_back(QString::fromUtf8(row.keys), QString::fromUtf8(row.action));
    return rows;
}

TEST(HelpText, ListsTheVideoWindowsKeysAsTheReadmeDoes) {
    // The help is made from the key table; the README is written by hand and must say the same.
    const QStringList table = asText(tableVideoKeys());
    EXPECT_GE(table.size(), 9);
    EXPECT_TRUE(table.contains(QStringLiteral("Page Down, Page Up : five seconds forward or back")));
    EXPECT_EQ(asText(readmeVideoKeys()).join(u'\n').toStdString(), table.join(u'\n').toStdString());
    EXPECT_EQ(asText(helpVideoKeys()).join(u'\n').toStdString(), table.join(u'\n').toStdString());
}

TEST(HelpText, LinesUpTheVideoWindowsKeysInTwoColumns) {
    // Every action starts in the same column, two blanks past the widest keys.
    const QStringList lines = help_text::text().split(QLatin1Char('\n'));
    qsizetype widest = 0;
    for (const key_table::Row& row : key_table::kVideoWindowKeys)
        widest = std::max(widest, QString::fromUtf8(row.keys).size());
    for (const key_table::Row& row : key_table::kVideoWindowKeys) {
        const QString line = QStringLiteral("   ") + QString::fromUtf8(row.keys);
        const auto found = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(line + u' '); });
        ASSERT_NE(found, lines.end()) << row.keys;
        EXPECT_EQ(found->indexOf(QString::fromUtf8(row.action)), 3 + widest + 2) << found->toStdString();
    }
}

// The checker itself must catch each kind of fault; otherwise a clean result above means
// nothing. Each case breaks the real text in one way.
struct Breakage {
    const char* name;
    QString (*apply)(const QString&);
    const char* problem;  // the start of the message it must give
};

QString replaceOnce(const QString& text, const QString& from, const QString& to) {
    const qsizetype at = text.indexOf(from);
    EXPECT_GE(at, 0) << from.toStdString();
    QString copy = text;
    return at < 0 ? copy : copy.replace(at, from.size(), to);
}

const QString kMain = QStringLiteral(" * * * * * * The Event Logger * * * * * *");
const QString kSub = QStringLiteral(" * * Saving the Tables:");

const Breakage kBreakages[] = {
    {"one empty line after a main heading",
     [](const QString& t) { return replaceOnce(t, kMain + "\n\n\n", kMain + "\n\n"); }, "spacing: 1 empty lines after"},
    {"three empty lines before a main heading",
     [](const QString& t) { return replaceOnce(t, "\n\n\n" + kMain, "\n\n\n\n" + kMain); }, "spacing: 3 empty lines before"},
    {"two empty lines before a sub-heading",
     [](const QString& t) { return replaceOnce(t, "\n\n" + kSub, "\n\n\n" + kSub); }, "spacing: 2 empty lines before"},
    {"no empty line after a sub-heading",
     [](const QString& t) { return replaceOnce(t, kSub + "\n\n", kSub + "\n"); }, "spacing: 0 empty lines after"},
    {"two empty lines between paragraphs",
     [](const QString& t) { return replaceOnce(t, "\n\nAnomalies:", "\n\n\nAnomalies:"); }, "spacing: 2 empty lines between"},
    {"a line of 65 characters",
     [](const QString& t) { return QString(65, QLatin1Char('x')) + "\n\n" + t; }, "length: 65"},
    {"a trailing blank",
     [](const QString& t) { return replaceOnce(t, "\n\nAnomalies:", " \n\nAnomalies:"); }, "blank:"},
    {"a sample indented by two spaces",
     [](const QString& t) { return replaceOnce(t, "\n   MMM:SS.D\n", "\n  MMM:SS.D\n"); }, "form:"},
    {"a sub-heading without its colon",
     [](const QString& t) { return replaceOnce(t, kSub, kSub.chopped(1)); }, "form:"},
    {"a main heading with five stars",
     [](const QString& t) { return replaceOnce(t, kMain, kMain.mid(2)); }, "headings:"},
    {"a heading's title changed",
     [](const QString& t) { return replaceOnce(t, kSub, QStringLiteral(" * * Saving the Table:")); }, "headings:"},
    {"two headings swapped",
     [](const QString& t) {
         const QString a = QStringLiteral(" * * Bar Chart 1 of Events:");
         const QString b = QStringLiteral(" * * Bar Chart 2 of Events:");
         return replaceOnce(replaceOnce(replaceOnce(t, a, "@"), b, a), "@", b);
     },
     "headings:"},
    {"a heading missing",
     [](const QString& t) { return replaceOnce(t, "\n" + kSub + "\n\n", "\n"); }, "headings:"},
    {"a heading twice",
     [](const QString& t) { return t + QStringLiteral(" * * Saving the Tables:\n\nAgain.\n\n\n"); }, "headings: \" * * Saving the Tables:\" twice"},
    {"more sections without a main heading of their own",
     [](const QString& t) {
         // Drops the first main heading after the last required section.
         const QString last = QStringLiteral("\n * * Gantt Chart of Events:\n");
         const QRegularExpression main(QStringLiteral(R"(\n (\* ){6}\S.*\n\n)"));
         const QRegularExpressionMatch m = main.match(t, t.indexOf(last));
         EXPECT_TRUE(m.hasMatch()) << "no main heading after the required sections";
         return m.hasMatch() ? QString(t).remove(m.capturedStart() + 1, m.capturedLength() - 1) : t;
     },
     "headings: \""},
    {"one empty line at the end", [](const QString& t) { return t.chopped(1); }, "ending:"},
    {"three empty lines at the end", [](const QString& t) { return t + "\n"; }, "ending:"},
    {"no Anomalies paragraph",
     [](const QString& t) { return replaceOnce(t, "\n\nAnomalies:", "\n\nOddities:"); }, "introduction:"},
    {"no introduction",
     [](const QString& t) { return t.mid(t.indexOf(QStringLiteral(" * * * * * * The Video"))); }, "introduction:"},
};

class HelpTextChecker : public ::testing::TestWithParam<Breakage> {};

TEST_P(HelpTextChecker, ReportsTheFault) {
    const Breakage& b = GetParam();
    const QStringList problems = layoutProblems(b.apply(help_text::text()));
    EXPECT_FALSE(problems.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(QString::fromUtf8(b.problem)))).isEmpty())
        << "got:\n"
        << problems.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Breakages, HelpTextChecker, ::testing::ValuesIn(kBreakages),
                         [](const ::testing::TestParamInfo<Breakage>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
