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
    // Adds the three subcommands to the program's command line.
    explicit experiment_commands(CLI::App& program);
    // CLI11 writes the options' values into the members: they stay where they are.
    experiment_commands(const experiment_commands&) = delete;
    experiment_commands& operator=(const experiment_commands&) = delete;

    // The subcommand named `name`, or by its older name (--batch, --summarize, --export).
    CLI::App* find(const std::string& name) const;

    // Runs the subcommand the parsed command line chose and returns its exit status; nothing
    // when it chose none. The whole command line, as given, goes into experiment.json.
    std::optional<int> run(const std::vector<std::string>& command_line) const;

  private:
    int batch(const std::vector<std::string>& command_line) const;

    CLI::App* batch_;
    CLI::App* summarize_;
    CLI::App* export_;

    // What the options say, before the checks CLI11 cannot make.
    experiments::batch_options batch_options_;
    std::vector<std::string> hours_{"peak"};
    std::string clock_ = "10:00:00";
    std::string shard_;
    std::uint32_t print_index_ = 0;
    CLI::Option* print_script_;
    experiments::summarize_options summarize_options_;
    std::string export_file_ = "report.dat";
};

} // namespace app
