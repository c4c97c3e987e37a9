#include "app/command_line.h"

#include "app/experiment_commands.h"
#include "kz_places.h"
#include "platform/headless/headless_machine.h"
#include "platform/machine/desktop_dirs.h"
#include "platform/machine/exit_status.h"
#include "platform/machine/host.h"
#include "platform/machine/mouse_driver.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace app {

// The entry sets up the machine; its services are named here as the machine names them.
using namespace platform;

namespace {

const char* const usage =
    "Usage: fuelsim [--desktop] [--script FILE]\n"
    "       fuelsim batch [OPTION...]             run an experiment, keep its results\n"
    "       fuelsim summarize DIR... [--out DIR]  merge the shards of an experiment\n"
    "       fuelsim export [FILE]                 print report.dat's records as CSV\n"
    "       fuelsim COMMAND --help                show the options of a command\n"
    "\n"
    "An animated simulation of a fuel station with one or two pumps. With no options\n"
    "it runs in a window, driven by the mouse; any key ends a run. Pause or F9\n"
    "pauses it, F10 and Shift+F10 step its speed from x1 to x16, F12 saves a\n"
    "screenshot and Alt+Enter toggles full screen.\n"
    "\n"
    "Options:\n"
    "  --script FILE   run headless on a virtual clock, driven by the script FILE\n"
    "  --desktop       keep report.dat in ~/.local/share/fuelsim and save screenshots\n"
    "                  in ~/Pictures/fuelsim (the desktop's menu starts it so); else\n"
    "                  both go to the current directory\n"
    "  -h, --help      show this text and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "A script has one command a line; blank lines and lines starting with # are\n"
    "skipped. Settings, before any input: clock HH:MM:SS, seed N, nomouse,\n"
    "passrate N. Input, played in order: move X Y|NAME, click X Y|NAME,\n"
    "press|release left|right|middle, key C, wait S, waitpixel X Y C [S],\n"
    "shot FILE.png (NAME: a button, such as options.start).\n"
    "\n"
    "Environment: FUELSIM_DATA (the data directory), FUELSIM_PASS_RATE (passes a\n"
    "second, 1 to 10000), FUELSIM_SCALE (sharp, nearest or integer), FUELSIM_SEED\n"
    "(a number that seeds every run, to watch one again) and SDL_VIDEODRIVER.\n"
    "\n"
    "The commands have older names too: fuelsim --batch [OPTION...],\n"
    "fuelsim --summarize DIR... and fuelsim --export [FILE].\n"
    "\n"
    "Exit status: 0 normal end, 1 no mouse, 2 missing picture, 3 failed script,\n"
    "4 no display, 5 usage error.\n"
    "\n"
    "The manual page fuelsim(6) tells more, with the options of the experiments.\n";

const char* const version_text = "fuelsim " FUELSIM_VERSION "\n";

// Help text in lines of at most 80 columns: options in a column of their names and a column of
// their descriptions, the descriptions (and the commands' own) wrapped at spaces.
class help_formatter final : public CLI::Formatter {
  public:
    static constexpr std::size_t width = 80;
    static constexpr std::size_t name_column = 30;

    std::string make_description(const CLI::App* app) const override {
        return wrapped(CLI::Formatter::make_description(app), 0);
    }
    std::string make_option(const CLI::Option* opt, bool is_positional) const override {
        std::string name = "  " + make_option_name(opt, is_positional) + make_option_opts(opt);
        const std::string text = wrapped(make_option_desc(opt), name_column);
        if (text.empty()) return name + "\n";
        if (name.size() >= name_column) return name + "\n" + text;
        return name + text.substr(name.size());
    }

