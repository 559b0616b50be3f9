/*
 * Puts the program's questions and notices into modal message boxes. MessageBoxPrompter translates
 * the offered buttons to Qt's standard ones and the click back again. WindowPrompter forwards to a
 * target picked once at construction: its own box prompter, parented to its window, or the
 * prompter it was given.
 */
#include "ui/widgets/MessageBoxPrompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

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

QString FromView(std::string_view text)
{
    // A string_view need not end in a null character, so the length goes along.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

PromptButton MessageBoxPrompter::DoAsk(std::string_view id, const std::string& text,
                                       const PromptButtons& buttons)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Question"), QString::fromStdString(text),
                    QMessageBox::NoButton, m_parent);
    // Named by the question and by the buttons' own names, so that each can be found.
    box.setObjectName(FromView(id));
    for (auto button : buttons)
        box.addButton(ToStandard(button))->setObjectName(FromView(ButtonName(button)));
    // The first button offered is the one Enter presses, so the order of the list matters and the
    // list must not be empty.
    box.setDefaultButton(ToStandard(buttons.front()));
    box.exec();
    if (QAbstractButton* clicked = box.clickedButton()) {
        // The way back compares standard buttons, which works because ToStandard gives each
        // PromptButton a different one.
        for (auto button : buttons) {
            if (ToStandard(button) == box.standardButton(clicked))
                return button;
        }
    }
    // Closing the box does nothing.
    return SafeAnswer(buttons);
}

void MessageBoxPrompter::DoInform(std::string_view, const std::string& text)
{
    QMessageBox::information(m_parent, QApplication::applicationName(), QString::fromStdString(text));
}

// Only a program prompter that itself shows message boxes is replaced, so that boxes belong to
// this window; any other kind still receives the questions itself and must outlive this object.
// m_target reads m_boxes, so m_boxes has to be initialised first.
WindowPrompter::WindowPrompter(Prompter& program, QWidget* window)
    : m_boxes(dynamic_cast<MessageBoxPrompter*>(&program) != nullptr
                  ? std::make_unique<MessageBoxPrompter>(window)
                  : nullptr),
      m_target(m_boxes ? *m_boxes : program)
{}

WindowPrompter::~WindowPrompter() = default;

PromptButton WindowPrompter::DoAsk(std::string_view id, const std::string& text, const PromptButtons& buttons)
{
    return m_target.Ask(id, text, buttons);
}

void WindowPrompter::DoInform(std::string_view id, const std::string& text)
{
    m_target.Inform(id, text);
}

} // namespace zorvane::ui
