// Sysop chat (F10): split-screen or line layout between sysop and caller.
#include "console/chat.h"

// Talks with the caller until the sysop presses ESC (not yet built).
void SysopChat() {}

// Copies screen cells into a buffer (not yet built).
void SaveScreenRect(int, int, int, int, uint8_t*) {}

// Copies buffer cells back onto the screen (not yet built).
void RestoreScreenRect(int, int, int, int, const uint8_t*) {}

// Re-sends a saved screen to both ends (not yet built).
void RepaintSavedScreen(const uint8_t*) {}
