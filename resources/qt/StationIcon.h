#pragma once
// The program's icon (the application's, the main window's and the About
// box's), drawn rather than read from a file: a receiving dish's waves over
// the letter T, in the title's dark green.
#include <QIcon>

QIcon StationIcon();
