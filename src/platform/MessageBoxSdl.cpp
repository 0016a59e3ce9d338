#include "platform/MessageBox.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace dp {

// Shows a modal SDL box with no parent window; answers Yes (or Ok) when no box can be shown.
MessageAnswer showSystemBox(std::string_view caption, std::string_view text, MessageIcon icon,
                            MessageButtons buttons) {
    const bool question = buttons == MessageButtons::YesNo;
    const std::string captionText(caption);
    const std::string bodyText(text);
    Uint32 flags = 0;
    if (icon == MessageIcon::Warning) flags = SDL_MESSAGEBOX_WARNING;
    if (icon == MessageIcon::Error) flags = SDL_MESSAGEBOX_ERROR;
    if (icon == MessageIcon::Information) flags = SDL_MESSAGEBOX_INFORMATION;

    std::vector<SDL_MessageBoxButtonData> choices;
    if (question) {
        choices.push_back({SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"});
        choices.push_back({SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"});
    } else {
        choices.push_back(
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1,
             "OK"});
    }
    const SDL_MessageBoxData data{
        flags,          nullptr, captionText.c_str(), bodyText.c_str(), int(choices.size()),
        choices.data(), nullptr};
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        // No dialog could be shown: never block, go on as the non-interactive mode does.
        return question ? MessageAnswer::Yes : MessageAnswer::Ok;
    }
    if (!question) return MessageAnswer::Ok;
    return pressed == 1 ? MessageAnswer::Yes : MessageAnswer::No;
}

} // namespace dp
