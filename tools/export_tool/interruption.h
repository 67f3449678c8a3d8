// The user's request to stop an export: Ctrl-C (or Ctrl-Break) and termination, caught as the
// platform delivers them (a console control handler on Windows, signals on Linux) and turned
// into a flag the export's wait loop reads, so the export stops its graph, removes what it
// wrote and leaves with the shell's code for the signal. One body per target.
#pragma once

// The exit codes of an interrupted run, as a shell reports a process ended by the signal.
inline constexpr int kExitInterrupted = 130;  // SIGINT, Ctrl-C
inline constexpr int kExitTerminated = 143;   // SIGTERM, a console closed or a logoff

// Installs the handlers; from then on the first request is recorded instead of ending the
// process. Safe to call more than once.
void CatchInterruptions();
// Records a request as a handler does (tests; nExitCode one of the above). The first one holds.
void RequestInterruption(int nExitCode);
// 0 while none came; otherwise the exit code of the first.
int InterruptionRequested();
// Forgets a request (tests run several exports in one process).
void ClearInterruption();

// The last resort when a platform filter crashes the process (Wine's AVI multiplexer, stopped
// in the middle of a stream, can read through a null pointer): pfnOnCrash runs on the faulting
// thread and should remove what the run wrote and end the process. NULL removes it. Windows
// only; the stand-in has no platform filters.
void CatchCrashes(void (*pfnOnCrash)());
