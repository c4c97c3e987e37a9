// The experiments' subcommands of the command line: batch, summarize and export, each with
// its options and its --help.
#pragma once

#include "experiments/experiments.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace app {

class experiment_commands {
  public:
    // One subcommand of the command line.
    struct command {
        CLI::App* app;
        std::string older_name; // --batch, --summarize, --export
        const char* summary;    // a few words for the program's help
        // What is said when an argument it needs is missing (null: it needs none).
        const char* without_argument;
    };

    // Adds the three subcommands to the program's command line.
    explicit experiment_commands(CLI::App& program);
    // CLI11 writes the options' values into the members: they stay where they are.
    experiment_commands(const experiment_commands&) = delete;
    experiment_commands& operator=(const experiment_commands&) = delete;

    const std::vector<command>& commands() const { return commands_; }
    // The subcommand named `name`, or by its older name; null when none is.
    const command* find(const std::string& name) const;

    // Runs the subcommand the parsed command line chose and returns its exit status; nothing
    // when it chose none. The whole command line, as given, goes into experiment.json.
    std::optional<int> run(const std::vector<std::string>& command_line) const;

  private:
    int batch(const std::vector<std::string>& command_line) const;

    CLI::App* batch_;
    CLI::App* summarize_;
    CLI::App* export_;
    std::vector<command> commands_;

    // What the options say, as the command line gave it.
    experiments::batch_options batch_options_;
    std::vector<std::string> hours_{"peak"};
    std::vector<std::string> clocks_{"10:00:00"};
    std::string phase_ = "random";
    std::string shard_;
    std::uint32_t print_index_ = 0;
    CLI::Option* print_script_;
    experiments::summarize_options summarize_options_;
    std::string export_file_ = "report.dat";
};

} // namespace app
