#include "support/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorvane::test {

std::vector<std::string> ScriptedPrompter::Texts() const
{
    std::vector<std::string> texts;
    for (const auto& prompt : m_prompts)
        texts.push_back(prompt.Text);
    return texts;
}

int ScriptedPrompter::Count(const std::string& id) const
{
    return static_cast<int>(
        std::count_if(m_prompts.begin(), m_prompts.end(), [&](const Prompt& p) { return p.Id == id; }));
}

PromptButton ScriptedPrompter::DoAsk(std::string_view id, const std::string& text,
                                     const PromptButtons& buttons)
{
    m_prompts.push_back({std::string(id), text, true});
    if (m_onQuestion)
        m_onQuestion();
    auto it = m_answers.find(id);
    if (it == m_answers.end() || it->second.empty()) {
        ADD_FAILURE() << "unexpected question [" << id << "]: " << text;
        return PromptButton::No;
    }
    const PromptButton answer = it->second.front();
    it->second.pop_front();
    if (std::find(buttons.begin(), buttons.end(), answer) == buttons.end())
        ADD_FAILURE() << "answer " << ButtonName(answer) << " is not offered by [" << id << "]";
    return answer;
}

void ScriptedPrompter::DoInform(std::string_view id, const std::string& text)
{
    m_prompts.push_back({std::string(id), text, false});
}

} // namespace zorvane::test
