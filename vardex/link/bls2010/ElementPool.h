#pragma once

#include <memory>
#include <mutex>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "bls2010/CommandElements.h"
#include "bls2010/MessageElements.h"

namespace bls_2010 {

// Per-kind free lists so that messages reuse their elements instead of allocating them.
// Safe to use from several threads.
class ElementPool {
public:
    ElementPool();

    // A fresh element of kind E at its empty value.
    template <class E>
    std::unique_ptr<E> take() {
        static_assert(std::is_base_of_v<CommandElement, E> || std::is_base_of_v<MessageElement, E>);
        std::unique_ptr<E> element;
        {
            std::lock_guard lock(mutex_);
            auto& list = freeList<E>();
            if (!list.empty()) {
                // The list of E only ever holds E objects.
                element.reset(static_cast<E*>(list.back().release()));
                list.pop_back();
            }
        }
        if (!element) {
            return std::make_unique<E>();
        }
        element->reset();
        return element;
    }

    void give(std::unique_ptr<CommandElement> element);
    void give(std::unique_ptr<MessageElement> element);

    // How many spare elements of kind E wait in the pool.
    template <class E>
    std::size_t spareCount() {
        std::lock_guard lock(mutex_);
        return freeList<E>().size();
    }

private:
    template <class E>
    auto& freeList() {
        if constexpr (std::is_base_of_v<CommandElement, E>) {
            return commandLists_[std::type_index(typeid(E))];
        } else {
            return messageLists_[std::type_index(typeid(E))];
        }
    }
    template <class E>
    void warm(std::size_t count);

    std::mutex mutex_;
    std::unordered_map<std::type_index, std::vector<std::unique_ptr<CommandElement>>> commandLists_;
    std::unordered_map<std::type_index, std::vector<std::unique_ptr<MessageElement>>> messageLists_;
};

}  // namespace bls_2010
