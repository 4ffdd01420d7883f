#include "TavlinMac/prelogin/pre_login_install_texts.h"

#include "TavlinMac/transport/device_store/device_store.h"

namespace tavlin {

namespace {

constexpr std::string_view unitEnd = "__TAVLIN_UNIT_EOF__";
constexpr std::string_view hookEnd = "__TAVLIN_HOOK_EOF__";
constexpr std::string_view dropInEnd = "__TAVLIN_DROPIN_EOF__";

bool plainChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
           c == '_' || c == '-' || c == '+' || c == ':' || c == ',' || c == '@';
}

bool plainWord(std::string_view word) {
    if (word.empty()) return false;
    for (char c : word)
        if (!plainChar(c)) return false;
    return true;
}

// A word as systemd reads it in ExecStart: plain as it stands, else double-quoted with its
// backslashes and quotes escaped and "$" and "%" doubled, so nothing is expanded.
std::string unitWord(std::string_view word) {
    if (plainWord(word)) return std::string(word);
    std::string out = "\"";
    for (char c : word) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '$' || c == '%') out += c;
        out += c;
    }
    return out + "\"";
}

// A path as a plain systemd value: only its specifiers need doubling.
std::string unitPath(std::string_view path) {
    std::string out;
    for (char c : path) {
        if (c == '%') out += c;
        out += c;
    }
    return out;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool holdsLine(std::string_view text, std::string_view line) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (text.substr(start, end - start) == line) return true;
        start = end + 1;
    }
    return false;
}

// A text written through a quoted here-document into `staged`, then given its owner and mode.
std::string hereDocument(const std::string& staged, const std::string& text, std::string_view end,
                         const char* mode) {
    return "rm -f \"" + staged + "\"\ncat > \"" + staged + "\" <<'" + std::string(end) + "'\n" + text +
           std::string(end) + "\nchown root:root \"" + staged + "\"\nchmod " + mode + " \"" + staged + "\"\n";
}

}  // namespace

PreLoginInstallPaths PreLoginInstallPaths::system() {
    PreLoginInstallPaths paths;
    paths.unit = "/etc/systemd/system/com.oxenfold.tavlin.mac.prelogin.service";
    paths.agentCopy = "/usr/local/libexec/tavlin/TavlinMac";
    paths.hook = "/usr/local/libexec/tavlin/greeter-hook";
    paths.dropIn = "/etc/lightdm/lightdm.conf.d/50-tavlin-prelogin.conf";
    paths.usersRoot = DeviceStore::sharedUsersURL();
    paths.environmentFile = "/run/tavlin-prelogin/greeter.env";
    paths.lightDMConfig = {"/usr/share/lightdm/lightdm.conf.d", "/usr/local/share/lightdm/lightdm.conf.d",
                           "/etc/xdg/lightdm/lightdm.conf.d", paths.dropIn.parent_path(),
                           "/etc/lightdm/lightdm.conf"};
    paths.displayManagerAlias = "/etc/systemd/system/display-manager.service";
    return paths;
}

std::optional<std::string> displayManagerUnit(const std::filesystem::path& alias) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(alias, error);
    if (error || !std::filesystem::exists(status)) return std::nullopt;
    if (!std::filesystem::is_symlink(status)) return alias.filename().string();
    auto target = std::filesystem::read_symlink(alias, error);
    if (error) return std::nullopt;
    if (!target.has_filename()) target = target.parent_path();
    return target.filename().string();
}

