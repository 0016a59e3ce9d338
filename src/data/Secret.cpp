/*
 * Holds a secret in one heap buffer that is wiped before it is freed, both on replacement and on
 * clearing.
 */
#include "data/Secret.h"

#include <string.h>

#include <cstring>

namespace dp {

void wipeSecret(void* p, std::size_t size) {
    if (p && size > 0) explicit_bzero(p, size);
}

void SecretText::assign(std::string_view text) {
    // The old buffer goes first, so `text` must not point into it.
    clear();
    text_ = new char[text.size() + 1];
    std::memcpy(text_, text.data(), text.size());
    text_[text.size()] = '\0';
    size_ = text.size();
}

void SecretText::clear() {
    if (!text_) return;
    // The terminator is wiped too.
    wipeSecret(text_, size_ + 1);
    delete[] text_;
    text_ = nullptr;
    size_ = 0;
}

bool SecretText::equals(const char* other) const {
    return text_ && other && std::strcmp(text_, other) == 0;
}

} // namespace dp
