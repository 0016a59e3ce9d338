// Append-only singly linked list of references, in order of adding. It does not own what it
// refers to; nodes live as long as the list.
#pragma once

#include <cstdint>

namespace dp {

template <typename T> class PtrList {
  public:
    struct Node {
        T* item;
        Node* next;
    };

    PtrList() = default;
    PtrList(const PtrList&) = delete;
    PtrList& operator=(const PtrList&) = delete;
    ~PtrList() { clear(); }

    // Frees every node; the list is empty again.
    void clear() {
        for (Node* n = head; n;) {
            Node* next = n->next;
            delete n;
            n = next;
        }
        head = tail = nullptr;
        count = 0;
    }
    // Returns the new count.
    std::int32_t append(T* item) {
        Node* node = new Node{item, nullptr};
        if (!head)
            head = node;
        else
            tail->next = node;
        tail = node;
        return ++count;
    }

    Node* head = nullptr;
    Node* tail = nullptr;
    std::int32_t count = 0;
};

} // namespace dp
