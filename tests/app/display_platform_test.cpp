// The platform the program starts on: X (XWayland) wherever both an X and a Wayland display are
// there and the user chose none, else whatever Qt would choose.
#include "app/display_platform.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// A platform is named only when both displays are there and the first field is empty; otherwise
// the answer is nullopt, which leaves the choice to Qt or the user. Qt tries the list
// "xcb;wayland" in order, so Wayland remains the fallback.
TEST(DisplayPlatform, StartsOnXWhereBothDisplaysAreThereAndNoneWasChosen) {
    const struct {
        const char* what;
        // In order: the platform the user chose, the Wayland display, the X display. An empty
        // string counts as not set.
        display_platform::Environment environment;
        std::optional<QByteArray> platform;
    } cases[] = {
        {"no display", {"", "", ""}, std::nullopt},
        {"X alone", {"", "", ":0"}, std::nullopt},
        {"Wayland alone", {"", "wayland-0", ""}, std::nullopt},
        {"Wayland and XWayland", {"", "wayland-0", ":0"}, "xcb;wayland"},
        {"a socket path and a remote X display", {"", "/run/user/1000/wayland-1", "host:10.0"}, "xcb;wayland"},
        {"the user chose Wayland", {"wayland", "wayland-0", ":0"}, std::nullopt},
        {"the user chose X", {"xcb", "wayland-0", ":0"}, std::nullopt},
        {"the user chose a list", {"wayland;xcb", "wayland-0", ":0"}, std::nullopt},
        {"the user chose no screen", {"offscreen", "wayland-0", ":0"}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_platform::platformFor(c.environment), c.platform) << c.what;
    }
}

// Sets an environment variable, or removes it (nullptr), for the test's time.
class Variable {
public:
    // The old state is read in the initializers, before the body changes it. Only the name's
    // pointer is kept, so the name must outlive the object, as a literal does.
    Variable(const char* name, const char* value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    // had_ tells an unset variable from an empty one, which old_ alone would not show.
    ~Variable() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    // A copy would restore the variable a second time, perhaps after a later change.
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// The two displays hold for the whole test, while each block sets its own QT_QPA_PLATFORM and
// undoes what choose() wrote when it ends.
TEST(DisplayPlatform, ChooseSetsTheVariableQtReadsAndLeavesTheUsersChoice) {
    const Variable wayland("WAYLAND_DISPLAY", "wayland-7");
    const Variable x11("DISPLAY", ":7");
    {
        const Variable platform("QT_QPA_PLATFORM", nullptr);
        display_platform::choose();
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb;wayland");
    }
    {
        const Variable platform("QT_QPA_PLATFORM", "");
        display_platform::choose();
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb;wayland") << "Qt takes an empty variable for none";
    }
    {
        const Variable platform("QT_QPA_PLATFORM", "wayland");
        display_platform::choose();
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "wayland");
    }
    {
        const Variable platform("QT_QPA_PLATFORM", nullptr);
        // Hides the outer ":7" until the block ends, leaving Wayland alone.
        const Variable noX("DISPLAY", nullptr);
        display_platform::choose();
        // The variable must stay unset, not become empty.
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
    }
}

}  // namespace
