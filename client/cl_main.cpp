// Client: a thin stand-in until the client lands.
#include "client/client.h"

ClientState cl;

void CL_DeleteSaveFiles(const char* directory) {}
