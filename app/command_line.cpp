#include "app/command_line.h"

#include "app/experiment_commands.h"
#include "app/option_checks.h"
#include "app/settings.h"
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

const char* const description =
    "An animated simulation of a fuel station with one or two pumps. With no options it runs "
    "in a window, driven by the mouse; any key ends a run. Pause or F9 pauses it, F10 and "
    "Shift+F10 step its speed from x1 to x16, F12 saves a screenshot and Alt+Enter toggles "
    "full screen.";

const char* const script_words =
    "A script has one command a line; blank lines and lines starting with # are skipped. "
    "Settings, before any input: clock HH:MM:SS[.FFFFFF], seed N, nomouse, passrate N. Input, "
    "played in order: move X Y|NAME, click X Y|NAME, press|release left|right|middle, key C, "
    "wait S, waitpixel X Y C [S], shot FILE.png (NAME: a button, such as options.start).";

const char* const exit_words = "Exit status: 0 normal end, 1 no mouse, 2 missing picture, "
                               "3 failed script, 4 no display, 5 usage error.";

const char* const manual_words =
    "The manual page fuelsim(6) tells more, with the options of the experiments.";

const char* const version_text = "fuelsim " FUELSIM_VERSION;

// ---- What the definitions say ------------------------------------------------------------------

bool takes_value(const CLI::Option* o) {
    return o->get_items_expected_max() > 0;
}

// An option the help and the documents show (a hidden one has no group).
bool shown(const CLI::Option* o) {
    return !o->get_group().empty();
}

// --help and --version end the reading of a command line: they are no part of a synopsis.
bool ends_reading(const CLI::Option* o) {
    return o->check_lname("help") || o->check_lname("version");
}

// --script, or -h for an option with no long name.
std::string option_name(const CLI::Option* o) {
    return o->get_lnames().empty() ? "-" + o->get_snames().front() : "--" + o->get_lnames().front();
}

// Each of the option's names, -h before --help.
std::vector<std::string> option_names(const CLI::Option* o) {
    std::vector<std::string> names;
    for (const std::string& s : o->get_snames()) names.push_back("-" + s);
    for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
    return names;
}

// "fuelsim" or "fuelsim batch".
std::string path_of(const CLI::App* app) {
    return app->get_parent() == nullptr ? app->get_name()
                                        : path_of(app->get_parent()) + " " + app->get_name();
}

// DIR..., [FILE], [--out DIR], [--partial].
std::string synopsis_item(const CLI::Option* o) {
    if (o->get_positional()) {
        const std::string item = o->get_name() + (o->get_items_expected_max() > 1 ? "..." : "");
        return o->get_required() ? item : "[" + item + "]";
    }
    return "[" + option_name(o) + (takes_value(o) ? " " + o->get_type_name() : "") + "]";
}

// The program's or a command's synopsis: its arguments, then its options, each in full, or
// [OPTION...] when it has more than `most` of them.
std::string synopsis(const CLI::App* app, std::size_t most = SIZE_MAX) {
    std::string line = path_of(app);
    const auto positionals =
        app->get_options([](const CLI::Option* o) { return shown(o) && o->get_positional(); });
    const auto options = app->get_options(
        [](const CLI::Option* o) { return shown(o) && !o->get_positional() && !ends_reading(o); });
    for (const CLI::Option* o : positionals) line += " " + synopsis_item(o);
    if (options.size() > most) return line + " [OPTION...]";
    for (const CLI::Option* o : options) line += " " + synopsis_item(o);
    return line;
}

// The names of the options that end the reading, as a synopsis gives them: -h|--help.
std::string reading_enders(const CLI::App* app) {
    std::string names;
    for (const CLI::Option* o : app->get_options(ends_reading))
        for (const std::string& n : option_names(o)) names += (names.empty() ? "" : "|") + n;
    return names;
}

// ---- The help ----------------------------------------------------------------------------------

// TEXT's words in lines of at most `width` columns, each indented by `indent` spaces (a word
// longer than a line gets a line of its own); a blank line between paragraphs stays one.
std::string wrapped(const std::string& text, std::size_t indent, std::size_t width = 80) {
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
        if (stop < text.size() && text[stop] == '\n') {
            end_line();
            if (text.compare(stop, 2, "\n\n") == 0) {
                out += "\n";
                ++from;
            }
        }
        from = stop + 1;
    }
    end_line();
    return out;
}

// The help of the program and of its commands, in lines of at most 80 columns: the usage, the
// description, the arguments and options in a column of their names and one of their
// descriptions, and the footer.
class help_formatter final : public CLI::Formatter {
  public:
    static constexpr std::size_t name_column = 24;

