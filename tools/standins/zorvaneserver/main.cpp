// Stands in for the application server: records its start and keeps running.
#include "StandIn.h"

int main(int argc, char** argv)
{
    zorvane::standins::RecordStart("zorvaneserver", argc, argv);
    zorvane::standins::StayAlive();
    return 0;
}
