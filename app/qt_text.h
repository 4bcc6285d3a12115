// The window takes its text conversions from the floor below it, where the
// label report uses them too (report/qt_text.h).
#pragma once

#include "report/qt_text.h"
