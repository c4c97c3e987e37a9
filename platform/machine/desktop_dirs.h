// Where the program keeps its files when it is started from the desktop's menu, where nobody
// would look in the launcher's working directory: the folders the XDG base directory and user
// directory conventions name.
#pragma once

#include <string>

namespace platform::desktop_dirs {

// $XDG_DATA_HOME/fuelsim when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/fuelsim; empty when HOME is not an absolute path either.
std::string data_home();

// fuelsim/ in the pictures folder: the XDG_PICTURES_DIR of user-dirs.dirs (in $XDG_CONFIG_HOME
// when that is an absolute path, else in $HOME/.config) when it names an absolute folder or one
// under $HOME, else $HOME/Pictures; empty when HOME is not an absolute path.
std::string pictures();

// DIR and the folders above it made where missing (mode 0755, less the umask). False, with the
// reason, when it cannot be had as a folder.
bool make_dirs(const std::string& dir, std::string& error);

// The process's working directory moved to data_home(), made where missing; `where` names it.
// False, with the reason, when it cannot be had (the working directory is then unchanged).
bool enter_data_home(std::string& where, std::string& error);

// Where F12's screenshots go: the current directory (empty, the default) or FOLDER, made when
// the first one is saved there.
void set_screenshot_folder(const std::string& folder);
const std::string& screenshot_folder();

// PATH as a person reads it: the home folder's part written "~".
std::string shown_path(const std::string& path);

} // namespace platform::desktop_dirs
