// Runs a program as a child process and captures what it printed and how it ended, so tests can
// compare standard output, standard error and the exit status exactly.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
    std::string out;
    std::string err;
    int exitCode = -1; // the exit status (0..255) when the program exited
    int signal = 0;    // the terminating signal, or 0 when it exited
    bool timedOut = false;
};

// argv[0] is the program path. extraEnv holds "NAME=value" entries added to the environment.
ProgramResult RunProgram(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv = {},
                         int timeoutSeconds = 120, const std::string &input = "");

// Path of a program built by this project (build/bin/NAME).
std::string ProgramPath(const std::string &name);

// argv that starts NAME with ARGS under the MPI launcher on NP processes.
std::vector<std::string> MpiexecArgv(int np, const std::string &name, const std::vector<std::string> &args);

// Counts lines of TEXT that consist of a "%lf" number ("12.345678\n" form).
int CountTimingLines(const std::string &text);

// Copies of the two-line missing-arguments message ("\nERROR! ...\n") that the ranks of a job
// printed, or -1 when the output holds anything else (such as the launcher's report of a rank that
// it had to end). Blank lines are not matched to messages: the launcher forwards the ranks' lines
// interleaved, so a rank's leading blank line and its message can reach the output apart.
int CountMissingArgumentMessages(const std::string &out);
