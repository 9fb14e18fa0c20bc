#pragma once
// The choices the program remembers between runs: follow mode, the log font size, the time
// column and its kind, the offsets, the groups of eight cells, the colours, whether a lost port is
// reopened, toolbar positions, window geometry and the last folder of the file dialogs. They live
// in one settings file per user (QSettings, organisation and application "vexlor"); nothing else is
// kept there, and a missing or unreadable file gives the defaults.
//
// Tests point the store at a file of their own with setSettingsFile(), so that they neither read
// nor change the user's settings. User-interface thread only.

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace vexlor::forms {

// Keys of the remembered choices.
inline constexpr const char *kFollowKey = "view/follow";             // bool, default true
inline constexpr const char *kLogFontKey = "view/logFontPixels";     // int, device-independent px
inline constexpr const char *kShowTimeKey = "view/showTime";         // bool, default false
inline constexpr const char *kRelativeTimeKey = "view/relativeTime"; // bool, default false
inline constexpr const char *kOffsetsKey = "view/offsets";           // bool, default false
inline constexpr const char *kGroupsKey = "view/groupBy8";           // bool, default false
inline constexpr const char *kColoursKey = "view/colours";           // "system", "light", "dark"
inline constexpr const char *kLineEventsKey = "view/lineEvents";     // bool, default false
inline constexpr const char *kReconnectKey = "capture/reconnect";    // bool, default true
inline constexpr const char *kMirrorKey = "capture/mirrorLines";     // bool, default false
inline constexpr const char *kMonitorStateKey = "monitor/toolbars";  // QMainWindow::saveState
inline constexpr const char *kFrameGeometryKey = "frame/geometry";   // QWidget::saveGeometry
inline constexpr const char *kLastFolderKey = "files/lastFolder";    // QString

// path: an INI file to use instead of the user's settings; empty: back to the user's.
void setSettingsFile(const QString &path);

// The settings file in use (the one setSettingsFile set, else the user's); files that go with
// the settings (saved frame formats) live beside it.
QString settingsFilePath();

QVariant setting(const char *key, const QVariant &fallback = {});
void storeSetting(const char *key, const QVariant &value);
void removeSetting(const char *key);

// The folder of the last file chosen in a file dialog; empty when none was.
QString lastFolder();
// Remembers the folder of path (a file's path; its folder part is kept).
void rememberFolderOf(const QString &path);

} // namespace vexlor::forms
