// The README's command blocks (its indented code) as a new user runs them:
// in order, in one fresh clone of the source tree, each block one bash
// script that stops at its first failing command. The clone's build/ is the
// suite's build folder, so nothing is compiled again: scripts/build in the
// clone configures and builds that folder, whose source is the suite's
// tree (a cmake on PATH says so), and finds nothing to do. Two commands
// cannot run inside the suite and are checked for what they stand on:
// - scripts/run-tests is the suite itself: it must be what CI runs (.ci/run);
// - sbatch needs a Slurm cluster of two nodes with GPUs: the sbatch on PATH
//   checks that the batch script it is given exists and parses, and
//   tests/slurm runs that script under a cluster of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/output_lines.h"
#include "tests/support/run_command.h"

namespace {

struct CommandBlock {
    int line = 0;  // of its first command in README.md
    std::string text;
};

// Indented code after a blank line, outside fenced code, its lines without
// their four spaces.
std::vector<CommandBlock> commandBlocks(const std::string& markdown) {
    std::vector<CommandBlock> blocks;
    bool fenced = false;
    bool afterBlank = true;
    bool inBlock = false;
    int number = 0;
    for (const std::string& line : splitLines(markdown)) {
        ++number;
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        const bool indented = line.rfind("    ", 0) == 0;
        if (!fenced && indented && (inBlock || afterBlank)) {
            if (!inBlock) blocks.push_back({number, ""});
            blocks.back().text += line.substr(4) + "\n";
            inBlock = true;
        } else if (!line.empty()) {
            inBlock = false;
        }
        afterBlank = line.empty();
    }
    return blocks;
}

void writeProgram(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    chmod(path.c_str(), 0755);
}

// The commands on PATH that stand in for what the suite cannot do itself
// (see the file's head).
std::string makeStandIns(const std::string& folder, const std::string& clone) {
    const std::string bin = folder + "/bin";
    std::filesystem::create_directory(bin);
    // CMake takes the build folder by the path it is given: the clone's
    // build/ is named by the folder it points to, so that the folder's
    // files keep naming themselves.
    writeProgram(bin + "/cmake",
                 "#!/bin/bash\n"
                 "args=()\n"
                 "while [ $# -gt 0 ]; do\n"
                 "  case \"$1\" in\n"
                 "    -S) folder=\"$(readlink -f \"$2\")\"\n"
                 "        [ \"$folder\" = '" +
                     clone +
                     "' ] && folder='" SOURCE_DIR
                     "'\n"
                     "        args+=(-S \"$folder\"); shift 2 ;;\n"
                     "    -B | --build) args+=(\"$1\" \"$(readlink -f \"$2\")\"); shift 2 ;;\n"
                     "    *) args+=(\"$1\"); shift ;;\n"
                     "  esac\n"
                     "done\n"
                     "exec '" CMAKE_COMMAND "' \"${args[@]}\"\n");
    writeProgram(bin + "/sbatch",
                 "#!/bin/bash\n"
                 "for a in \"$@\"; do\n"
                 "  case \"$a\" in *.sbatch) exec bash -n \"$a\" ;; esac\n"
                 "done\n"
                 "echo 'sbatch: no batch script among the arguments' >&2; exit 1\n");
    return bin;
}

TEST(Readme, EveryCommandBlockRunsInAFreshClone) {
    const std::string readme = readFile(SOURCE_DIR "/README.md");
    const std::vector<CommandBlock> blocks = commandBlocks(readme);
    ASSERT_FALSE(blocks.empty());

    const std::string folder = makeEmptyFolder("readme");
    ASSERT_FALSE(folder.empty());
    const std::string clone = folder + "/clone";
    const CommandResult cloned =
        runCommand({"git", "clone", "--quiet", "--shared", SOURCE_DIR, clone});
    ASSERT_EQ(cloned.exitCode, 0) << "the source tree must be a git clone: " << cloned.err;
    std::filesystem::create_directory_symlink(BUILD_FOLDER, clone + "/build");
    const std::string bin = makeStandIns(folder, std::filesystem::canonical(clone));

    RunOptions options;
    options.timeoutSeconds = 90.0;
    options.environment = {"PATH=" + bin + ":" + std::getenv("PATH"),
                           "MPIEXEC=" MPIEXEC_EXECUTABLE};
    for (const CommandBlock& block : blocks) {
        SCOPED_TRACE("README.md:" + std::to_string(block.line) + ":\n" + block.text);
        if (block.text == "scripts/run-tests\n") {
            EXPECT_NE(readFile(clone + "/.ci/run").find("\nexec scripts/run-tests\n"),
                      std::string::npos);
            continue;
        }
        const CommandResult run = runCommand(
            {"bash", "-c", "cd \"$0\" && set -euo pipefail && " + block.text, clone}, options);
        std::printf("README.md:%d: %.1f s\n", block.line, run.seconds);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        if (run.exitCode != 0) break;  // later blocks build on this one's files
    }
    std::filesystem::remove(clone + "/build");
    std::filesystem::remove_all(folder);
}

}  // namespace