    void tell_commands(const experiment_commands* commands) { commands_ = commands; }

    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override {
        std::string body = make_positionals(app) + make_groups(app, mode);
        while (body.size() > 1 && body.compare(body.size() - 2, 2, "\n\n") == 0) body.pop_back();
        if (!app->get_footer().empty()) body += "\n" + wrapped(app->get_footer(), 0);
        return make_usage(app, std::move(name)) + "\n" + make_description(app) + body;
    }
    std::string make_usage(const CLI::App* app, std::string) const override {
        std::string out = "Usage: " + synopsis(app, app->get_parent() == nullptr ? SIZE_MAX : 3);
        out += "\n";
        if (app->get_parent() != nullptr || commands_ == nullptr) return out;
        // The commands, each with a few words.
        std::vector<std::pair<std::string, std::string>> lines;
        for (const experiment_commands::command& c : commands_->commands())
            lines.emplace_back(synopsis(c.app, 3), c.summary);
        lines.emplace_back(path_of(app) + " COMMAND --help", "show the options of a command");
        std::size_t wide = 0;
        for (const auto& l : lines) wide = std::max(wide, l.first.size());
        for (const auto& [usage, words] : lines)
            out += "       " + usage + std::string(wide + 2 - usage.size(), ' ') + words + "\n";
        return out;
    }
    std::string make_description(const CLI::App* app) const override {
        return wrapped(app->get_description(), 0);
    }
    std::string make_subcommands(const CLI::App*, CLI::AppFormatMode) const override {
        return ""; // the usage names them
    }
    std::string make_option(const CLI::Option* opt, bool is_positional) const override {
        std::string name = "  " + make_option_name(opt, is_positional) + make_option_opts(opt);
        const std::string text = wrapped(make_option_desc(opt), name_column);
        if (text.empty()) return name + "\n";
        if (name.size() + 2 > name_column) return name + "\n" + text;
        return name + text.substr(name.size());
    }
    std::string make_option_name(const CLI::Option* opt, bool is_positional) const override {
        if (is_positional) return synopsis_item(opt);
        std::string names;
        for (const std::string& n : option_names(opt)) names += (names.empty() ? "" : ", ") + n;
        return names;
    }
    std::string make_option_opts(const CLI::Option* opt) const override {
        return !opt->get_positional() && takes_value(opt) ? " " + opt->get_type_name() : "";
    }
    std::string make_option_desc(const CLI::Option* opt) const override {
        std::string text = opt->get_description();
        const std::string fallback = opt->get_default_str();
        if (!fallback.empty() && text.find("default") == std::string::npos)
            text += " (default " + fallback + ")";
        return text;
    }

  private:
    const experiment_commands* commands_ = nullptr;
};

std::string program_footer(const experiment_commands& experiments) {
    std::string environment = "Environment: ";
    for (const environment_variable& v : environment_variables())
        if (v.meaning != nullptr) environment += std::string(v.name) + " (" + v.meaning + "), ";
    environment += "and SDL_VIDEODRIVER.";
    std::string older = "The commands have older names too: ";
    const auto& commands = experiments.commands();
    for (std::size_t i = 0; i < commands.size(); ++i)
        older += commands[i].older_name + (i + 2 < commands.size()   ? ", "
                                           : i + 1 < commands.size() ? " and "
                                                                     : ".");
    return std::string(script_words) + "\n\n" + environment + "\n\n" + older + "\n\n" + exit_words +
           "\n\n" + manual_words;
}

// What the definitions say, for the tests that hold the documents to them: tab-separated lines
// of the synopses, the options of the program and of each command with their values' names,
// the commands' older names and the environment's variables.
void print_definitions(const CLI::App& program, const experiment_commands& experiments) {
    std::string out;
    out += "synopsis\t" + synopsis(&program) + "\n";
    for (const auto& c : experiments.commands()) out += "synopsis\t" + synopsis(c.app) + "\n";
    out += "synopsis\t" + path_of(&program) + " COMMAND " +
           reading_enders(experiments.commands().front().app) + "\n";
    out += "synopsis\t" + path_of(&program) + " " + reading_enders(&program) + "\n";
    std::vector<const CLI::App*> apps{&program};
    for (const auto& c : experiments.commands()) apps.push_back(c.app);
    for (const CLI::App* a : apps)
        for (const CLI::Option* o : a->get_options(shown))
            if (!o->get_positional())
                for (const std::string& n : option_names(o))
                    out += "option\t" + a->get_name() + "\t" + n + "\t" +
                           (takes_value(o) ? o->get_type_name() : "") + "\n";
    for (const auto& c : experiments.commands())
        out += "alias\t" + c.older_name + "\t" + c.app->get_name() + "\n";
    for (const environment_variable& v : environment_variables())
        if (v.meaning != nullptr) out += "environment\t" + std::string(v.name) + "\n";
    std::fputs(out.c_str(), stdout);
}

