// Test support: every process-wide record of the door back as the program
// finds it when it starts, in one call. The casino's visit, menu and ledger,
// the console (serial driver, caller line, local ANSI, the chat's and the
// shell's copies of the screen), the door's session and log, and the PC
// model under them (platform/model_reset.h). Test modes are off afterwards:
// endings exit instead of throwing and the clock is the host's; a fixture
// turns on what it needs after the call.
//
// Declared alone here, so that a test of a lower layer includes nothing of
// the layers above it to reset them.
#pragma once

void ResetAllModels();
