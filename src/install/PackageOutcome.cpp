/*
 * Gives the kinds of package outcome short fixed texts; the literals live for the whole program.
 */
#include "install/PackageOutcome.h"

namespace zorvane {

const char* ToString(PackageOutcome::Kind kind)
{
    switch (kind) {
    case PackageOutcome::Kind::Installed:
        return "installed";
    case PackageOutcome::Kind::Refused:
        return "refused";
    case PackageOutcome::Kind::DownloadFailed:
        return "download failed";
    case PackageOutcome::Kind::Damaged:
        return "damaged";
    case PackageOutcome::Kind::IoFailed:
        return "I/O failed";
    }
    // Reached only by a value that matches none of the cases above.
    return "unknown";
}

} // namespace zorvane
