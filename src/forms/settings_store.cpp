#include "forms/settings_store.h"

#include <QFileInfo>
#include <QSettings>

#include <memory>

namespace vexlor::forms {

namespace {

QString &fileOverride() {
    static QString path;
    return path;
}

// A QSettings is cheap to open, and opening one per use means every window sees what another
// stored a moment ago without any shared object to keep alive.
std::unique_ptr<QSettings> openSettings() {
    if (!fileOverride().isEmpty()) {
        return std::make_unique<QSettings>(fileOverride(), QSettings::IniFormat);
    }
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("vexlor"), QStringLiteral("vexlor"));
}

} // namespace

void setSettingsFile(const QString &path) {
    fileOverride() = path;
}

QString settingsFilePath() {
    return openSettings()->fileName();
}

QVariant setting(const char *key, const QVariant &fallback) {
    return openSettings()->value(QLatin1String(key), fallback);
}

void storeSetting(const char *key, const QVariant &value) {
    openSettings()->setValue(QLatin1String(key), value);
}

void removeSetting(const char *key) {
    openSettings()->remove(QLatin1String(key));
}

QString lastFolder() {
    return setting(kLastFolderKey).toString();
}

void rememberFolderOf(const QString &path) {
    if (!path.isEmpty()) {
        storeSetting(kLastFolderKey, QFileInfo(path).absolutePath());
    }
}

} // namespace vexlor::forms
