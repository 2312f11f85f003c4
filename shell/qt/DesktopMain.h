#pragma once
// The station with its desktop window: the application object of the
// toolkit first (it takes its own options, such as -platform, out of the
// command line), then the station's start-up with the desktop front-end.
#include <atomic>

int RunDesktop(int argc, char** argv, const std::atomic<int>* signal);
