// The opening screen: the title, the RIPscrip and ANSI probes of the
// caller's terminal, and the questions when neither answers.
#pragma once

void OpeningScreen();
bool ProbeRipTerminal();
