// The instructions reader (being written).
#include "games/games.h"

InstructionPageRecord InstructionPage;

// Shows the instruction pages.
void ReadInstructions() {}
// Whether a page file can be opened.
bool PageFileExists(const Text& name) { return false; }
// Loads a page.
void LoadInstructionPage(const Text& name) {}
// The name of page n.
Text InstructionPageName(int16_t number) { return Text("INSL.TXT"); }