  private:
    // TEXT's words in lines of at most `width` columns, each indented by `indent` spaces (a word
    // longer than a line gets a line of its own).
    static std::string wrapped(const std::string& text, std::size_t indent) {
        std::string out, line;
        auto end_line = [&] {
            if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
            line.clear();
        };
        std::size_t from = 0;
        while (from < text.size()) {
            const std::size_t stop = std::min(text.find_first_of(" \n", from), text.size());
            const std::string word = text.substr(from, stop - from);
            if (!word.empty()) {
                if (!line.empty() && indent + line.size() + 1 + word.size() > width) end_line();
                line += (line.empty() ? "" : " ") + word;
            }
            if (stop < text.size() && text[stop] == '\n') end_line();
            from = stop + 1;
        }
        end_line();
        return out;
    }
};

// What CLI11 finds wrong with a command's options, in the words the program's own options get.
std::string parse_error_text(const CLI::ParseError& e) {
    const std::string what = e.what();
    for (const std::string prefix : {"The following argument was not expected: ",
                                     "The following arguments were not expected: "}) {
        if (what.rfind(prefix, 0) != 0) continue;
        const std::string first =
            what.substr(prefix.size(), what.find(' ', prefix.size()) - prefix.size());
        return (first.size() > 1 && first[0] == '-' ? "unknown option '"
                                                    : "unexpected argument '") +
               first + "'";
    }
    // "--runs: 1 required INT:INT in [1 - 1000000] missing"
    const std::size_t colon = what.find(": ");
    if (what.rfind("--", 0) == 0 && colon != std::string::npos && what.size() > 8 &&
        what.compare(what.size() - 8, 8, " missing") == 0)
        return "option '" + what.substr(0, colon) + "' needs an argument";
    return what;
}

// The one line a command line that cannot be understood gets, and its status.
int usage_error(const std::string& what) {
    std::fprintf(stderr, "fuelsim: %s (try 'fuelsim --help')\n", what.c_str());
    return exit_status::usage;
}

// A closed standard stream gets /dev/null opened for reading in its place: a file the program
// opens never takes its number (a batch's table would go into a results file), and what is
// written to it fails as it should.
void keep_standard_streams_taken() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

// STATUS, once what was printed on standard output is all written; status 3 when it is not (a
// full disk, /dev/full, a closed standard output).
int printed(int status) {
    errno = 0;
    std::cout.flush();
    if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout) return status;
    const int error = errno;
    std::fprintf(stderr, "fuelsim: cannot write on standard output%s%s\n", error != 0 ? ": " : "",
                 error != 0 ? std::strerror(error) : "");
    return exit_status::script_failed;
}

int run_script(const char* path, void (*program_main)()) {
    try {
        headless::config cfg;
        cfg.pass_rate = pass_rate();
        cfg.throw_on_exit = true;
        cfg.sync_files = true;
        cfg.end_on_signals = true;
        std::vector<headless::named_point> names;
        for (const button_place* p : places::all) names.push_back({p->name, p->x, p->y});
        headless::name_places(std::move(names));
        headless::load_script(path, cfg);
        headless::start(cfg);
        program_main();
        mouse_driver::remove_handler();
    } catch (const headless::exit_called& e) {
        std::fflush(stdout);
        return e.status;
    } catch (const headless::script_failure& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "fuelsim: %s\n", e.what());
        return exit_status::script_failed;
    }
    std::fflush(stdout);
    return 0;
}

// getopt_long read the program's options in order, up to the first argument that is not one,
// and stopped at --help, at --version and at the first argument it could not use; it took the
// argument after an option that wants a value whatever that argument looked like, and knew an
// option by any unique beginning of its name. CLI11 reads every argument and names in full: this
// rewrites the arguments so that CLI11 reads what getopt_long read, one option an argument, each
// value in the argument after its option, and nothing after the one where reading ended. So
// whatever CLI11 finds wrong is the last argument it gets.
struct rewritten {
    std::vector<std::string> args;
    std::string error; // what getopt_long said, for what CLI11 would not see
};

bool takes_value(const CLI::Option* o) {
    return o->get_items_expected_max() > 0;
}

// The option --name, or the only one whose name begins with name.
const CLI::Option* long_option(const CLI::App& app, const std::string& name) {
    const CLI::Option* found = nullptr;
    for (const CLI::Option* o : app.get_options()) {
        for (const std::string& l : o->get_lnames()) {
            if (l == name) return o;
            if (!name.empty() && l.rfind(name, 0) == 0) {
                if (found != nullptr && found != o) return nullptr;
                found = o;
            }
        }
    }
    return found;
}

const CLI::Option* short_option(const CLI::App& app, char letter) {
    for (const CLI::Option* o : app.get_options())
        if (o->check_sname(std::string(1, letter))) return o;
    return nullptr;
}

rewritten as_getopt_read(const CLI::App& app, const std::vector<std::string>& args,
                         const std::vector<const CLI::Option*>& final_options) {
    auto ends_reading = [&](const CLI::Option* o) {
        return std::find(final_options.begin(), final_options.end(), o) != final_options.end();
    };
    rewritten r;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            // Everything after it is an argument, and the first of them is one too many.
            r.args.insert(r.args.end(), args.begin() + static_cast<std::ptrdiff_t>(i),
                          args.begin() + static_cast<std::ptrdiff_t>(std::min(i + 2, args.size())));
            return r;
        }
        if (a.size() < 2 || a[0] != '-') {
            r.args.push_back(a);
            return r;
        }
        if (a[1] == '-') {
            const std::size_t eq = a.find('=');
            const CLI::Option* o = long_option(app, a.substr(2, eq - 2));
            if (o == nullptr) {
                r.args.push_back(a);
                return r;
            }
            const std::string name = "--" + o->get_lnames().front();
            r.args.push_back(name);
            if (takes_value(o)) {
                if (eq != std::string::npos) {
                    r.args.push_back(a.substr(eq + 1));
                } else if (i + 1 < args.size()) {
                    r.args.push_back(args[++i]);
                } else {
                    return r;
                }
            } else if (eq != std::string::npos) {
                // CLI11 takes --flag=true and the like for a flag's value.
                r.error = "option '" + name + "' takes no argument";
                return r;
            }
            if (ends_reading(o)) return r;
            continue;
        }
        // One or more short options: -xy is -x -y, and -sVALUE is -s VALUE.
        for (std::size_t k = 1; k < a.size(); ++k) {
            const CLI::Option* o = short_option(app, a[k]);
            r.args.push_back(std::string("-") + a[k]);
            if (o == nullptr || ends_reading(o)) return r;
            if (takes_value(o)) {
                if (k + 1 < a.size()) {
                    r.args.push_back(a.substr(k + 1));
                } else if (i + 1 < args.size()) {
                    r.args.push_back(args[++i]);
                } else {
                    return r;
                }
                break;
            }
        }
    }
    return r;
}

