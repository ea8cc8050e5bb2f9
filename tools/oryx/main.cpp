// oryx: host tools of the ORYX bench controller.
//   oryx run SCRIPT --port DEVICE [--log FILE] [--reset]   a bench script against a board or
//   oryx-sim --pty oryx report LOG [-o FILE]                    every run, preflight and zero of a
//   log as JSON oryx plot TRACE.csv -o FILE.png [--report LOG] [--run N] oryx metrics TRACE.csv
//   [--report LOG] [--run N] [-o FILE]
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "port_view.h"

int main(int argc, char** argv)
{
    CLI::App app{
        "oryx: bench scripts on a board's serial port, run reports as JSON, plots and "
        "control-quality figures of a trace"};
    app.require_subcommand(1);

    tool::RunOptions run;
    auto* run_command =
        app.add_subcommand("run",
                           "run a bench script against a serial port (a board, or "
                           "oryx-sim --pty); exit 0 done, 2 bad script or port, 3 an "
                           "expect timed out");
    run_command->add_option("SCRIPT", run.script, "the bench script")->required();
    run_command->add_option("--port", run.port, "serial device, e.g. /dev/ttyACM0")->required();
    run_command->add_option("--log", run.log, "also write a time-stamped log of both directions")
        ->option_text("FILE");
    run_command->add_flag("--reset", run.reset,
                          "reset the board first (a break, then DTR dropped for 100 ms; "
                          "oryx-sim --pty resets too), so the script starts at its banner");

    tool::ReportOptions report;
    auto* report_command = app.add_subcommand(
        "report",
        "every run report, preflight and zero calibration of a console log as JSON; "
        "exit 1 if lines were skipped or a record is incomplete, 2 if unreadable");
    report_command->add_option("LOG", report.log, "console log")->required();
    report_command->add_option("-o,--output", report.output, "write the JSON here, not to stdout")
        ->option_text("FILE");

    tool::TraceOptions plot;
    auto* plot_command = app.add_subcommand("plot", "a PNG of one run of an oryx-sim --trace CSV");
    plot_command->add_option("TRACE", plot.trace, "trace CSV from oryx-sim --trace")->required();
    plot_command->add_option("-o,--output", plot.output, "the PNG to write")
        ->required()
        ->option_text("FILE.png");
    plot_command
        ->add_option("--report", plot.report,
                     "console log of the same session (the run's command and report)")
        ->option_text("LOG");
    plot_command->add_option("--run", plot.run,
                             "which run of the trace, from 1 (default: the last)");
    plot_command->add_option("--command", plot.command, "the run's command when there is no log")
        ->option_text("A30|B90|F20|R50");
    plot_command->add_option("--from", plot.from_s,
                             "the picture from this time on [s since the gates came on, -1 or "
                             "later]");
    plot_command->add_option("--to", plot.to_s, "... up to this time [s]");
    plot_command
        ->add_option("--channels", plot.channels,
                     "the panels, top to bottom (default: all the trace has): motion, "
                     "currents, sensed, sensor, watched, pwm")
        ->option_text("LIST");
    plot_command
        ->add_option("--compare", plot.compare,
                     "a second trace whose run is drawn over this one, aligned at the gates "
                     "coming on")
        ->option_text("TRACE2.csv");
    plot_command->add_option("--compare-run", plot.compare_run,
                             "which run of the second trace (default: the number of --run)");
    plot_command
        ->add_option("--script", plot.script,
                     "the script of the trace's session: its sends, faults and clears named on "
                     "the time axis")
        ->option_text("FILE");
    plot_command
        ->add_option("--gnuplot", plot.gnuplot_dir,
                     "also write the picture's gnuplot script and data (run.gp, run.dat, "
                     "compare.dat) into this folder")
        ->option_text("DIR");

    tool::TraceOptions metrics;
    auto* metrics_command =
        app.add_subcommand("metrics", "control-quality figures of one run of a trace, as JSON");
    metrics_command->add_option("TRACE", metrics.trace, "trace CSV from oryx-sim --trace")
        ->required();
    metrics_command
        ->add_option("--report", metrics.report,
                     "console log of the same session (the run's command and report)")
        ->option_text("LOG");
    metrics_command->add_option("--run", metrics.run,
                                "which run of the trace, from 1 (default: the last)");
    metrics_command
        ->add_option("--command", metrics.command, "the run's command when there is no log")
        ->option_text("A30|B90|F20|R50");
    metrics_command->add_option("-o,--output", metrics.output, "write the JSON here")
        ->option_text("FILE");

    web::PortViewOptions view{"", "127.0.0.1:8080"};
    auto* web_command = app.add_subcommand(
        "web",
        "the console and the live reports of a board (or oryx-sim --pty) in a browser; the URL "
        "with its token is printed; Ctrl-C stops the motor (X) and ends it");
    web_command->add_option("--port", view.port, "serial device, e.g. /dev/ttyACM0")->required();
    web_command
        ->add_option("--listen", view.listen, "where the page is served (default 127.0.0.1:8080)")
        ->option_text("[ADDR:]PORT");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help is an answer; any other mistake on the command line is exit code 2.
        if (error.get_exit_code() == 0) {
            return app.exit(error);
        }
        std::cerr << "oryx: " << error.what() << "\n";
        return 2;
    }

    // A file option given an empty name means no file: refused, not taken as absent.
    for (const CLI::App* command : app.get_subcommands()) {
        for (const CLI::Option* option : command->get_options()) {
            if (option->count() > 0 && option->get_type_size() != 0 &&
                option->as<std::string>().empty()) {
                std::cerr << "oryx: " << option->get_name() << " needs a value\n";
                return 2;
            }
        }
    }

    try {
        if (run_command->parsed()) {
            return tool::RunScript(run);
        }
        if (report_command->parsed()) {
            return tool::Report(report);
        }
        if (web_command->parsed()) {
            return web::ServePort(view);
        }
        if (plot_command->parsed()) {
            return tool::Plot(plot);
        }
        return tool::Metrics(metrics);
    } catch (const std::exception& error) {
        std::cerr << "oryx: " << error.what() << "\n";
        return 2;
    }
}
