#include "platform/qt/qsettings_user_defaults.h"

#include <QSettings>
#include <QString>
#include <cstdlib>

#include "platform/paths.h"

namespace tavlin {

std::filesystem::path QSettingsUserDefaults::defaultFile(const std::string& name) {
    std::filesystem::path root;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        root = xdg;
    } else {
        root = platform::homeDirectory() / ".config";
    }
    return root / "Tavlin" / (name + ".conf");
}

QSettingsUserDefaults::QSettingsUserDefaults(const std::filesystem::path& file)
    : settings_(std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat)) {}

QSettingsUserDefaults::~QSettingsUserDefaults() {
    std::lock_guard lock(mutex_);
    settings_->sync();
}

std::optional<DefaultsValue> QSettingsUserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const QString name = QString::fromStdString(key);
    if (!settings_->contains(name)) return std::nullopt;
    return decodeDefaultsValue(settings_->value(name).toString().toStdString());
}

void QSettingsUserDefaults::set(const std::string& key, DefaultsValue value) {
    std::lock_guard lock(mutex_);
    settings_->setValue(QString::fromStdString(key), QString::fromStdString(encodeDefaultsValue(value)));
    settings_->sync();
}

void QSettingsUserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    settings_->remove(QString::fromStdString(key));
    settings_->sync();
}

void QSettingsUserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    settings_->sync();
}

}  // namespace tavlin
