// Whether Qt can open a display here, decided before a QApplication exists:
// Qt ends the process when its platform plugin cannot start, and a driver's
// dialog must instead fail politely.
#pragma once

#include <string>

namespace trbqt {

// The platform to start Qt with: "" to keep what QT_QPA_PLATFORM names, a
// plugin name to pass with -platform. False when no usable display exists
// (why in *reason).
bool ChooseQtPlatform(std::string* platform, std::string* reason);

}  // namespace trbqt
