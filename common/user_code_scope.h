// Where the process runs code that is not its own (a user's objective):
// while a UserCodeScope lives,
//  - file descriptor 1 points to standard error, so that whatever that code
//    writes there (printf, os.write(1, ...)) cannot pass for the job's own
//    lines on standard output, which it flushes on the way in and out;
//  - the process ending on its own (exit() or a return from main in that
//    code, with any status) is a failure: the rank's one line names what it
//    was doing and the whole job ends with status 1, instead of a job that a
//    launcher may count as done (MPICH ends a job of processes that exit 0
//    early with 0).
// Scopes nest; the outermost one's activity is the one named.
#pragma once

#include <string>

class UserCodeScope {
public:
    // activity: what the process is doing, as it reads after "during", e.g.
    // "an objective call".
    UserCodeScope(int rank, const char* activity);
    ~UserCodeScope();
    UserCodeScope(const UserCodeScope&) = delete;
    UserCodeScope& operator=(const UserCodeScope&) = delete;
};

// The line a rank prints when user code ends its process during activity
// with exitStatus, without the "rank N: " prefix.
std::string earlyExitMessage(const char* activity, int exitStatus);