// Reads the program's own options as getopt_long read them; what it would have said of them, if
// anything.
std::optional<std::string> read_as_getopt(CLI::App& app, const std::vector<std::string>& args,
                                          const std::vector<const CLI::Option*>& final_options) {
    // Subcommands come first; later on, their names are arguments like any other.
    for (CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        command->disabled();
    app.allow_extras();

    rewritten r = as_getopt_read(app, args, final_options);
    if (!r.error.empty()) return r.error;
    std::reverse(r.args.begin(), r.args.end());
    try {
        app.parse(r.args);
    } catch (const CLI::CallForHelp&) {
        // The program's help is its own text, shown by the caller.
    } catch (const CLI::ArgumentMismatch&) {
        // An option that wants a value was the last argument (the first of the reversed).
        return "option '" + r.args.front() + "' needs an argument";
    }
    std::vector<std::string> extra = app.remaining();
    const bool after_mark = !extra.empty() && extra.front() == "--";
    if (after_mark) extra.erase(extra.begin());
    if (extra.empty()) return std::nullopt;
    const std::string& first = extra.front();
    if (!after_mark && first.size() > 1 && first[0] == '-') return "unknown option '" + first + "'";
    return "unexpected argument '" + first + "'";
}

} // namespace

int boot(int argc, char** argv, void (*program_main)()) {
    keep_standard_streams_taken();
    CLI::App app{"An animated simulation of a fuel station.", "fuelsim"};
    app.formatter(std::make_shared<help_formatter>()); // the commands made below take it too
    bool version = false;
    std::string script;
    const CLI::Option* help_flag = app.get_help_ptr();
    const CLI::Option* version_flag = app.add_flag("--version", version);
    const CLI::Option* script_option = app.add_option("--script", script);
    bool desktop = false;
    app.add_flag("--desktop", desktop);
    const experiment_commands experiments(app);
    app.require_subcommand(0, 1); // and a subcommand's arguments are its own, whatever they say

    std::vector<std::string> args(argv + 1, argv + argc);
    if (CLI::App* command = args.empty() ? nullptr : experiments.find(args.front())) {
        // A subcommand, by its name or its older one: CLI11 reads its options and tells what is
        // wrong with them in its own words, as it always has.
        args.front() = command->get_name();
        std::reverse(args.begin(), args.end());
        try {
            app.parse(args);
        } catch (const CLI::CallForHelp& e) {
            app.exit(e); // the command's help, on standard output
            return printed(exit_status::ok);
        } catch (const CLI::ParseError& e) {
            std::fprintf(stderr, "fuelsim: %s (try 'fuelsim %s --help')\n",
                         parse_error_text(e).c_str(), command->get_name().c_str());
            return exit_status::usage;
        }
        return *experiments.run(std::vector<std::string>(argv, argv + argc));
    }

    if (const auto error = read_as_getopt(app, args, {help_flag, version_flag}))
        return usage_error(*error);
    if (help_flag->count() > 0) {
        std::fputs(usage, stdout);
        return printed(exit_status::ok);
    }
    if (version) {
        std::fputs(version_text, stdout);
        return printed(exit_status::ok);
    }
    if (desktop) {
        // The script is named from where the program was started.
        if (!script.empty()) script = std::filesystem::absolute(script).string();
        std::string where, error;
        desktop_dirs::set_screenshot_folder(desktop_dirs::pictures());
        if (!desktop_dirs::enter_data_home(where, error))
            std::fprintf(stderr, "fuelsim: cannot work in %s: %s; using the current directory\n",
                         where.empty() ? "the data folder" : where.c_str(), error.c_str());
    }
    if (script_option->count() > 0) return run_script(script.c_str(), program_main);
    program_main();
    mouse_driver::remove_handler();
    current_host().shutdown();
    return exit_status::ok;
}

} // namespace app
