#pragma once

#include <QLocale>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "TavlinMac/shell/app_language.h"
#include "TavlinMac/shell/published.h"

namespace tavlin {

class UserDefaults;
struct TLTrackConfig;

// One argument of a format text: a text taken as it stands, or a number written in the store's
// locale as plain digits (no grouping).
class FormatArgument {
  public:
    FormatArgument(std::string text) : value_(std::move(text)) {}
    FormatArgument(const char* text) : value_(std::string(text ? text : "")) {}
    FormatArgument(std::string_view text) : value_(std::string(text)) {}
    template <class N>
        requires(std::is_integral_v<N> && !std::is_same_v<N, bool> && !std::is_same_v<N, char>)
    FormatArgument(N number) {
        if constexpr (std::is_signed_v<N>)
            value_ = static_cast<int64_t>(number);
        else
            value_ = static_cast<uint64_t>(number);
    }

    std::string written(const QLocale& locale) const;

  private:
    std::variant<std::string, int64_t, uint64_t> value_;
};

// The texts of the user interface by key, in the chosen language, with English as the fallback and
// the key itself last. The choice is kept under "TLPreferredLanguage" in the program's settings;
// `system` follows the first preferred language of the session (Chinese of any script or region
// gives Simplified Chinese, anything else English). Main thread.
class LocalizationStore {
  public:
    static constexpr const char* defaultsKey = "TLPreferredLanguage";
    using PreferredLanguages = std::function<std::vector<std::string>()>;

    static LocalizationStore& shared();

    // A store on its own: the choice read from `defaults` (none: nothing is read or written), the
    // session's languages from `preferred` (none: the system's ui languages).
    explicit LocalizationStore(std::shared_ptr<UserDefaults> defaults = nullptr, PreferredLanguages preferred = {});

    // Gives the store the program's settings and reads the stored choice from them, as at creation
    // (without writing). The program calls this before it applies a launch override.
    void useDefaults(std::shared_ptr<UserDefaults> defaults);
    void setPreferredLanguages(PreferredLanguages preferred);

    AppLanguage language() const { return language_(); }
    // Always takes effect, also for the current value: the table is chosen again, observers are
    // told, and the choice is stored unless a temporary override is being applied.
    void setLanguage(AppLanguage language);
    // Observed by every view, which re-renders in the new language.
    const Published<AppLanguage>& languagePublished() const { return language_; }
    // Changes the language without storing it; the stored choice stays untouched.
    void applyTemporaryOverride(AppLanguage language);

    // "en" or "zh-Hans", resolved now.
    std::string_view resolvedCode() const;
    AppLanguage resolvedLanguage() const;
    // en_US or zh_Hans_CN, resolved now.
    QLocale locale() const;

    std::string localized(std::string_view key) const;
    // The key's text with "%1" … "%9" filled in one pass: text put in is never scanned again, a
    // placeholder without an argument stays as it is, and numbers are written in `locale()`.
    std::string format(std::string_view key, const std::vector<FormatArgument>& arguments) const;
    // `format` on the shared store.
    static std::string staticFormat(std::string_view key, const std::vector<FormatArgument>& arguments);

    // Fills "%N" placeholders of `text` in one pass (see `format`).
    static std::string fill(std::string_view text, const std::vector<FormatArgument>& arguments,
                            const QLocale& locale);

    // On the development track the release product's names in `text` become the track's, unless the
    // text already says "Dev"; on the release track the text stays.
    static std::string rewriteForTrack(std::string text, const TLTrackConfig& track);

    using Table = std::unordered_map<std::string, std::string>;
    // The compiled-in table of "en" or "zh-Hans".
    static const Table& table(std::string_view code);

  private:
    std::string_view resolvedCodeFor(AppLanguage language) const;
    void readStoredChoice();

    std::weak_ptr<UserDefaults> defaults_;
    PreferredLanguages preferred_;
    bool isTemporaryOverride_ = false;
    Published<AppLanguage> language_{AppLanguage::system};
    const Table* resolvedTable_ = nullptr;
};

}  // namespace tavlin
