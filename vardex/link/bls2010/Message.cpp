/*
 * Serialises a message into its own buffer, shows it to the controller, then has the engine
 * transmit it.
 */
#include "bls2010/Message.h"

#include "bls2010/Engine.h"
#include "bls2010/ICommController.h"

namespace bls_2010 {

int Message::send(Engine& engine) {
    buffer_.clear();
    if (serialise(buffer_) != 0) {
        return -1;
    }
    engine.controller().beforeSend(*this);
    return engine.transmit(buffer_) ? 0 : -1;
}

}  // namespace bls_2010
