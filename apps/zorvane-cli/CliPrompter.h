#pragma once

#include "session/Prompter.h"

#include <iosfwd>
#include <map>
#include <optional>
#include <string>

namespace zorvane::cli {

// Questions are answered by id (--answer ID=BUTTON), then by --yes/--no, and otherwise asked on
// the terminal; each shows its id, so that a script knows what to answer next time. Questions
// and their answers go to the question stream (standard error); messages are outcomes and go to
// the message stream (standard output). --yes answers a Retry/Cancel question Retry, a bounded
// number of times (kUnattendedRetries), then Cancel.
class CliPrompter : public Prompter
{
public:
    using Answers = std::map<std::string, PromptButton, std::less<>>;

    // `echoReplies`: the input is not a terminal that shows what was typed, so a reply read from
    // it is written after its question.
    CliPrompter(Answers answers, std::optional<PromptButton> everyAnswer, std::istream& in,
                std::ostream& questions, std::ostream& messages, bool echoReplies);

    // Parses "ID=BUTTON" into `answers`; false when it is not of that form.
    static constexpr int kUnattendedRetries = 10;

    static bool AddAnswer(Answers& answers, const std::string& text);

    // Whether question `id` was answered No the last time it was asked: a command that stopped
    // says which question stopped it.
    bool AnsweredNo(std::string_view id) const;

protected:
    PromptButton DoAsk(std::string_view id, const std::string& text, const PromptButtons& buttons) override;
    void DoInform(std::string_view id, const std::string& text) override;

private:
    PromptButton AskTerminal(std::string_view id, const std::string& text, const PromptButtons& buttons);

    Answers m_answers;
    std::optional<PromptButton> m_everyAnswer;
    std::istream& m_in;
    std::ostream& m_questions;
    std::ostream& m_messages;
    bool m_echoReplies;
    Answers m_given;
    // Retry answered without a person, per question: bounded, so that --yes never waits forever.
    std::map<std::string, int, std::less<>> m_unattendedRetries;
};

} // namespace zorvane::cli
