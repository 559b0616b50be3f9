/*
 * Prints why the application server could not be reached and gives kTrouble, adding a clause when
 * the mirror question was answered No.
 */
#include "Outcomes.h"

#include "CliPrompter.h"
#include "ExitStatus.h"

#include "client/TDM.h"

#include <iostream>

namespace zorvane::cli {

int ReportUnreachable(const std::string& failure, const CliPrompter& prompter)
{
    std::cerr << TDM::kUnreachableText << failure;
    if (prompter.AnsweredNo(TDM::kMirrorQuestionId))
        std::cerr << "; the mirror was not tried: the mirror question was answered No.";
    std::cerr << std::endl;
    return kTrouble;
}

} // namespace zorvane::cli
