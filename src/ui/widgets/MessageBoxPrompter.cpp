#include "ui/widgets/MessageBoxPrompter.h"

#include <QApplication>
#include <QMessageBox>

namespace zorvane::ui {

namespace {

QMessageBox::StandardButton ToStandard(PromptButton button)
{
    switch (button) {
    case PromptButton::Ok:
        return QMessageBox::Ok;
    case PromptButton::Yes:
        return QMessageBox::Yes;
    case PromptButton::No:
        return QMessageBox::No;
    case PromptButton::Ignore:
        return QMessageBox::Ignore;
    case PromptButton::Retry:
        return QMessageBox::Retry;
    case PromptButton::Cancel:
        return QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

} // namespace

PromptButton MessageBoxPrompter::DoAsk(std::string_view, const std::string& text,
                                       const PromptButtons& buttons)
{
    QMessageBox::StandardButtons standard;
    for (auto button : buttons)
        standard |= ToStandard(button);
    const auto answer =
        QMessageBox::question(m_parent, QStringLiteral("Question"), QString::fromStdString(text), standard,
                              ToStandard(buttons.front()));
    for (auto button : buttons) {
        if (ToStandard(button) == answer)
            return button;
    }
    // Closing the box does nothing.
    return SafeAnswer(buttons);
}

void MessageBoxPrompter::DoInform(std::string_view, const std::string& text)
{
    QMessageBox::information(m_parent, QApplication::applicationName(), QString::fromStdString(text));
}

} // namespace zorvane::ui
