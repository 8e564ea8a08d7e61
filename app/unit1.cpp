#include "unit1.h"

#include "asyncsocket.h"
#include "textbound.h"
#include "viewdoc.h"
#include "vornparam.h"

#include <QDir>
#include <QLineEdit>
#include <QSpinBox>

#include <cstdint>

TForm1::TForm1(QWidget *parent)
    : THttpCon(parent)
{
    BuildControls();
    StartDirectory = QDir::currentPath(); // empty when the directory is gone
    FormCreate();
}

TForm1::~TForm1()
{
    if (EditUrl)
        SaveSettings();
}

void TForm1::FormCreate()
{
    LoadSettings();
    EditUrl->setText(QString::fromUtf8(TargetUrl));
    UpDownDelay->setValue(static_cast<int16_t>(DelaySeconds));
    Socket->AttachWindow(Handle(), WM_SOCKET_EVENT);
    ResetDisplay();
    ShowStatistics();
    AddChartSample(0, 0);
    LogPrintf("VornLarkmeter version %s", PROGRAM_VERSION);
    LogPrintf("Copyright (C) Vorn-Software. All rights reserved.");
    AdvertIndex = 0;
    TimerAdvertTimer();
}

void TForm1::LoadSettings()
{
    TParamStore store;
    ParamOpen(PARAM_APP_NAME, PARAM_APP_NAME, store, true);
    ParamGetString(store, PARAM_URL, DEFAULT_URL, TargetUrl, URL_BYTES);
    DelaySeconds = ParamGetInt(store, PARAM_DELAY, PARAM_DELAY_DEFAULT);
    ParamClose(store);
}

void TForm1::SaveSettings()
{
    ReadControls();
    TParamStore store;
    ParamOpen(PARAM_APP_NAME, PARAM_APP_NAME, store, true);
    ParamPutString(store, PARAM_URL, TargetUrl);
    ParamPutInt(store, PARAM_DELAY, DelaySeconds);
    ParamClose(store);
}

void TForm1::ReadControls()
{
    CopyWholeCharacters(TargetUrl, EditUrl->text().toUtf8().constData(), URL_BYTES);
    DelaySeconds = static_cast<int16_t>(UpDownDelay->value());
}

void TForm1::CmHelpClick()
{
    ViewDoc(QStringLiteral("larkmeter"), StartDirectory, false);
}
