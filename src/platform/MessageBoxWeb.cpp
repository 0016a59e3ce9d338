// The page's message box: the desktop's caption and text go to Module.dpShowMessage, which the
// page defines (web/demoplayer.html). The page cannot hold the program while it waits for an
// answer, so a question is shown and answered Yes, as where no box can be shown.
#include "platform/MessageBox.h"

#include <emscripten.h>

#include <string>

namespace dp {

namespace {

// clang-format off
EM_JS(void, dp_page_message, (const char* caption, const char* text, const char* icon), {
    const c = UTF8ToString(caption);
    const t = UTF8ToString(text);
    if (typeof Module.dpShowMessage === 'function') Module.dpShowMessage(c, t, UTF8ToString(icon));
    else console.error(c + ': ' + t);
});
// clang-format on

const char* iconName(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Warning:
        return "warning";
    case MessageIcon::Error:
        return "error";
    case MessageIcon::Information:
        return "information";
    case MessageIcon::None:
        break;
    }
    return "";
}

} // namespace

MessageAnswer showSystemBox(std::string_view caption, std::string_view text, MessageIcon icon,
                            MessageButtons buttons) {
    const std::string captionText(caption);
    const std::string bodyText(text);
    dp_page_message(captionText.c_str(), bodyText.c_str(), iconName(icon));
    return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

} // namespace dp
