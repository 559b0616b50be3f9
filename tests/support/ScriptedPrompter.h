#pragma once

#include "session/Prompter.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zorvane::test {

// Answers questions from a queue per prompt id and records every prompt. A question without a
// queued answer, or an answer that is not one of the offered buttons, fails the running test.
class ScriptedPrompter : public Prompter
{
public:
    struct Prompt
    {
        std::string Id;
        std::string Text;
        bool Question = false;
    };

    void Answer(const std::string& id, PromptButton button) { m_answers[id].push_back(button); }
    // Runs while a question is up, as a user would act before answering.
    void SetOnQuestion(std::function<void()> action) { m_onQuestion = std::move(action); }
    const std::vector<Prompt>& Prompts() const { return m_prompts; }
    std::vector<std::string> Texts() const;
    int Count(const std::string& id) const;

protected:
    PromptButton DoAsk(std::string_view id, const std::string& text, const PromptButtons& buttons) override;
    void DoInform(std::string_view id, const std::string& text) override;

private:
    std::map<std::string, std::deque<PromptButton>, std::less<>> m_answers;
    std::vector<Prompt> m_prompts;
    std::function<void()> m_onQuestion;
};

} // namespace zorvane::test
