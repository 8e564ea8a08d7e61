/*
 * Shows a warning box through a replaceable presenter kept in one function-local static.
 * ShowMessageBox calls whichever presenter SetMessageBoxPresenter installed last, and installing
 * an empty one puts the real QMessageBox back.
 */
#include "messagebox.h"

#include <QMessageBox>
#include <QString>

namespace Platform {
namespace {

void ShowRealBox(QWidget *owner, const QString &text, const QString &title)
{
    // A warning icon with a single OK button; the button pressed is not used.
    QMessageBox::warning(owner, title, text, QMessageBox::Ok);
}

MessageBoxPresenter &Presenter()
{
    static MessageBoxPresenter presenter = ShowRealBox;
    return presenter;
}

} // namespace

void ShowMessageBox(QWidget *owner, const QString &text, const QString &title)
{
    Presenter()(owner, text, title);
}

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter)
{
    MessageBoxPresenter previous = Presenter();
    Presenter() = presenter ? std::move(presenter) : MessageBoxPresenter(ShowRealBox);
    return previous;
}

} // namespace Platform
