/*
 * Stocks the free lists at construction and files returned elements under their run-time type,
 * ready for take().
 */
#include "bls2010/ElementPool.h"

namespace bls_2010 {

template <class E>
void ElementPool::warm(std::size_t count) {
    // No lock is taken, as the constructor is the caller and no other thread has the pool yet.
    auto& list = freeList<E>();
    for (std::size_t i = 0; i < count; ++i) {
        list.push_back(std::make_unique<E>());
    }
}

ElementPool::ElementPool() {
    // Spares for what every session sends or receives.
    warm<ReadModifyElement>(2);
    warm<LifetimeItemTypeElement>(1);
    warm<SerialNumberElement>(1);
    warm<GenericNumericElement>(2);
    warm<BusmateElement>(1);
}

void ElementPool::give(std::unique_ptr<CommandElement> element) {
    if (!element) {
        return;
    }
    // typeid on the object, not the pointer, gives the key that freeList() uses for that kind.
    const CommandElement& object = *element;
    std::lock_guard lock(mutex_);
    commandLists_[std::type_index(typeid(object))].push_back(std::move(element));
}

void ElementPool::give(std::unique_ptr<MessageElement> element) {
    if (!element) {
        return;
    }
    const MessageElement& object = *element;
    std::lock_guard lock(mutex_);
    messageLists_[std::type_index(typeid(object))].push_back(std::move(element));
}

}  // namespace bls_2010
