// The readers of the BBS drop files.
#include "door/dropfiles.h"

bool DropFileExists(const Text&) { return false; }
void ReadDoorSys() {}
void ReadDorinfo() {}
void ReadCallinfo() {}
void ReadSfdoors() {}
void ReadPcboardSys() {}
void ReadChainTxt() {}
void ReadTribbsSys() {}
Text TrimBlanks(const Text& text) { return text; }
