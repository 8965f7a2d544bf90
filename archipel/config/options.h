// The command line and config file of archipel -> the run's parameters.
//
// Every process parses the same command line (and reads the same config
// file), so every process comes to the same decision without a message:
// either all of them run with the same parameters, or all of them stop.
#pragma once

#include <string>

#include "archipel/config/config_file.h"
#include "archipel/ga/ga_parameters.h"

enum class OptionsAction {
    Run,          // start the roles with parameters
    ExitSuccess,  // --help, --version, --print-config: text is printed by rank 0, exit 0
    ExitFailure,  // bad input: error is printed by rank 0, every rank exits non-zero
};

struct OptionsOutcome {
    OptionsAction action = OptionsAction::Run;
    GaParameters parameters;  // complete and checked when action is Run
    // What the ranks compare of the --fitness file: its text as read (.cl,
    // .py), or its bytes' digest (.so); empty without one.
    std::string fitnessFileContent;
    std::string text;                  // for standard output (ExitSuccess)
    bool printsConfiguration = false;  // text is --print-config's
    std::string error;  // one line for standard error (ExitFailure), without a line end
};

// Parses the arguments that MPI_Init left (argv[0] is the program's name).
// defaultKernelFile is the island kernel source read when --kernels is absent.
OptionsOutcome parseArchipelOptions(int argc, const char* const* argv,
                                    const std::string& defaultKernelFile);

// docs/options.md: every option of --help with its default and what it allows.
std::string optionsPage();
