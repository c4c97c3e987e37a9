// The folders a program started from the desktop's menu keeps its files in.
#include "platform/machine/desktop_dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace platform;

// An environment variable set (or unset) for the test's scope.
class scoped_variable {
  public:
    // No value means the variable is unset; an empty string sets it to empty, which the tests
    // treat as a case of its own.
    scoped_variable(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied into a string before the variable changes, because setenv may
        // invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // A variable that did not exist before is removed again, not left behind as an empty one.
    ~scoped_variable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, perhaps in the middle of another test's
    // scope.
    scoped_variable(const scoped_variable&) = delete;
    scoped_variable& operator=(const scoped_variable&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DesktopDirs, DataHomeFollowsXdgDataHomeWhenAbsolute) {
    struct {
        std::optional<std::string> home, xdg_data_home;
        // An absolute XDG_DATA_HOME wins, even without HOME. If it is unset, empty or relative,
        // the path is built from HOME, and if HOME is not absolute either the result is empty.
        std::string want;
    } cases[] = {
        {"/home/ann", std::nullopt, "/home/ann/.local/share/fuelsim"},
        {"/home/ann", "/data", "/data/fuelsim"},
        {"/home/ann", "relative", "/home/ann/.local/share/fuelsim"},
        {"/home/ann", "", "/home/ann/.local/share/fuelsim"},
        {std::nullopt, std::nullopt, ""},
        {"relative", std::nullopt, ""},
        {std::nullopt, "/data", "/data/fuelsim"},
    };
    for (const auto& c : cases) {
        // Both variables are restored at the end of each pass, so no case sees the settings of the
        // one before.
        scoped_variable home("HOME", c.home), data("XDG_DATA_HOME", c.xdg_data_home);
        EXPECT_EQ(desktop_dirs::data_home(), c.want)
            << c.home.value_or("(unset)") << " " << c.xdg_data_home.value_or("(unset)");
    }
}

TEST(DesktopDirs, PicturesFolderFromUserDirs) {
    // The process number in the name keeps test programs running at the same time out of each
    // other's folders.
    const fs::path config =
        fs::temp_directory_path() / ("fuelsim-user-dirs-" + std::to_string(::getpid()));
    fs::create_directories(config);
    // Points the lookup at the temporary folder, so that the settings of whoever runs the tests
    // play no part.
    scoped_variable home("HOME", "/home/ann"), xdg("XDG_CONFIG_HOME", config.string());
    struct {
        std::optional<std::string> user_dirs; // the file's text; none: no file
        // When the key appears twice the last line counts, even without a newline at its end: A
        // then B gives /home/ann/B/fuelsim. $HOMEX is not read as $HOME followed by an X.
        std::string want;
    } cases[] = {
        {std::nullopt, "/home/ann/Pictures/fuelsim"},
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/ann/Bilder/fuelsim"},
        {"# comment\nXDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_PICTURES_DIR=\"/srv/pics\"\n",
         "/srv/pics/fuelsim"},
        {"XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"", "/home/ann/B/fuelsim"},
        // The home folder itself means no pictures folder; relative or unquoted values count
        // for nothing.
        {"XDG_PICTURES_DIR=\"$HOME/\"\n", "/home/ann/Pictures/fuelsim"},
        {"XDG_PICTURES_DIR=\"Pictures\"\n", "/home/ann/Pictures/fuelsim"},
        {"XDG_PICTURES_DIR=$HOME/Bilder\n", "/home/ann/Pictures/fuelsim"},
        {"XDG_PICTURES_DIR=\"$HOMEX/Bilder\"\n", "/home/ann/Pictures/fuelsim"},
    };
    for (const auto& c : cases) {
        // Without this the case with no file could read the previous one's. Removing a file that
        // does not exist is no error here.
        fs::remove(config / "user-dirs.dirs");
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before pictures() looks for it.
        if (c.user_dirs) std::ofstream(config / "user-dirs.dirs") << *c.user_dirs;
        EXPECT_EQ(desktop_dirs::pictures(), c.want) << c.user_dirs.value_or("(no file)");
    }
    fs::remove_all(config);
}

TEST(DesktopDirs, MakeDirsRefusesWhatIsNoFolder) {
    const fs::path base =
        fs::temp_directory_path() / ("fuelsim-make-dirs-" + std::to_string(::getpid()));
    fs::create_directories(base);
    std::ofstream(base / "file") << "x";
    std::string error;
    // None of the three levels exists yet, so one call has to make a, then b, then c.
    EXPECT_TRUE(desktop_dirs::make_dirs((base / "a/b/c").string(), error));
    EXPECT_TRUE(fs::is_directory(base / "a/b/c"));
    EXPECT_TRUE(desktop_dirs::make_dirs((base / "a").string(), error)) << "an existing folder";
    EXPECT_FALSE(desktop_dirs::make_dirs((base / "file").string(), error));
    EXPECT_FALSE(error.empty());
    // Here the obstacle is further up the path: a plain file stands where the parent folder should
    // be.
    EXPECT_FALSE(desktop_dirs::make_dirs((base / "file/sub").string(), error));
    fs::remove_all(base);
}

} // namespace