// -h and --help: the help, at once, whatever follows.
void add_help(CLI::App& app, const char* words) {
    app.set_help_flag();
    app.add_flag_callback(
           "-h,--help", [] { throw CLI::CallForHelp(); }, words)
        ->trigger_on_parse();
}

// ---- A command line that cannot be understood
// ----------------------------------------------------

// One line, whatever the message holds.
std::string one_line(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The least number of letters put in, left out, changed or swapped with the next that makes A
// into B (the optimal string alignment distance).
std::size_t distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// "; did you mean 'batch'?" when one of NAMES is near WORD (a slip of a letter or two in a name
// long enough to tell), else nothing.
std::string suggestion(const std::string& word, const std::vector<std::string>& names) {
    auto bare = [](const std::string& s) {
        return s.substr(std::min(s.find_first_not_of('-'), s.size()));
    };
    const std::string typed = bare(word.substr(0, word.find('=')));
    const std::string* best = nullptr;
    std::size_t best_distance = 3;
    for (const std::string& name : names) {
        const std::size_t d = distance(typed, bare(name));
        if (d > 0 && d < best_distance && 2 * d < bare(name).size()) {
            best = &name;
            best_distance = d;
        }
    }
    return best != nullptr ? "; did you mean '" + *best + "'?" : "";
}

// The names a slip in an option of APP may have meant.
std::vector<std::string> option_names_of(const CLI::App& app,
                                         const experiment_commands& experiments) {
    std::vector<std::string> names;
    for (const CLI::Option* o : app.get_options(shown))
        if (!o->get_positional())
            for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
    if (app.get_parent() == nullptr)
        for (const auto& c : experiments.commands()) names.push_back(c.older_name);
    return names;
}

// What is wrong with the first argument, in the order given, that CLI11 left over: an option
// that READING (the program or the command) does not have, or an argument nothing takes.
std::optional<std::string> leftover(const CLI::App& program, const CLI::App& reading,
                                    const std::vector<std::string>& args,
                                    const experiment_commands& experiments) {
    std::vector<std::string> left = program.remaining(true);
    bool after_mark = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto it = std::find(left.begin(), left.end(), a);
        if (a == "--" && !after_mark) {
            after_mark = true;
            if (it != left.end()) left.erase(it);
            continue;
        }
        if (it == left.end()) continue;
        const bool top = reading.get_parent() == nullptr;
        if (!after_mark && a.size() > 1 && a[0] == '-') {
            // Of -xy, the first letter is the one not known.
            const std::string name = a[1] == '-' ? a : a.substr(0, 2);
            const std::string near = suggestion(name, option_names_of(reading, experiments));
            return top ? "unknown option " + shown_value(name) + near
                       : shown_value(name) + " is not an option of " + reading.get_name() + near;
        }
        if (top && i == 0 && !after_mark) {
            std::vector<std::string> names;
            for (const auto& c : experiments.commands()) names.push_back(c.app->get_name());
            if (const std::string near = suggestion(a, names); !near.empty())
                return "unknown command " + shown_value(a) + near;
        }
        return "unexpected argument " + shown_value(a);
    }
    return std::nullopt;
}

// What CLI11 found wrong with the number of an option's values.
std::string mismatch(const CLI::App& reading, const std::vector<std::string>& args,
                     const CLI::ArgumentMismatch& e) {
    // An option that wants a value came last.
    if (!args.empty()) {
        const std::string& last = args.back();
        const std::size_t eq = last.find('=');
        const CLI::Option* o = reading.get_option_no_throw(last.substr(0, eq));
        const bool no_value = eq == std::string::npos || eq + 1 == last.size();
        if (o != nullptr && takes_value(o) && no_value)
            return "option '" + option_name(o) + "' needs an argument";
    }
    for (const std::string& a : args) {
        if (a == "--") break;
        const std::size_t eq = a.find('=');
        if (a.rfind("--", 0) != 0 || eq == std::string::npos) continue;
        const CLI::Option* o = reading.get_option_no_throw(a.substr(0, eq));
        if (o != nullptr && !takes_value(o))
            return "option '" + option_name(o) + "' takes no argument";
    }
    for (const CLI::Option* o : reading.get_options())
        if (!o->get_positional() && o->get_items_expected_max() == 1 && o->count() > 1)
            return "option '" + option_name(o) + "' is given more than once";
    return one_line(e.what());
}

