/*
 * Builds and starts the main window, and keeps its settings between runs. The constructor builds
 * the controls, notes the start directory and then runs FormCreate, which loads the stored
 * settings into the fields and controls, logs the version and any notes from loading, and adds a
 * tray icon where the desktop has one. The destructor reads the controls back and saves the URL,
 * each entry of INT_SETTINGS and the window geometry. The table is walked by both LoadSettings and
 * SaveSettings, so an entry added there is loaded and saved alike.
 */
#include "unit1.h"

#include "asyncsocket.h"
#include "textbound.h"
#include "viewdoc.h"
#include "vornparam.h"

#include <QCheckBox>
#include <QDir>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QLineEdit>
#include <QSpinBox>

#include <cstring>

namespace {

// Key of the window geometry, which is stored as base64 text.
constexpr char PARAM_GEOMETRY[] = "geometry";
// Size of the buffer the stored geometry text is read into, the closing NUL included.
constexpr int GEOMETRY_BYTES = 1024;

// The whole-number settings beside "url": where each is shown, its default
// and its range. A stored value outside the range is clamped, never wrapped.
struct TIntSetting
{
    const char *Name;
    int Default;
    int Minimum;
    int Maximum;
    // Get reads the current value from the form or its control, and Set applies a loaded one; a
    // checkbox maps to 0 or 1, and any non-zero value checks it.
    int (*Get)(const TForm1 &form);
    void (*Set)(TForm1 &form, int value);
};

// For example, a stored movingAverage of 5 is clamped to 1 and checks the box, and a stored delay
// of 0 becomes DELAY_MINIMUM, 1.
const TIntSetting INT_SETTINGS[] = {
    {PARAM_DELAY, PARAM_DELAY_DEFAULT, TForm1::DELAY_MINIMUM, TForm1::DELAY_MAXIMUM,
     [](const TForm1 &form) { return form.DelaySeconds; }, [](TForm1 &form, int value) { form.DelaySeconds = value; }},
    {"slowAboveMs", 0, 0, TForm1::SLOW_MAXIMUM_MS, [](const TForm1 &form) { return form.UpDownSlow->value(); },
     [](TForm1 &form, int value) { form.UpDownSlow->setValue(value); }},
    {"movingAverage", 0, 0, 1, [](const TForm1 &form) { return int{form.CheckBoxAverage->isChecked()}; },
     [](TForm1 &form, int value) { form.CheckBoxAverage->setChecked(value != 0); }},
    {"view3D", 0, 0, 1, [](const TForm1 &form) { return int{form.CheckBox3D->isChecked()}; },
     [](TForm1 &form, int value) { form.CheckBox3D->setChecked(value != 0); }},
};

} // namespace

TForm1::TForm1(QWidget *parent)
    : THttpCon(parent)
{
    // The controls must exist before FormCreate, which writes into EditUrl, UpDownDelay and the
    // checkboxes.
    BuildControls();
    StartDirectory = QDir::currentPath(); // empty when the directory is gone
    FormCreate();
}

TForm1::~TForm1()
{
    // Saving reads the controls, so it is done only when they were built.
    if (EditUrl)
        SaveSettings();
}

void TForm1::FormCreate()
{
    // Loaded first, so that TargetUrl and DelaySeconds hold their stored values before they are
    // shown; the notes wait until after the version lines in the log.
    const QStringList settingsNotes = LoadSettings();
    EditUrl->setText(QString::fromUtf8(TargetUrl));
    UpDownDelay->setValue(DelaySeconds);
    Socket->AttachWindow(Handle(), WM_SOCKET_EVENT);
    ResetDisplay();
    ShowStatistics();
    AddChartSample(0, 0);
    LogPrintf("VornLarkmeter version %s", PROGRAM_VERSION);
    LogPrintf("Copyright (C) Vorn-Software. All rights reserved.");
    for (const QString &note : settingsNotes)
        LogLine(note.toUtf8().constData());
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayIcon = new QSystemTrayIcon(windowIcon(), this);
        TrayIcon->setToolTip(windowTitle());
        TrayIcon->show();
    }
    AdvertIndex = 0;
    TimerAdvertTimer();
}

QStringList TForm1::LoadSettings()
{
    QStringList notes;
    TParamStore store;
    // Only the not-regular result is noted, and the values are read in every case.
    if (ParamOpen(PARAM_APP_NAME, PARAM_APP_NAME, store, true) == PARAM_NOT_REGULAR)
        notes.append(QStringLiteral("The settings file %1 is not a regular file; settings are neither read nor saved")
                         .arg(store.Path));
    // Kept in the file for the user to mend; the default must not overwrite it at the end.
    StoredUrlTooLong = ParamGetString(store, PARAM_URL, DEFAULT_URL, TargetUrl, URL_BYTES) == PARAM_TOO_LONG;
    if (StoredUrlTooLong)
        notes.append(QStringLiteral("the saved URL is longer than %1 characters; using the default").arg(URL_BYTES - 1));
    for (const TIntSetting &setting : INT_SETTINGS)
        setting.Set(*this, qBound(setting.Minimum, ParamGetInt(store, setting.Name, setting.Default), setting.Maximum));
    char geometry[GEOMETRY_BYTES];
    // The result is not checked; a missing value gives an empty text, which decodes to an empty
    // array for restoreGeometry.
    ParamGetString(store, PARAM_GEOMETRY, "", geometry, sizeof geometry);
    restoreGeometry(QByteArray::fromBase64(geometry));
    ParamClose(store);
    return notes;
}

void TForm1::SaveSettings()
{
    // Copies the on-screen edits into TargetUrl and DelaySeconds first, so that what is saved is
    // what the user last saw.
    ReadControls();
    TParamStore store;
    ParamOpen(PARAM_APP_NAME, PARAM_APP_NAME, store, true);
    // The URL is skipped only while the file holds a too-long URL and the field still shows the
    // default; once the user enters anything else, it replaces the long one.
    if (!StoredUrlTooLong || std::strcmp(TargetUrl, DEFAULT_URL) != 0)
        ParamPutString(store, PARAM_URL, TargetUrl);
    for (const TIntSetting &setting : INT_SETTINGS)
        ParamPutInt(store, setting.Name, setting.Get(*this));
    ParamPutString(store, PARAM_GEOMETRY, saveGeometry().toBase64().constData());
    ParamClose(store);
}

void TForm1::ReadControls()
{
    // An over-long edit is cut to whole UTF-8 characters within URL_BYTES - 1 bytes, leaving room
    // for the NUL.
    CopyWholeCharacters(TargetUrl, EditUrl->text().toUtf8().constData(), URL_BYTES);
    DelaySeconds = UpDownDelay->value();
}

void TForm1::CmHelpClick()
{
    // StartDirectory may be empty when the directory was gone at construction.
    ViewDoc(QStringLiteral("larkmeter"), StartDirectory, false, this);
}
