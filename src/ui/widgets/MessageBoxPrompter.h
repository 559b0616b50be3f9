#pragma once

#include "session/Prompter.h"

class QWidget;

namespace zorvane::ui {

// Questions as Yes/No(/Ignore) boxes captioned "Question", messages as OK boxes captioned with the
// application's title.
class MessageBoxPrompter : public Prompter
{
public:
    explicit MessageBoxPrompter(QWidget* parent = nullptr) : m_parent(parent) {}

protected:
    PromptButton DoAsk(std::string_view id, const std::string& text, const PromptButtons& buttons) override;
    void DoInform(std::string_view id, const std::string& text) override;

private:
    QWidget* m_parent;
};

} // namespace zorvane::ui
