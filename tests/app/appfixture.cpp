/*
 * Sets up the environment the tests share. The constructor routes message boxes and desktop opens
 * into the Boxes and Opened lists, and the destructor puts the real ones back, because the
 * installed lambdas refer to this fixture. XDG_CONFIG_HOME points at a temporary root once, then
 * at a fresh per-test directory after each Reset. StoreFile and the store helpers need Reset to
 * have run, because Config is null until then.
 */
#include "appfixture.h"

#include "desktop.h"
#include "logmodel.h"
#include "messagebox.h"
#include "unit1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

TAppFixture::TAppFixture()
{
    Platform::SetMessageBoxPresenter(
        [this](QWidget *, const QString &text, const QString &title) { Boxes.append({text, title}); });
    Platform::SetDesktopOpener([this](const QString &target) {
        Opened.append(target);
        // Every open is reported as accepted, so the window never takes its failure path.
        return true;
    });
}

TAppFixture::~TAppFixture()
{
    Platform::SetMessageBoxPresenter({});
    Platform::SetDesktopOpener({});
}

bool TAppFixture::UseTemporaryConfigRoot()
{
    return Root.isValid() && qputenv("XDG_CONFIG_HOME", QFile::encodeName(Root.path()));
}

bool TAppFixture::Reset()
{
    Boxes.clear();
    Opened.clear();
    // Replacing Config deletes the previous test's directory together with its contents.
    Config = std::make_unique<QTemporaryDir>(Root.filePath(QStringLiteral("case-XXXXXX")));
    return Config->isValid() && qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config->path()));
}

QString TAppFixture::StoreFile() const
{
    // The path is only composed here; the file exists once the window or WriteStore has written
    // it.
    return Config->filePath(QStringLiteral("Fenwold/vodarada.conf"));
}

bool TAppFixture::WriteStore(const QByteArray &text) const
{
    QFile file(StoreFile());
    // False when the folder cannot be made, the file cannot be opened, or fewer bytes were written
    // than given.
    return QDir().mkpath(QFileInfo(file).absolutePath()) && file.open(QIODevice::WriteOnly)
        && file.write(text) == text.size();
}

QString TAppFixture::ReadBack(const QString &name) const
{
    // A fresh QSettings on each call reads what the file holds now; a missing name gives an empty
    // string.
    return QSettings(StoreFile(), QSettings::IniFormat).value(name).toString();
}

bool TAppFixture::StoreHas(const QString &name) const
{
    return QSettings(StoreFile(), QSettings::IniFormat).contains(name);
}

std::unique_ptr<TForm1> TAppFixture::MakeForm(int unitMs) const
{
    // DelayUnitMs is set after construction, so start-up itself runs with the default unit.
    auto form = std::make_unique<TForm1>();
    form->DelayUnitMs = unitMs;
    return form;
}

QStringList StatusLines(const TForm1 &form)
{
    // Lines still waiting in the model's queue are counted only after Flush.
    form.StatusLog->Flush();
    QStringList lines;
    for (int i = 0; i < form.StatusLog->Count(); ++i)
        lines.append(form.StatusLog->At(i).Shown);
    return lines;
}
