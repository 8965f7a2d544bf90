// Runs a command as an interactive shell runs `command &`: in a terminal
// session of its own (a pseudo-terminal), in a process group that is not the
// terminal's foreground group, with the terminal as its standard input and
// this process's standard output and error. Ends with the command's status.
//   terminal_background_job command [arguments...]
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

int openTerminal(int* controller) {
    *controller = posix_openpt(O_RDWR | O_NOCTTY);
    if (*controller < 0 || grantpt(*controller) != 0 || unlockpt(*controller) != 0) return -1;
    const char* name = ptsname(*controller);
    return name ? open(name, O_RDWR) : -1;
}

int exitStatusOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: terminal_background_job command [arguments...]\n");
        return 2;
    }
    // A process group leader cannot start a session: the session is this
    // process's child.
    if (getpgrp() == getpid()) {
        const pid_t session = fork();
        if (session != 0) {
            int status = 0;
            while (waitpid(session, &status, 0) < 0) {
            }
            return exitStatusOf(status);
        }
    }
    // The session leader holds the terminal as its controlling one and stays
    // in the foreground, as the shell does; it keeps the controller side open
    // so that the terminal neither delivers nor ends.
    if (setsid() < 0) {
        std::perror("terminal_background_job: setsid");
        return 2;
    }
    int controller = -1;
    const int terminal = openTerminal(&controller);
    if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) {
        std::perror("terminal_background_job: pseudo-terminal");
        return 2;
    }
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        dup2(terminal, 0);
        close(terminal);
        close(controller);
        execvp(argv[1], argv + 1);
        std::perror("terminal_background_job: exec");
        _exit(127);
    }
    setpgid(job, job);
    int status = 0;
    while (waitpid(job, &status, 0) < 0) {
    }
    return exitStatusOf(status);
}