std::string shellWord(std::string_view word) {
    if (plainWord(word)) return std::string(word);
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string preLoginUnitText(const PreLoginInstallPaths& paths) {
    return "[Unit]\n"
           "Description=Tavlin login-window agent\n"
           "X-Label=" +
           std::string(preLoginAgentLabel) +
           "\n"
           "\n"
           "[Service]\n"
           "Type=simple\n"
           "ExecStart=" +
           unitWord(paths.agentCopy.string()) + " " + std::string(preLoginAgentFlag) +
           "\n"
           "EnvironmentFile=" +
           unitPath(paths.environmentFile.string()) +
           "\n"
           "Restart=on-failure\n"
           "RestartSec=3\n"
           "NoNewPrivileges=yes\n"
           "CapabilityBoundingSet=CAP_DAC_READ_SEARCH\n"
           "ProtectSystem=strict\n"
           // "-": a folder a half-done removal took away must not fail every start.
           "ReadWritePaths=-" +
           unitPath(paths.sharedRoot().string()) +
           "\n"
           "ProtectHome=read-only\n"
           "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n";
}

std::string greeterHookText(const PreLoginInstallPaths& paths) {
    return "#!/bin/sh\n"
           "# LightDM runs this as root around its greeter: \"start\" hands the greeter's display to the\n"
           "# login-window agent and restarts it, \"stop\" ends the agent when a user's session begins.\n"
           "# It always exits 0, so nothing here keeps a greeter or a session from starting.\n"
           "unit=" +
           shellWord(paths.unitName()) +
           "\n"
           "env_file=" +
           shellWord(paths.environmentFile.string()) +
           "\n"
           "case \"${1:-}\" in\n"
           "start)\n"
           "    (\n"
           "        set -eu\n"
           "        umask 077\n"
           "        display=${DISPLAY:-}\n"
           "        authority=${XAUTHORITY:-}\n"
           "        # Values the environment file could not carry as they stand are not handed on.\n"
           "        case \"$display$authority\" in\n"
           "            *\"\n"
           "\"* | *\\\"* | *\\'* | *\\\\*) exit 1 ;;\n"
           "        esac\n"
           "        mkdir -p \"${env_file%/*}\"\n"
           "        staged=\"$env_file.tmp.$$\"\n"
           "        rm -f \"$staged\"\n"
           "        printf 'DISPLAY=%s\\nXAUTHORITY=%s\\n' \"$display\" \"$authority\" > \"$staged\"\n"
           "        chmod 600 \"$staged\"\n"
           "        mv -f \"$staged\" \"$env_file\"\n"
           "    ) || true\n"
           "    systemctl restart \"$unit\" || true\n"
           "    ;;\n"
           "stop)\n"
           "    systemctl stop \"$unit\" || true\n"
           "    ;;\n"
           "esac\n"
           "exit 0\n";
}

std::string greeterDropInText(const PreLoginInstallPaths& paths) {
    const std::string hook = shellWord(paths.hook.string());
    return "# Tavlin: the login-window agent follows the greeter's display.\n"
           "[Seat:*]\n"
           "greeter-setup-script=" +
           hook +
           " start\n"
           "session-setup-script=" +
           hook + " stop\n";
}

std::optional<std::string> preLoginInstallScript(const PreLoginInstallPaths& paths) {
    const std::string unit = preLoginUnitText(paths);
    const std::string hook = greeterHookText(paths);
    const std::string dropIn = greeterDropInText(paths);
    for (const auto& [text, end] : {std::pair{&unit, unitEnd}, {&hook, hookEnd}, {&dropIn, dropInEnd}}) {
        if (holdsLine(*text, end) || text->empty() || text->back() != '\n') return std::nullopt;
    }
    return "set -eu\n"
           "umask 022\n"
           "shared_root=$1\n"
           "users=$2\n"
           "uid=$3\n"
           "unit=$4\n"
           "source=$5\n"
           "digest=$6\n"
           "copy=$7\n"
           "hook=$8\n"
           "drop_in=$9\n"
           "shift 9\n"
           "# LightDM keeps one setup script per seat: ours would silently replace a site's own, or be\n"
           "# replaced by it. Refuse rather than guess how to chain it.\n"
           "site_script() {\n"
           "    for file in \"$@\"; do\n"
           "        [ -f \"$file\" ] && [ \"$file\" != \"$drop_in\" ] || continue\n"
           "        if grep -Eq '^[[:space:]]*(greeter|session)-setup-script[[:space:]]*=[[:space:]]*[^[:space:]]' "
           "\"$file\"; then\n"
           "            echo \"" +
           std::string(siteSetupScriptNotice) +
           "$file\" >&2\n"
           "            exit " +
           std::to_string(siteSetupScriptStatus) +
           "\n"
           "        fi\n"
           "    done\n"
           "}\n"
           "for place in \"$@\"; do\n"
           "    if [ -d \"$place\" ]; then site_script \"$place\"/*.conf; else site_script \"$place\"; fi\n"
           "done\n"
           "staged_copy=\"$copy.tmp.$$\"\n"
           "staged_unit=\"$unit.tmp.$$\"\n"
           "staged_hook=\"$hook.tmp.$$\"\n"
           "staged_drop_in=\"$drop_in.tmp.$$\"\n"
           "trap 'rm -f \"$staged_copy\" \"$staged_unit\" \"$staged_hook\" \"$staged_drop_in\"' EXIT\n"
           "mkdir -p \"$users\"\n"
           "chown root:root \"$shared_root\" \"$users\"\n"
           "chmod 755 \"$shared_root\" \"$users\"\n"
           "mkdir -p \"$users/$uid\"\n"
           "chown \"$uid:root\" \"$users/$uid\"\n"
           "chmod 700 \"$users/$uid\"\n"
           "mkdir -p \"${copy%/*}\" \"${hook%/*}\" \"${unit%/*}\" \"${drop_in%/*}\"\n"
           "chown root:root \"${copy%/*}\" \"${hook%/*}\"\n"
           "chmod 755 \"${copy%/*}\" \"${hook%/*}\"\n"
           "rm -f \"$staged_copy\"\n"
           "cp \"$source\" \"$staged_copy\"\n"
           "# What lands is what was checked: the staged copy, never the source again.\n"
           "actual=$(sha256sum < \"$staged_copy\")\n"
           "actual=${actual%% *}\n"
           "if [ \"$actual\" != \"$digest\" ]; then\n"
           "    echo \"the program changed after it was checked\" >&2\n"
           "    exit 3\n"
           "fi\n"
           "chown root:root \"$staged_copy\"\n"
           "chmod 755 \"$staged_copy\"\n" +
           hereDocument("$staged_unit", unit, unitEnd, "644") +
           hereDocument("$staged_hook", hook, hookEnd, "755") +
           hereDocument("$staged_drop_in", dropIn, dropInEnd, "644") +
           "mv -f \"$staged_copy\" \"$copy\"\n"
           "mv -f \"$staged_hook\" \"$hook\"\n"
           "mv -f \"$staged_unit\" \"$unit\"\n"
           "mv -f \"$staged_drop_in\" \"$drop_in\"\n"
           "systemctl daemon-reload";
}

std::vector<std::string> preLoginInstallArguments(const PreLoginInstallPaths& paths, uint32_t uid,
                                                  const std::filesystem::path& source,
                                                  const std::string& sha256Hex) {
    std::vector<std::string> arguments{paths.sharedRoot().string(), paths.usersRoot.string(), std::to_string(uid),
                                       paths.unit.string(),         source.string(),          sha256Hex,
                                       paths.agentCopy.string(),    paths.hook.string(),      paths.dropIn.string()};
    for (const auto& place : paths.lightDMConfig) arguments.push_back(place.string());
    return arguments;
}

std::string preLoginRemoveScript() {
    return "set -eu\n"
           "unit=$1\n"
           "users=$2\n"
           "uid=$3\n"
           "shared_root=$4\n"
           "copy=$5\n"
           "hook=$6\n"
           "drop_in=$7\n"
           "env_file=$8\n"
           "rm -rf \"$users/$uid\"\n"
           "# A folder keeps the agent only while it holds a mirror the agent reads: named by a user id,\n"
           "# that user's, with a regular devices.json of that user's. An install cut short leaves an\n"
           "# empty folder, which keeps it for nobody.\n"
           "mirrored() {\n"
           "    name=${1##*/}\n"
           "    case \"$name\" in '' | *[!0-9]*) return 1 ;; esac\n"
           "    [ -d \"$1\" ] && [ ! -L \"$1\" ] || return 1\n"
           "    [ -f \"$1/devices.json\" ] && [ ! -L \"$1/devices.json\" ] || return 1\n"
           "    [ \"$(stat -c %u -- \"$1\")\" -eq \"$name\" ] 2>/dev/null &&\n"
           "        [ \"$(stat -c %u -- \"$1/devices.json\")\" -eq \"$name\" ] 2>/dev/null\n"
           "}\n"
           "kept=no\n"
           "if [ -d \"$users\" ]; then\n"
           "    for folder in \"$users\"/*; do\n"
           "        if mirrored \"$folder\"; then\n"
           "            kept=yes\n"
           "            break\n"
           "        fi\n"
           "    done\n"
           "fi\n"
           "if [ \"$kept\" = no ]; then\n"
           "    systemctl stop \"${unit##*/}\" || true\n"
           "    rm -rf \"$users\"\n"
           "    rm -f \"$unit\" \"$drop_in\" \"$hook\" \"$copy\" \"$env_file\"\n"
           "    rmdir \"${env_file%/*}\" \"${copy%/*}\" \"${hook%/*}\" 2>/dev/null || true\n"
           "    # It stays while it holds the agent's sequence floors or anything else.\n"
           "    rmdir \"$shared_root\" 2>/dev/null || true\n"
           "    systemctl daemon-reload\n"
           "fi";
}

std::vector<std::string> preLoginRemoveArguments(const PreLoginInstallPaths& paths, uint32_t uid) {
    return {paths.unit.string(),      paths.usersRoot.string(), std::to_string(uid),
            paths.sharedRoot().string(), paths.agentCopy.string(), paths.hook.string(),
            paths.dropIn.string(),    paths.environmentFile.string()};
}

std::optional<std::string> unitSetting(std::string_view text, std::string_view section, std::string_view key) {
    std::optional<std::string> found;
    std::string_view current;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.back() == '\\') return std::nullopt;
        if (line.front() == '[') {
            if (line.back() != ']') return std::nullopt;
            current = line.substr(1, line.size() - 2);
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        if (current != section || trimmed(line.substr(0, equals)) != key) continue;
        if (found) return std::nullopt;
        found = std::string(trimmed(line.substr(equals + 1)));
    }
    return found;
}

