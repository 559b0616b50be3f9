/*
 * Answers the program's questions from the command line's prepared answers or, failing these, from
 * the input stream. DoAsk settles one question: it picks a prepared answer, fits it to the offered
 * buttons, limits repeated retries, and calls AskTerminal only when no answer was prepared. What
 * it returns is also kept in m_given, which AnsweredNo reads later.
 */
#include "CliPrompter.h"

#include "Console.h"

#include "common/Text.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace zorvane::cli {

namespace {

bool Offers(const PromptButtons& buttons, PromptButton button)
{
    return std::find(buttons.begin(), buttons.end(), button) != buttons.end();
}

std::string ButtonList(const PromptButtons& buttons)
{
    std::string list;
    for (const auto button : buttons) {
        if (!list.empty())
            list += '/';
        list += ButtonName(button);
    }
    return list;
}

// "Yes", "yes", "y" and so on; only the offered buttons count.
std::optional<PromptButton> ParseReply(const std::string& reply, const PromptButtons& buttons)
{
    const std::string word = text::TrimControl(reply);
    if (const auto button = ParseButtonName(word); button && Offers(buttons, *button))
        return button;
    // A single letter picks the first offered button with that initial, so the order of the list
    // decides when two share one.
    if (word.size() == 1) {
        for (const auto button : buttons) {
            if (text::ToLowerAscii(word[0]) == text::ToLowerAscii(ButtonName(button)[0]))
                return button;
        }
    }
    return std::nullopt;
}

} // namespace

CliPrompter::CliPrompter(Answers answers, std::optional<PromptButton> everyAnswer, std::istream& in,
                         std::ostream& questions, std::ostream& messages, bool echoReplies)
    : m_answers(std::move(answers)), m_everyAnswer(everyAnswer), m_in(in), m_questions(questions),
      m_messages(messages), m_echoReplies(echoReplies)
{}

bool CliPrompter::AddAnswer(Answers& answers, const std::string& text)
{
    // Splits at the first '=': "logoff=No" gives id "logoff" and button No, while "=No" has no id
    // and is refused. A repeated id takes the last button.
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        return false;
    const auto button = ParseButtonName(text.substr(equals + 1));
    if (!button)
        return false;
    answers[text.substr(0, equals)] = *button;
    return true;
}

bool CliPrompter::AnsweredNo(std::string_view id) const
{
    const auto it = m_given.find(id);
    return it != m_given.end() && it->second == PromptButton::No;
}

PromptButton CliPrompter::DoAsk(std::string_view id, const std::string& text, const PromptButtons& buttons)
{
    // A question is a wait like any other: a stop asked for before or while it is up is obeyed.
    StopIfAsked();
    // An answer for this id overrides the one for every question: with Yes for all and
    // "logoff=No", logoff gets No.
    std::optional<PromptButton> answer = m_everyAnswer;
    if (const auto it = m_answers.find(id); it != m_answers.end())
        answer = it->second;
    // Yes or No does not fit a Retry/Cancel question: Yes becomes Retry, any other answer that is
    // not offered becomes the safe one.
    if (answer && !Offers(buttons, *answer) && Offers(buttons, PromptButton::Retry))
        answer = *answer == PromptButton::Yes ? PromptButton::Retry : SafeAnswer(buttons);
    // The count runs per id over the prompter's whole life, for prepared answers only: ten retries
    // are given, the eleventh request gets the safe answer.
    if (answer == PromptButton::Retry && ++m_unattendedRetries[std::string(id)] > kUnattendedRetries) {
        m_questions << "Question [" << id << "]: still so after " << kUnattendedRetries << " retries"
                    << std::endl;
        answer = SafeAnswer(buttons);
    }
    if (answer)
        m_questions << "Question [" << id << "]: " << text << " " << ButtonName(*answer) << std::endl;
    else
        answer = AskTerminal(id, text, buttons);
    m_given[std::string(id)] = *answer;
    return *answer;
}

PromptButton CliPrompter::AskTerminal(std::string_view id, const std::string& text,
                                      const PromptButtons& buttons)
{
    // Asks again until a reply names an offered button; a failed read ends the loop.
    while (true) {
        m_questions << "Question [" << id << "]: " << text << " [" << ButtonList(buttons) << "] "
                    << std::flush;
        std::string reply;
        if (!std::getline(m_in, reply)) {
            // Ctrl-C interrupts the read.
            StopIfAsked();
            // Nobody to ask: take the answer that does nothing.
            const PromptButton fallback = SafeAnswer(buttons);
            m_questions << ButtonName(fallback) << std::endl;
            return fallback;
        }
        if (m_echoReplies)
            m_questions << text::TrimControl(reply) << std::endl;
        if (const auto button = ParseReply(reply, buttons))
            return *button;
    }
}

void CliPrompter::DoInform(std::string_view, const std::string& text)
{
    m_messages << text << std::endl;
}

} // namespace zorvane::cli
