// The sysop's tool: `casino-admin [-d FOLDER] COMMAND ...` (see --help).
#include "admin/admin.h"

int main(int argc, char** argv) { return AdminMain(argc, argv); }