// The program's long options may be given by any unique beginning of their names: each such
// beginning is written out in full, up to "--", and never in the value of an option.
std::vector<std::string> written_out(const CLI::App& program, std::vector<std::string> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string& a = args[i];
        if (a == "--") break;
        if (a.rfind("--", 0) != 0) continue;
        const std::size_t eq = a.find('=');
        const std::string name = a.substr(2, eq - 2);
        const CLI::Option* found = nullptr;
        int beginnings = 0;
        for (const CLI::Option* o : program.get_options(shown))
            for (const std::string& l : o->get_lnames())
                if (!name.empty() && l.rfind(name, 0) == 0 && found != o) {
                    found = o;
                    ++beginnings;
                }
        if (const CLI::Option* o = program.get_option_no_throw("--" + name); o != nullptr) {
            found = o; // a name in full is that option's, even when it begins others
            beginnings = 1;
        }
        if (beginnings != 1) continue; // unknown or ambiguous: CLI11 tells of it
        a = option_name(found) + (eq == std::string::npos ? "" : a.substr(eq));
        if (takes_value(found) && eq == std::string::npos) ++i; // its value, whatever it says
    }
    return args;
}

// The one line a command line that cannot be understood gets, and its status.
int usage_error(const CLI::App& reading, const std::string& what) {
    std::fprintf(stderr, "fuelsim: %s (try '%s --help')\n", one_line(what).c_str(),
                 path_of(&reading).c_str());
    return exit_status::usage;
}

// ---- Running
// -------------------------------------------------------------------------------------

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

} // namespace

int boot(int argc, char** argv, void (*program_main)()) {
    keep_standard_streams_taken();
    CLI::App app{description, "fuelsim"};
    auto formatter = std::make_shared<help_formatter>();
    formatter->label("Positionals", "Arguments");
    app.formatter(formatter); // the commands made below take it too
    app.option_defaults()->disable_flag_override();
    bool desktop = false;
    app.add_flag("--desktop", desktop,
                 "keep report.dat in ~/.local/share/fuelsim and save screenshots in "
                 "~/Pictures/fuelsim (the desktop's menu starts it so); else both go to the "
                 "current directory");
    std::string script;
    const CLI::Option* script_option =
        app.add_option("--script", script,
                       "run headless on a virtual clock, driven by the script FILE")
            ->type_name("FILE")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    add_help(app, "show this text and exit");
    app.set_version_flag("--version", version_text, "show the version and exit")
        ->trigger_on_parse();
    bool definitions = false;
    app.add_flag("--help-definitions", definitions)->group("");
    const experiment_commands experiments(app);
    formatter->tell_commands(&experiments);
    app.footer(program_footer(experiments));
    app.require_subcommand(0, 1); // and a command's arguments are its own, whatever they say
    app.allow_extras();
    for (const auto& c : experiments.commands()) {
        add_help(*c.app, "show this text and exit");
        c.app->allow_extras();
    }

    // A command comes first, by its name or its older one; anywhere else its name is an
    // argument like any other.
    std::vector<std::string> args(argv + 1, argv + argc);
    const experiment_commands::command* chosen =
        args.empty() ? nullptr : experiments.find(args.front());
    if (chosen != nullptr) {
        args.front() = chosen->app->get_name();
    } else {
        for (const auto& c : experiments.commands()) c.app->disabled();
        args = written_out(app, std::move(args));
    }
    CLI::App& reading = chosen != nullptr ? *chosen->app : app;
    // What the command reads, as given.
    const std::vector<std::string> own(args.begin() + (chosen != nullptr ? 1 : 0), args.end());

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        if (const auto error = leftover(app, reading, own, experiments))
            return usage_error(reading, *error);
        std::fputs(reading.help().c_str(), stdout);
        return printed(exit_status::ok);
    } catch (const CLI::CallForVersion& e) {
        if (const auto error = leftover(app, reading, own, experiments))
            return usage_error(reading, *error);
        std::printf("%s\n", e.what());
        return printed(exit_status::ok);
    } catch (const CLI::ParseError& e) {
        if (const auto error = leftover(app, reading, own, experiments))
            return usage_error(reading, *error);
        if (const auto* m = dynamic_cast<const CLI::ArgumentMismatch*>(&e))
            return usage_error(reading, mismatch(reading, own, *m));
        if (dynamic_cast<const CLI::ValidationError*>(&e) != nullptr && !refusal().empty())
            return usage_error(reading, refusal());
        if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && chosen != nullptr &&
            chosen->without_argument != nullptr)
            return usage_error(reading, chosen->without_argument);
        return usage_error(reading, e.what());
    }
    if (const auto error = leftover(app, reading, own, experiments))
        return usage_error(reading, *error);
    if (definitions) {
        print_definitions(app, experiments);
        return printed(exit_status::ok);
    }

    settings s = settings_from_environment(chosen != nullptr            ? run_kind::experiment
                                           : script_option->count() > 0 ? run_kind::script
                                                                        : run_kind::window);
    s.desktop = desktop;
    use_settings(s);
    if (chosen != nullptr) return *experiments.run(std::vector<std::string>(argv, argv + argc));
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
