#pragma once

#include "modules/ModuleCatalogue.h"

#include <string>

namespace zorvane {

// What the catalogues said while the start-up check asked them. A terminal prints it; the window
// has no place for it and passes no report.
class CatalogueReport
{
public:
    virtual ~CatalogueReport() = default;

    // A memo line of the module catalogue.
    virtual void ShowCatalogueLine(const std::string& line) = 0;
    // How the module catalogue's load ended.
    virtual void ShowModuleLoad(const ModuleCatalogue::Loaded& loaded) = 0;
    // The first release the catalogue listed, the newest offered; empty when none.
    virtual void ShowLatestRelease(const std::string& /*id*/) {}
};

} // namespace zorvane
