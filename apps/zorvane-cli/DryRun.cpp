/*
 * Shows the packages a dry run would fetch, as tab-separated rows or as a JSON array of one kind;
 * both keep the order of the list.
 */
#include "DryRun.h"

#include "common/Text.h"

#include <iostream>

namespace zorvane::cli {

namespace {

nlohmann::json SizeOrNull(const std::string& text)
{
    // A size that ParseDecimal rejects becomes null rather than 0, so an unknown size is not taken
    // for an empty package.
    if (const auto size = text::ParseDecimal(text))
        return *size;
    return nullptr;
}

} // namespace

void PrintPlan(const std::vector<PlannedPackage>& packages)
{
    std::cout << "What\tName\tInstalled\tNew\tSize\n";
    for (const auto& package : packages)
        std::cout << (package.What == PlannedPackage::Kind::Component ? "component" : "module") << '\t'
                  << package.Name << '\t' << package.Installed.value_or("n.i.") << '\t' << package.Offered
                  << '\t' << package.Size << '\n';
    std::cout.flush();
}

nlohmann::json PlanDocument(const std::vector<PlannedPackage>& packages, PlannedPackage::Kind kind)
{
    // Starting from array() makes a plan without matches [] rather than null.
    auto list = nlohmann::json::array();
    for (const auto& package : packages) {
        if (package.What != kind)
            continue;
        list.push_back(
            {{"name", package.Name},
             {"installed", package.Installed ? nlohmann::json(*package.Installed) : nlohmann::json()},
             {"new", package.Offered},
             {"size", SizeOrNull(package.Size)}});
    }
    return list;
}

} // namespace zorvane::cli
