/*
 * Guards calls into code that may print or exit. The outermost scope redirects descriptor 1 and
 * puts it back when it ends; an exit handler, registered once and left in place, turns an exit
 * inside a scope into an abort of the job. All scopes share the plain globals below.
 */
#include "common/user_code_scope.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "common/mpi_frame.h"

namespace {

int scopeDepth = 0;
int scopeRank = 0;
const char* scopeActivity = nullptr;
int protocolDescriptor = -1;  // a copy of descriptor 1 while a scope lives
bool exitHandlerInstalled = false;

void exitDuringUserCode(int exitStatus, void*) {
    if (scopeDepth == 0) return;
    // The job's lines are no longer reachable through descriptor 1, and the
    // message must not be taken for one of them.
    const std::string line = "rank " + std::to_string(scopeRank) + ": " +
                             earlyExitMessage(scopeActivity, exitStatus) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    // Cleared before the abort, so that the handler returns at once if it is entered again.
    scopeDepth = 0;
    abortJob(1);
}

void pointStandardOutputToError() {
    std::fflush(stdout);
    protocolDescriptor = dup(STDOUT_FILENO);
    // Without a saved copy there would be no way back, so a failed dup leaves descriptor 1 alone.
    if (protocolDescriptor >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
}

void restoreStandardOutput() {
    // Text still buffered from the scope must leave while descriptor 1 points to standard error.
    std::fflush(stdout);
    if (protocolDescriptor < 0) return;
    dup2(protocolDescriptor, STDOUT_FILENO);
    close(protocolDescriptor);
    protocolDescriptor = -1;
}

}  // namespace

UserCodeScope::UserCodeScope(int rank, const char* activity) {
    if (!exitHandlerInstalled) {
        on_exit(exitDuringUserCode, nullptr);
        exitHandlerInstalled = true;
    }
    // A nested scope raises the depth from 1 to 2 and keeps the outer rank and activity.
    if (scopeDepth++ > 0) return;
    scopeRank = rank;
    scopeActivity = activity;
    pointStandardOutputToError();
}

UserCodeScope::~UserCodeScope() {
    if (--scopeDepth > 0) return;
    restoreStandardOutput();
}

std::string earlyExitMessage(const char* activity, int exitStatus) {
    return "the process was ended (exit status " + std::to_string(exitStatus) + ") during " +
           activity + "; an objective must return its values, never end the process";
}
