// The program keeps no settings between runs: the real file dialog, opened and closed, leaves
// nothing in the user's home.
#include "app/file_dialog.h"
#include "fixtures/temp_folder.h"

#include <QApplication>
#include <QDialog>
#include <QDirIterator>
#include <QFileDialog>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct DialogCase {
    const char* name;
    file_dialog::Kind kind;
    bool accept;
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class NoSettingsTest : public TempFolder, public ::testing::TestWithParam<DialogCase> {
protected:
    void SetUp() override {
        // A home of our own: Qt looks for the user's configuration folder here.
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("config")));
        oldHome_ = qgetenv("HOME");
        oldConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")).toLocal8Bit());
    }

    void TearDown() override {
        qputenv("HOME", oldHome_);
        qputenv("XDG_CONFIG_HOME", oldConfig_);
    }

    // Every file under the private home, relative to it.
    QStringList filesInHome() const {
        QStringList found;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(dir.path()).relativeFilePath(it.next());
        return found;
    }

    // Answers the next dialog as the user would, once it is on the screen.
    static void answerDialogWhenShown(bool accept) {
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, accept] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll->deleteLater();
            // QDialog's public slots; the file dialog's own accept checks the chosen name.
            if (accept)
                static_cast<QDialog*>(dialog)->accept();
            else
                static_cast<QDialog*>(dialog)->reject();
        });
        poll->start(10);
    }

private:
    QByteArray oldHome_;
    QByteArray oldConfig_;
};

TEST_P(NoSettingsTest, TheFileDialogWritesNoSettingsFile) {
    const DialogCase& c = GetParam();
    file_dialog::Request request;
    request.kind = c.kind;
    request.filter = QStringLiteral("*.TXT List|*.txt");
    request.proposedName = path(QStringLiteral("Events.txt"));

    answerDialogWhenShown(c.accept);
    const std::optional<QString> chosen = file_dialog::run(request);
    EXPECT_EQ(chosen.has_value(), c.accept);

    EXPECT_EQ(filesInHome().join(QStringLiteral(", ")).toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, NoSettingsTest,
    ::testing::Values(DialogCase{"OpenCancelled", file_dialog::Kind::Open, false},
                      DialogCase{"SaveChosen", file_dialog::Kind::Save, true}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

}  // namespace
