#include "TavlinMac/probes/app_menu_classifier.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "TavlinMac/injection/app_compatibility_engine.h"
#include "base/strings.h"
#include "kit/text_diff_unicode.h"

namespace tavlin {

namespace {

// Key names of the shortcut grammar, aliases included.
// clang-format off
constexpr std::string_view shortcutKeyNames[] = {
    "enter", "return", "tab", "space", "backspace", "delete", "esc", "escape", "cmd", "command", "win",
    "super", "shift", "caps", "capslock", "alt", "option", "opt", "ctrl", "control", "f1", "f2", "f3",
    "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12", "home", "end", "pageup", "pagedown",
    "forwarddelete", "help", "left", "right", "down", "up", "fn", "del", "plus"};
// clang-format on

bool isUSLayoutKeyToken(const std::string& raw) {
    const std::string token = AppCompatibilityEngine::normalized(raw);
    if (token.empty()) return false;
    if (std::ranges::find(shortcutKeyNames, token) != std::end(shortcutKeyNames)) return true;
    if (token.size() != 1) return false;
    // The US layout types every printable ASCII character, backspace, delete and escape (space, tab
    // and line breaks cannot survive the trim).
    const auto c = static_cast<unsigned char>(token.front());
    return (c >= 0x21 && c <= 0x7E) || c == 0x08 || c == 0x7F || c == 0x1B;
}

}  // namespace

MenuKeyLookup MenuKeyLookup::usLayout() {
    return MenuKeyLookup{&isUSLayoutKeyToken, [] { return true; }};
}

std::string normalizedMenuTitle(std::string_view title) {
    return lowercased(AppCompatibilityEngine::normalized(canonicalComposition(title)));
}

TopMenuKind classifyTopMenu(std::string_view title) {
    const std::string t = normalizedMenuTitle(title);
    if (t.empty()) return TopMenuKind::other;
    if (isOneOf(t,
                {"window",   "窗口",        "視窗",       "ウィンドウ", "윈도우",   "fenster",      "fenêtre",
                 "ventana",  "finestra",    "janela",     "format",     "格式",     "フォーマット", "서식",
                 "포맷",     "formatieren", "formato",    "formatar",   "edit",     "编辑",         "編輯",
                 "編集",     "편집",        "bearbeiten", "édition",    "edición",  "file",         "文件",
                 "檔案",     "ファイル",    "파일",       "ablage",     "datei",    "fichier",      "archivo",
                 "archivio", "arquivo",     "help",       "帮助",       "輔助說明", "ヘルプ",       "도움말",
                 "hilfe",    "aide",        "ayuda",      "aiuto",      "ajuda"}))
        return TopMenuKind::skip;
    if (containsAny(t, {"slide show", "slideshow", "幻灯片放映", "幻燈片放映", "放映", "スライドショー",
                        "슬라이드 쇼", "bildschirmpräsentation", "diaporama", "presentación", "presentazione",
                        "apresentação"}))
        return TopMenuKind::slideShow;
    if (isOneOf(
            t, {"view",     "显示",        "查看",     "视图",         "顯示",      "檢視",          "表示",
                "보기",     "darstellung", "ansicht",  "présentation", "affichage", "visualización", "ver",
                "vista",    "visualizar",  "canvas",   "画布",         "畫布",      "キャンバス",    "캔버스",
                "leinwand", "canevas",     "lienzo",   "tela",         "editor",    "编辑器",        "編輯器",
                "エディタ", "편집기",      "image",    "图像",         "影像",      "イメージ",      "이미지",
                "bild",     "imagen",      "immagine", "imagem"}))
        return TopMenuKind::zoom;
    if (isOneOf(
            t, {"go",         "history", "navigate",   "controls",     "store",     "前往",       "历史",
                "历史记录",   "导航",    "控制",       "商店",         "歷史",      "歷史記錄",   "移動",
                "導覽",       "履歴",    "ナビゲート", "コントロール", "ストア",    "이동",       "방문 기록",
                "탐색",       "제어",    "스토어",     "verlauf",      "gehe zu",   "navigieren", "steuerung",
                "historique", "aller",   "navigation", "contrôles",    "historial", "ir",         "navegar",
                "controles",  "tienda",  "cronologia", "vai",          "controlli", "histórico",  "navegação",
                "loja"}))
        return TopMenuKind::navigation;
    return TopMenuKind::other;
}

MenuItemMatch classifyZoomItem(std::string_view title) {
    const std::string t = normalizedMenuTitle(title);
    if (t.empty()) return {};
    if (containsAny(t, {"actual", "实际",      "實際",  "reset",  "重置",    "fit",   "适合",
                        "適合",   "selection", "所选",  "所選",   "zoom...", "zoom…", "缩放...",
                        "缩放…",  "縮放...",   "縮放…", "indent", "缩进",    "縮排"}))
        return {};
    if (isOneOf(t, {"zoom in", "放大", "放大视图", "放大顯示", "擴大", "拡大", "ズームイン", "확대",
                    "vergrößern", "einzoomen", "agrandir", "zoom avant", "acercar", "ampliar", "ingrandisci",
                    "zoom avanti", "mais zoom"}))
        return {MenuItemDirection::zoomIn, 100};
    if (isOneOf(t, {"zoom out", "缩小", "缩小视图", "縮小", "縮小顯示", "ズームアウト", "축소", "verkleinern",
                    "auszoomen", "réduire", "zoom arrière", "alejar", "reducir", "riduci", "zoom indietro",
                    "reduzir", "menos zoom"}))
        return {MenuItemDirection::zoomOut, 100};
    if (containsAny(t, {"bigger", "make text bigger", "zoom in", "放大文本", "增大字体", "增大字号",
                        "放大文字", "加大字體", "ズームイン", "大きく", "크게", "vergrößern", "zoom avant",
                        "acercar", "ingrandisci", "mais zoom"}))
        return {MenuItemDirection::zoomIn, 80};
    if (containsAny(t, {"smaller", "make text smaller", "zoom out", "缩小文本", "减小字体", "减小字号",
                        "縮小文字", "縮小字體", "ズームアウト", "小さく", "작게", "verkleinern",
                        "zoom arrière", "alejar", "riduci", "menos zoom"}))
        return {MenuItemDirection::zoomOut, 80};
    return {};
}

MenuItemMatch classifyNavItem(std::string_view title) {
    const std::string t = normalizedMenuTitle(title);
    if (t.empty()) return {};
    if (containsAny(
            t, {"indent", "缩进",     "縮排",     "fast forward",    "快进",          "快轉", "background",
                "backup", "feedback", "playback", "forward message", "forward email", "转发", "轉寄",
                "tab",    "标签",     "標籤",     "track",           "song",          "音轨"}))
        return {};
    if (isOneOf(t, {"back", "go back", "navigate back", "返回", "后退", "後退", "向后", "向後", "戻る",
                    "뒤로", "zurück", "gehe zurück", "précédent", "reculer", "atrás", "retroceder",
                    "indietro", "voltar"}))
        return {MenuItemDirection::back, 100};
    if (isOneOf(t, {"forward", "go forward", "navigate forward", "前进", "前進", "向前", "進む", "앞으로",
                    "vorwärts", "gehe vorwärts", "suivant", "avancer", "adelante", "avanzar", "avanti",
                    "avançar"}))
        return {MenuItemDirection::forward, 100};
    if (isOneOf(t, {"previous page", "上一页", "上一頁", "前のページ", "이전 페이지", "page précédente",
                    "página anterior", "pagina precedente"}))
        return {MenuItemDirection::back, 80};
    if (isOneOf(t, {"next page", "下一页", "下一頁", "次のページ", "다음 페이지", "page suivante",
                    "página siguiente", "pagina successiva"}))
        return {MenuItemDirection::forward, 80};
    return {};
}

std::optional<std::string_view> menuKeyName(uint16_t virtualKey) {
    static constexpr std::array<std::pair<uint16_t, std::string_view>, 40> names = {{
        {123, "left"},     {124, "right"}, {125, "down"},     {126, "up"},    {116, "pageup"},
        {121, "pagedown"}, {115, "home"},  {119, "end"},      {36, "return"}, {76, "return"},
        {48, "tab"},       {49, "space"},  {51, "backspace"}, {53, "esc"},    {117, "forwarddelete"},
        {122, "f1"},       {120, "f2"},    {99, "f3"},        {118, "f4"},    {96, "f5"},
        {97, "f6"},        {98, "f7"},     {100, "f8"},       {101, "f9"},    {109, "f10"},
        {103, "f11"},      {111, "f12"},   {24, "="},         {27, "-"},      {33, "["},
        {30, "]"},         {43, ","},      {47, "."},         {44, "/"},      {42, "\\"},
        {41, ";"},         {39, "'"},      {50, "`"},         {69, "="},      {78, "-"},
    }};
    const auto it = std::ranges::find(names, virtualKey, &std::pair<uint16_t, std::string_view>::first);
    if (it == names.end()) return std::nullopt;
    return it->second;
}

std::optional<MenuShortcut> shortcutSpec(std::optional<int64_t> virtualKey,
                                         const std::optional<std::string>& character, uint8_t modifiers,
                                         const MenuKeyLookup& keys) {
    std::vector<std::string_view> words;
    if (modifiers & 4) words.emplace_back("ctrl");
    if (modifiers & 2) words.emplace_back("alt");
    if (modifiers & 1) words.emplace_back("shift");
    if (!(modifiers & 8)) words.emplace_back("cmd");

    std::string key;
    if (virtualKey && *virtualKey > 0 && *virtualKey <= 0xFFFF) {
        if (const auto name = menuKeyName(static_cast<uint16_t>(*virtualKey))) key = *name;
    }
    if (key.empty()) {
        if (!character || character->empty()) return std::nullopt;
        const std::string& c = *character;
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> unshiftedKeys = {
            {{">", "."}, {"<", ","}, {"_", "-"}}};
        const auto shifted =
            std::ranges::find(unshiftedKeys, c, &std::pair<std::string_view, std::string_view>::first);
        if (c == "+") {
            const bool needsShift = !keys.plusNeedsShift || keys.plusNeedsShift();
            key = std::string(needsShift ? "=" : "+");
        } else if (shifted != unshiftedKeys.end()) {
            key = shifted->second;
            if (std::ranges::find(words, "shift") == words.end()) words.emplace_back("shift");
        } else {
            key = lowercased(c);
        }
    }
    const bool known = keys.isKeyToken ? keys.isKeyToken(key) : isUSLayoutKeyToken(key);
    if (!known) return std::nullopt;

    MenuShortcut shortcut;
    for (std::string_view word : words) {
        shortcut.spec.append(word);
        shortcut.spec.push_back('+');
    }
    shortcut.spec.append(key);
    shortcut.usesOption = (modifiers & 2) != 0;
    return shortcut;
}

}  // namespace tavlin
