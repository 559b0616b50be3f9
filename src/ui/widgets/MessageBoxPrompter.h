#pragma once

#include "session/Prompter.h"

#include <memory>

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

// What a window asks and tells goes in boxes that belong to that window, so that a box never
// comes up over another window than the one it speaks for. A prompter that is not the program's
// message boxes (a test's) is asked as it is.
class WindowPrompter : public Prompter
{
public:
    WindowPrompter(Prompter& program, QWidget* window);
    ~WindowPrompter() override;
    WindowPrompter(const WindowPrompter&) = delete;
    WindowPrompter& operator=(const WindowPrompter&) = delete;

protected:
    PromptButton DoAsk(std::string_view id, const std::string& text, const PromptButtons& buttons) override;
    void DoInform(std::string_view id, const std::string& text) override;

private:
    std::unique_ptr<MessageBoxPrompter> m_boxes; // set when `program` asks with message boxes
    Prompter& m_target;
};

} // namespace zorvane::ui
