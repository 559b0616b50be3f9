#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

enum class PromptButton
{
    Ok,
    Yes,
    No,
    Ignore,
    Retry,
    Cancel,
};

using PromptButtons = std::vector<PromptButton>;

std::string_view ButtonName(PromptButton button);
std::optional<PromptButton> ParseButtonName(std::string_view name); // ASCII case ignored
// The answer that does nothing, for a box that is closed or a question nobody can answer: No,
// else Cancel, else the first button.
PromptButton SafeAnswer(const PromptButtons& buttons);

// The only way core asks the user something or tells them something. Every prompt carries a
// stable id so that tests and the command line can answer it.
class Prompter
{
public:
    virtual ~Prompter() = default;

    // A question box (caption "Question"); returns one of `buttons`.
    PromptButton Ask(std::string_view id, const std::string& text, const PromptButtons& buttons);
    // An information box with an OK button.
    void Inform(std::string_view id, const std::string& text);

protected:
    virtual PromptButton DoAsk(std::string_view id, const std::string& text,
                               const PromptButtons& buttons) = 0;
    virtual void DoInform(std::string_view id, const std::string& text) = 0;
};

} // namespace zorvane
