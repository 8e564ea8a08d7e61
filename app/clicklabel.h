#pragma once

#include <QLabel>

// A plain label that reports a left click: a press and a release inside it.
class TClickLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TClickLabel)
public:
    explicit TClickLabel(const QString &text, QWidget *parent = nullptr);
    ~TClickLabel() override = default;

Q_SIGNALS:
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool Pressed = false; // a left press began inside and may become a click
};
