#pragma once

#include <functional>

class QWidget;
class QString;

namespace Platform {

// A modal box with an OK button. Tests replace the presenter so that they see
// the text and the title without a modal loop.
using MessageBoxPresenter = std::function<void(QWidget *owner, const QString &text, const QString &title)>;

void ShowMessageBox(QWidget *owner, const QString &text, const QString &title);
// Installs a presenter (an empty one restores the real box); returns the previous one.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

} // namespace Platform
