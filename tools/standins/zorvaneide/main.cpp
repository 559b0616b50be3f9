// Stands in for the IDE: records its start and keeps running.
#include "StandIn.h"

int main(int argc, char** argv)
{
    zorvane::standins::RecordStart("zorvaneide", argc, argv);
    zorvane::standins::StayAlive();
    return 0;
}
