// Passwords and the key material made from them: kept only in buffers that are overwritten
// with zeros before they are given back, so no copy lingers in freed memory.
#pragma once

#include <cstddef>
#include <string_view>

namespace dp {

// Overwrites `size` bytes at `p` with zeros in a way the compiler may not drop.
void wipeSecret(void* p, std::size_t size);

// A zero-terminated copy of a secret text on the heap, wiped when replaced or destroyed.
class SecretText {
  public:
    SecretText() = default;
    explicit SecretText(std::string_view text) { assign(text); }
    ~SecretText() { clear(); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    void assign(std::string_view text);
    void clear();
    bool empty() const { return size_ == 0; }
    bool has() const { return text_ != nullptr; }
    const char* c_str() const { return text_ ? text_ : ""; }
    std::string_view view() const { return {c_str(), size_}; }
    bool equals(const char* other) const;

  private:
    char* text_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace dp
