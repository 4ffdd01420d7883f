#include "platform/posix/desktop_exec.h"

namespace tavlin {

std::optional<std::vector<std::string>> splitDesktopExec(std::string_view exec) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;  // an argument has begun, even if it is still empty ("")
    bool onlyFieldCodes = true;
    const auto finish = [&] {
        // An argument made only of field codes stands for files we never pass: it goes entirely.
        if (inArgument && !(onlyFieldCodes && current.empty())) arguments.push_back(std::move(current));
        current.clear();
        inArgument = false;
        onlyFieldCodes = true;
    };
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            finish();
            continue;
        }
        inArgument = true;
        if (c == '"') {
            onlyFieldCodes = false;
            for (++i;; ++i) {
                if (i >= exec.size()) return std::nullopt;  // unterminated quote
                const char q = exec[i];
                if (q == '"') break;
                if (q == '\\' && i + 1 < exec.size()) {
                    const char next = exec[i + 1];
                    if (next == '"' || next == '`' || next == '$' || next == '\\') {
                        current += next;
                        ++i;
                        continue;
                    }
                }
                current += q;
            }
            continue;
        }
        if (c == '%') {
            if (i + 1 >= exec.size()) return std::nullopt;  // a lone '%' ends the value
            const char code = exec[++i];
            if (code == '%') {
                current += '%';
                onlyFieldCodes = false;
            }
            // Every other code (%f %F %u %U %i %c %k and the deprecated ones) expands to nothing here.
            continue;
        }
        current += c;
        onlyFieldCodes = false;
    }
    finish();
    if (arguments.empty() || arguments.front().empty()) return std::nullopt;
    return arguments;
}

}  // namespace tavlin
