#pragma once
// The station on a desktop, and the one place where the toolkit's
// application object is made: first that object (it takes its own options,
// such as -platform, out of the command line), then the station's start-up
// with the desktop front-end, whose settings sheet start-up opens where the
// configuration needs editing ("/Cfg" included) and whose window then runs.
// The station's command line is the one parsed before (a password in argv
// is already hidden by then).
#include <atomic>

#include "shell/CommandLine.h"

int RunDesktop(int argc, char** argv, CommandLine commandLine, const std::atomic<int>* signal);
