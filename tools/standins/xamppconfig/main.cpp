// Stands in for the server configuration tool: the installer waits for it, so it records its
// start and ends at once.
#include "StandIn.h"

int main(int argc, char** argv)
{
    zorvane::standins::RecordStart("xamppconfig", argc, argv);
    return 0;
}
