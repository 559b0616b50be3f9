/*
 * Holds the rules for questions that are the same in every front end. Ask passes a question to the
 * front end's DoAsk and checks the reply, so callers get back one of the buttons they offered. The
 * button names convert both ways, for answers given as text.
 */
#include "session/Prompter.h"

#include "common/Text.h"

#include <algorithm>

namespace zorvane {

std::string_view ButtonName(PromptButton button)
{
    switch (button) {
    case PromptButton::Ok:
        return "Ok";
    case PromptButton::Yes:
        return "Yes";
    case PromptButton::No:
        return "No";
    case PromptButton::Ignore:
        return "Ignore";
    case PromptButton::Retry:
        return "Retry";
    case PromptButton::Cancel:
        return "Cancel";
    }
    return "Ok";
}

std::optional<PromptButton> ParseButtonName(std::string_view name)
{
    for (auto button : {PromptButton::Ok, PromptButton::Yes, PromptButton::No, PromptButton::Ignore,
                        PromptButton::Retry, PromptButton::Cancel}) {
        // Compares against ButtonName, so both directions share one set of spellings.
        if (text::EqualsIgnoreAsciiCase(name, ButtonName(button)))
            return button;
    }
    return std::nullopt;
}

// The list must not be empty, since front() needs an element. Yes, No and Cancel give No; Retry
// and Cancel give Cancel; Ok alone gives Ok.
PromptButton SafeAnswer(const PromptButtons& buttons)
{
    for (auto safe : {PromptButton::No, PromptButton::Cancel}) {
        if (std::find(buttons.begin(), buttons.end(), safe) != buttons.end())
            return safe;
    }
    return buttons.front();
}

PromptButton Prompter::Ask(std::string_view id, const std::string& text, const PromptButtons& buttons)
{
    PromptButton answer = DoAsk(id, text, buttons);
    // A front end that answers outside the offered buttons is treated as the safe answer.
    if (std::find(buttons.begin(), buttons.end(), answer) == buttons.end())
        answer = SafeAnswer(buttons);
    return answer;
}

void Prompter::Inform(std::string_view id, const std::string& text)
{
    DoInform(id, text);
}

} // namespace zorvane
