#include "TavlinMac/ui/strings/localization_store.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "kit/track_config.h"
#include "platform/user_defaults.h"

// The string tables live in this library's resources, which a static link does not register by itself.
static void registerStringTables() {
    Q_INIT_RESOURCE(strings);
}

namespace tavlin {

namespace {

LocalizationStore::Table loadTable(const char* code) {
    registerStringTables();
    LocalizationStore::Table table;
    QFile file(QStringLiteral(":/strings/%1.json").arg(QLatin1String(code)));
    if (!file.open(QIODevice::ReadOnly)) return table;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString()) table.emplace(it.key().toStdString(), it.value().toString().toStdString());
    return table;
}

std::vector<std::string> systemLanguages() {
    std::vector<std::string> out;
    for (const QString& language : QLocale::system().uiLanguages()) out.push_back(language.toStdString());
    return out;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty() || from == to) return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string FormatArgument::written(const QLocale& locale) const {
    if (const auto* text = std::get_if<std::string>(&value_)) return *text;
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    if (const auto* number = std::get_if<int64_t>(&value_)) return plain.toString(qlonglong(*number)).toStdString();
    return plain.toString(qulonglong(std::get<uint64_t>(value_))).toStdString();
}

const LocalizationStore::Table& LocalizationStore::table(std::string_view code) {
    static const Table english = loadTable("en");
    static const Table chinese = loadTable("zh-Hans");
    return code == "zh-Hans" ? chinese : english;
}

LocalizationStore& LocalizationStore::shared() {
    static LocalizationStore* store = new LocalizationStore();
    return *store;
}

LocalizationStore::LocalizationStore(std::shared_ptr<UserDefaults> defaults, PreferredLanguages preferred)
    : defaults_(defaults), preferred_(std::move(preferred)) {
    readStoredChoice();
}

void LocalizationStore::useDefaults(std::shared_ptr<UserDefaults> defaults) {
    defaults_ = defaults;
    readStoredChoice();
}

void LocalizationStore::setPreferredLanguages(PreferredLanguages preferred) {
    preferred_ = std::move(preferred);
    resolvedTable_ = &table(resolvedCode());
}

void LocalizationStore::readStoredChoice() {
    AppLanguage choice = AppLanguage::system;
    if (auto defaults = defaults_.lock())
        if (auto raw = defaults->string(defaultsKey))
            if (auto stored = appLanguageFromRaw(*raw)) choice = *stored;
    // The reading is no choice of the user's, so it is not written back.
    isTemporaryOverride_ = true;
    setLanguage(choice);
    isTemporaryOverride_ = false;
}

void LocalizationStore::setLanguage(AppLanguage language) {
    // The table is chosen before observers hear of the change, so they re-render in the new language.
    resolvedTable_ = &table(resolvedCodeFor(language));
    language_.set(language);
    if (!isTemporaryOverride_)
        if (auto defaults = defaults_.lock()) defaults->setString(defaultsKey, std::string(rawValue(language)));
}

void LocalizationStore::applyTemporaryOverride(AppLanguage language) {
    isTemporaryOverride_ = true;
    setLanguage(language);
    isTemporaryOverride_ = false;
}

std::string_view LocalizationStore::resolvedCode() const {
    return resolvedCodeFor(language_());
}

std::string_view LocalizationStore::resolvedCodeFor(AppLanguage language) const {
    if (language != AppLanguage::system) return rawValue(language);
    const auto languages = preferred_ ? preferred_() : systemLanguages();
    if (!languages.empty() && languages.front().rfind("zh", 0) == 0) return "zh-Hans";
    return "en";
}

AppLanguage LocalizationStore::resolvedLanguage() const {
    return resolvedCode() == "zh-Hans" ? AppLanguage::zhHans : AppLanguage::en;
}

QLocale LocalizationStore::locale() const {
    return resolvedCode() == "zh-Hans" ? QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China)
                                       : QLocale(QLocale::English, QLocale::UnitedStates);
}

std::string LocalizationStore::localized(std::string_view key) const {
    if (key == "app.name") {
        const auto track = TLTrackConfig::current();
        return resolvedCode() == "zh-Hans" ? track.displayNameZh : track.displayNameEn;
    }
    const std::string name(key);
    const Table& chosen = resolvedTable_ ? *resolvedTable_ : table(resolvedCode());
    auto it = chosen.find(name);
    if (it == chosen.end()) {
        const Table& english = table("en");
        it = english.find(name);
        if (it == english.end()) return name;
    }
    return rewriteForTrack(it->second, TLTrackConfig::current());
}

std::string LocalizationStore::rewriteForTrack(std::string text, const TLTrackConfig& track) {
    if (!track.isDev() || text.find("Dev") != std::string::npos) return text;
    const auto& release = TLTrackConfig::release();
    replaceAll(text, release.displayNameZh, track.displayNameZh);
    replaceAll(text, release.displayNameEn, track.displayNameEn);
    return text;
}

std::string LocalizationStore::fill(std::string_view text, const std::vector<FormatArgument>& arguments,
                                    const QLocale& locale) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // One digit: "%1" … "%9"; a digit after it is text.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const size_t index = size_t(text[i + 1] - '0');
            if (index <= arguments.size()) {
                out += arguments[index - 1].written(locale);
                i += 2;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

std::string LocalizationStore::format(std::string_view key, const std::vector<FormatArgument>& arguments) const {
    return fill(localized(key), arguments, locale());
}

std::string LocalizationStore::staticFormat(std::string_view key, const std::vector<FormatArgument>& arguments) {
    return shared().format(key, arguments);
}

}  // namespace tavlin