std::optional<std::vector<std::string>> execStartWords(std::string_view value) {
    std::vector<std::string> words;
    size_t i = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < value.size()) {
        if (blank(value[i])) {
            ++i;
            continue;
        }
        std::string word;
        const char quote = value[i] == '"' || value[i] == '\'' ? value[i] : '\0';
        if (quote) ++i;
        bool closed = !quote;
        while (i < value.size()) {
            const char c = value[i];
            if (quote && c == quote) {
                closed = true;
                ++i;
                break;
            }
            if (!quote && blank(c)) break;
            if (c == '\\') {
                // Inside quotes only the quote and the backslash are taken as escaped here.
                if (!quote || i + 1 >= value.size() || (value[i + 1] != '\\' && value[i + 1] != quote))
                    return std::nullopt;
                word += value[i + 1];
                i += 2;
                continue;
            }
            if (c == '$' || c == '%') {
                if (i + 1 >= value.size() || value[i + 1] != c) return std::nullopt;
                word += c;
                i += 2;
                continue;
            }
            if (!quote && (c == '"' || c == '\'' || c == ';')) return std::nullopt;
            word += c;
            ++i;
        }
        if (!closed) return std::nullopt;
        // A quoted word must end where a blank or the value ends.
        if (quote && i < value.size() && !blank(value[i])) return std::nullopt;
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace tavlin
