#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

class QSettings;

// This program's store and its two values, named once for the load at start
// and the save at the end.
inline constexpr char PARAM_APP_NAME[] = "vodarada";
inline constexpr char PARAM_URL[] = "url";
inline constexpr char PARAM_DELAY[] = "delay";
inline constexpr int PARAM_DELAY_DEFAULT = 30;

// What ParamOpen found: a store it had to create makes every get write and
// return its default for as long as the store stays open.
inline constexpr quint32 PARAM_CREATED_NEW_KEY = 1;
inline constexpr quint32 PARAM_OPENED_EXISTING_KEY = 2;

// Results of the operations; callers that do not care may ignore them.
inline constexpr int PARAM_OK = 0;
inline constexpr int PARAM_NOT_OPEN = 1;     // no usable store: defaults only, writes dropped
inline constexpr int PARAM_NOT_FOUND = 2;    // value missing: the default was given
inline constexpr int PARAM_TOO_LONG = 3;     // stored text longer than the buffer: the default was given
inline constexpr int PARAM_BAD_BUFFER = 4;   // no buffer, or no room for the terminating NUL
inline constexpr int PARAM_WRITE_FAILED = 5; // the settings file could not be written
inline constexpr int PARAM_NOT_REGULAR = 6;  // the settings path is a link, a pipe or a directory: left alone

// A few named values of one application, kept between runs. In registry mode
// it is the per-user store of organisation "Fenwold" and the application
// ($XDG_CONFIG_HOME/Fenwold/<app>.conf, ~/.config without it); in INI mode a
// section of an INI file. Open it, get or put, close it; it is never kept
// open for long. A path that is not a regular file is neither read nor
// written: a pipe would block the start, and a save through a link would
// replace what the link points to.
struct TParamStore final {
    TParamStore();
    ~TParamStore(); // closes an open store, writing what was put
    Q_DISABLE_COPY_MOVE(TParamStore)

    std::unique_ptr<QSettings> Key; // null while closed or when the store cannot be used
    quint32 Disposition = 0;        // PARAM_CREATED_NEW_KEY or PARAM_OPENED_EXISTING_KEY once open
    QString IniFile;                // INI mode: the file; a relative name lies in the user's config directory
    QString Section;                // the application name: INI section, last part of the native path
    QString Path;                   // the file behind the store, once opened
    bool UseRegistry = false;
};

// All names and texts are NUL-terminated UTF-8. A null iniFile is none; a null
// default is the empty text.
int ParamOpen(const char *iniFile, const char *appName, TParamStore &p, bool useRegistry);
void ParamClose(TParamStore &p);
int ParamGetInt(TParamStore &p, const char *name, int defaultValue);
int ParamPutInt(TParamStore &p, const char *name, int value);
// Leaves the value (or the default) in buffer, at most size - 1 bytes and a NUL;
// defaultValue may be buffer itself. A value that does not fit leaves the default.
int ParamGetString(TParamStore &p, const char *name, const char *defaultValue, char *buffer, int size);
int ParamPutString(TParamStore &p, const char *name, const char *value);
