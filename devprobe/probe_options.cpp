#include "devprobe/probe_options.h"

#include <CLI/CLI.hpp>

ProbeOptions parseProbeOptions(int argc, const char* const* argv,
                               const std::string& defaultKernelFile) {
    CLI::App app{
        "devprobe: every process of the job runs the OpenCL kernel \"vecAdd\" once "
        "on its own device and prints the results and the kernel's time.",
        "devprobe"};
    ProbeOptions options;
    options.kernelFile = defaultKernelFile;
    bool version = false;
    app.add_option("--kernel", options.kernelFile, "Kernel source file defining vecAdd")
        ->type_name("FILE")
        ->default_str(defaultKernelFile);
    app.add_flag("--version", version, "Print the version and exit");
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
    if (version) {
        options.run = false;
        options.text = "devprobe " DEVPROBE_VERSION "\n";
    }
    return options;
}
