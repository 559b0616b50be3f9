#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zorvane::cli {

// One package a dry run would fetch: a release component or a module.
struct PlannedPackage
{
    enum class Kind
    {
        Component,
        Module,
    };
    Kind What;
    std::string Name;
    std::optional<std::string> Installed; // none: not installed
    std::string Offered;
    std::string Size; // the signed archive size in decimal bytes; empty when the record has none
};

// "What\tName\tInstalled\tNew\tSize", then one row a package; "n.i." for none installed.
void PrintPlan(const std::vector<PlannedPackage>& packages);
// The packages of one kind: [{"name", "installed", "new", "size"}], null for what is unknown.
nlohmann::json PlanDocument(const std::vector<PlannedPackage>& packages, PlannedPackage::Kind kind);

} // namespace zorvane::cli
