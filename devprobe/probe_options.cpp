/*
 * Turns the command line into a ProbeOptions whose run flag tells the caller whether to go on.
 * Parsing comes first, then the device choice, then the version request. Where run is set to
 * false, either text or error says why, and endWithoutRole derives the exit status from whether
 * error is empty.
 */
#include "devprobe/probe_options.h"

#include <CLI/CLI.hpp>

ProbeOptions parseProbeOptions(int argc, const char* const* argv,
                               const std::string& defaultKernelFile) {
    CLI::App app{
        "devprobe: every process of the job runs the OpenCL kernel \"vecAdd\" once "
        "on its own device and prints the results and the kernel's time.",
        "devprobe"};
    ProbeOptions options;
    // Set before parsing, because CLI11 writes the variable only when --kernel is given;
    // default_str below changes just what the help shows.
    options.kernelFile = defaultKernelFile;
    bool version = false;
    // Both stay empty when their options are absent; convertDeviceChoice interprets them after
    // parsing.
    std::string platform, deviceType;
    bool perLocalRank = false;
    app.add_option("--kernel", options.kernelFile, "Kernel source file defining vecAdd")
        ->type_name("FILE")
        ->default_str(defaultKernelFile);
    app.add_option("--platform", platform,
                   "OpenCL platform: its index, or part of its name (default: rank mod "
                   "platform count)")
        ->type_name("INDEX|NAME");
    app.add_option("--device-type", deviceType, "OpenCL device type: " + deviceTypeNames())
        ->type_name("TYPE")
        ->default_str("default");
    app.add_flag("--device-per-local-rank", perLocalRank,
                 "Process i of a node takes device i mod the node's device count");
    app.add_flag("--verbose", options.verbose,
                 "Say on standard error which platform and device each process took");
    app.add_flag("--version", version, "Print the version and exit");
    app.footer(
        "Examples:\n"
        "  archipel-launch -n 4 devprobe\n"
        "      Each of 4 processes builds vecAdd, runs it on its device and prints its time.\n"
        "  srun --mpi=pmix devprobe --device-per-local-rank --verbose\n"
        "      Under Slurm, one process per GPU of each node, naming the device it took.\n"
        "\n"
        "devprobe runs as an MPI job: start it with archipel-launch (scripts/launch in the\n"
        "source tree), mpiexec or srun.\n");
    // CLI11 reports a help request by throwing, and CallForHelp derives from ParseError, so its
    // handler must come first or --help would end as an error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        options.run = false;
        options.text = app.help();
        return options;
    } catch (const CLI::ParseError& e) {
        options.run = false;
        options.error = std::string(e.what()) + " (see --help)";
        return options;
    }
    // Checked ahead of the version request, so a rejected device choice gives an error even with
    // --version.
    options.error = convertDeviceChoice(platform, deviceType, perLocalRank, options.devices);
    if (!options.error.empty()) {
        options.run = false;
        return options;
    }
    if (version) {
        options.run = false;
        // The literals are joined at compile time, so DEVPROBE_VERSION must expand to a string
        // literal.
        options.text = "devprobe " DEVPROBE_VERSION "\n";
    }
    return options;
}
