#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TForm1;

// What the tests of the main window share: a settings directory of their own
// (never the user's), and the message boxes and desktop opens the window
// asked for, caught instead of shown.
class TAppFixture final
{
public:
    struct Box
    {
        QString Text;
        QString Title;
    };

    TAppFixture();
    ~TAppFixture();
    TAppFixture(const TAppFixture &) = delete;
    TAppFixture &operator=(const TAppFixture &) = delete;

    // Once per test program, before anything opens the settings.
    bool UseTemporaryConfigRoot();
    // Per test: an empty settings directory, no boxes, no opens.
    bool Reset();

    QString StoreFile() const;
    bool WriteStore(const QByteArray &text) const;
    QString ReadBack(const QString &name) const;
    bool StoreHas(const QString &name) const;

    // A window with the delay's second shrunk to unitMs milliseconds.
    std::unique_ptr<TForm1> MakeForm(int unitMs = 1000) const;

    QList<Box> Boxes;
    QStringList Opened;

private:
    QTemporaryDir Root;                    // XDG_CONFIG_HOME between tests
    std::unique_ptr<QTemporaryDir> Config; // XDG_CONFIG_HOME of one test
};

// Every line of the window's status list, oldest first.
QStringList StatusLines(const TForm1 &form);
